// The lines that a client of a local service writes as the service, or the
// codec through the control panel, makes it connect, subscribe and drop its
// session: each kind has a limiter of its own on the scheduler's clock, so
// that a service that hangs up at once or a codec that toggles tracking in
// a loop adds a few lines every five seconds, not one per turn.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "director/Scheduler.h"
#include "eventlog/line_limiter.h"

enum class ClientLine {
    Connecting,
    Connected,
    Incompatible,
    Subscribing,
    Unsubscribing,
    Standby,
    CommunicationError,
    Disconnected,
    Kinds
};

class ClientLineLimits {
public:
    // `module` begins the lines that count the held-back ones.
    ClientLineLimits(std::string const& module, director::Scheduler const& scheduler);
    ClientLineLimits(ClientLineLimits const&) = delete;
    ClientLineLimits& operator=(ClientLineLimits const&) = delete;

    // Whether the line of `kind` is written now.
    bool admit(ClientLine kind);

private:
    std::array<std::unique_ptr<evlog::LineLimiter>, static_cast<std::size_t>(ClientLine::Kinds)> limiters_;
};
