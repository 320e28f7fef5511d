// A one-shot monotonic timer on the reactor. The timerfd behind it is made
// on the first arm(); a later arm() replaces the earlier expiry, and
// disarm() guarantees that an expiry already due never reaches the handler.
#pragma once

#include <functional>
#include <memory>

#include "reactor/RegisteredDescriptor.h"

namespace velka {

class OneShotTimer {
public:
    explicit OneShotTimer(socklib::Listener& reactor) : reactor_(reactor) {}
    OneShotTimer(const OneShotTimer&) = delete;
    OneShotTimer& operator=(const OneShotTimer&) = delete;

    // Makes the timer descriptor if it does not exist yet. Throws
    // std::system_error when it cannot be made.
    void ready();
    // `ms` 0 fires on the next reactor turn. Throws std::system_error when
    // the timer cannot be made or set; the earlier handler then stays.
    void arm(unsigned ms, std::function<void()> handler);
    void disarm();

private:
    void expired();

    socklib::Listener& reactor_;
    std::unique_ptr<RegisteredDescriptor> fd_;
    std::function<void()> handler_;
};

} // namespace velka
