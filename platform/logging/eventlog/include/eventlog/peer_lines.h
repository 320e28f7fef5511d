// The lines that a peer's call causes, in whichever layer writes them. A
// peer (a codec, a service, a console client) may call as often as it likes,
// and its call reaches code far below the one that received it: the
// director, the crop limits, the LED control. Marking each such line at its
// own site would never be finished; instead, whoever dispatches a peer's
// call opens a PeerCall on its thread for as long as the call runs, and every
// event-log line written on that thread meanwhile is limited by its kind, as
// a LineLimiter limits its one kind. A line's kind is the format it was
// written with (with the module of a module logger) and the start of its
// text up to the first number: many formats begin with a function's name
// as a value ("%s: ..."), and lines that differ only in their numbers are
// one kind. A peer's text in a line's start could make a new kind each
// time, so a format has a bounded number of kinds.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "eventlog/line_limiter.h"

namespace evlog {

// The limiters of one peer-facing endpoint, one per kind of line, made as
// kinds turn up. Outlives the calls it limits: its end writes what is still
// counted. Any thread may use it.
class PeerLines {
public:
    using Clock = LineLimiter::Clock;
    // The kinds one format may have; the lines of any further ones share
    // one limiter.
    static constexpr std::size_t kMaxKindsOfAFormat = 32;
    // The kinds of all formats; lines of any further ones share one limiter.
    static constexpr std::size_t kMaxKinds = 1024;

    explicit PeerLines(Clock::duration interval = LineLimiter::kDefaultInterval,
                       std::function<Clock::time_point()> now = Clock::now);
    ~PeerLines();
    PeerLines(const PeerLines&) = delete;
    PeerLines& operator=(const PeerLines&) = delete;

    // Whether a line written with `format` is written now; `text` is the
    // line itself, whose first `prefix` bytes (a module's name and level)
    // are not part of its start.
    bool admit(std::string_view format, std::string_view text, std::size_t prefix = 0);

private:
    LineLimiter* newLimiter(std::string label);

    Clock::duration interval_;
    std::function<Clock::time_point()> now_;
    std::mutex lock_;
    // In the order of their first lines, which their counts keep at the end.
    std::vector<std::unique_ptr<LineLimiter>> limiters_;
    std::map<std::string, LineLimiter*, std::less<>> kinds_;
    // How many kinds each format has.
    std::map<std::string, std::size_t, std::less<>> formats_;
    LineLimiter* others_ = nullptr;
};

// While it lives, the event-log lines of this thread are limited by
// `lines`. Calls nest; the innermost one limits.
class PeerCall {
public:
    explicit PeerCall(PeerLines& lines);
    ~PeerCall();
    PeerCall(const PeerCall&) = delete;
    PeerCall& operator=(const PeerCall&) = delete;

private:
    PeerLines* outer_;
};

// For the writers of the event log, which know a line's format before it
// reaches the sink. Whether the line is written: always outside a PeerCall,
// and inside one when its kind admits it.
bool admitLine(std::string_view format, std::string_view text, std::size_t prefix = 0);

// While it lives, lines written on this thread have been admitted already
// (a front formats a line and hands it down through the plain writers,
// which then must not judge it again by a kind of their own).
class AdmittedLine {
public:
    AdmittedLine();
    ~AdmittedLine();
    AdmittedLine(const AdmittedLine&) = delete;
    AdmittedLine& operator=(const AdmittedLine&) = delete;
};

// Whether a line written now on this thread still has to be admitted.
bool limitingLines();

// The start of a line that is part of its kind: its text up to the first
// digit or line end, the first 48 bytes at most. It stands for the format
// of a line written without one.
std::string_view textKind(std::string_view text);

} // namespace evlog
