// A one-shot monotonic timer on the reactor. The timerfd behind it is made
// on the first arm(); a later arm() replaces the earlier expiry, and
// disarm() guarantees that an expiry already due never reaches the handler.
#pragma once

#include <functional>
#include <memory>

#include "velka/registered_descriptor.h"

namespace velka {

class OneShotTimer {
public:
    explicit OneShotTimer(socklib::Listener& reactor) : reactor_(reactor) {}
    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;

    // Makes the timer descriptor if it does not exist yet; false (with
    // errno set) when it cannot be made.
    bool ready();
    // false (errno set) when the timer cannot be made or set; `ms` 0 fires
    // on the next reactor turn.
    bool arm(unsigned ms, std::function<void()> handler);
    void disarm();

private:
    void expired();

    socklib::Listener& reactor_;
    std::shared_ptr<RegisteredDescriptor> fd_;
    std::function<void()> handler_;
};

} // namespace velka
