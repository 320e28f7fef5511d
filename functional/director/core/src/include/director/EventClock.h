// The time source and descriptor poller under the scheduler: the reactor's
// timerfd on the running system, virtual time in tests.
#pragma once

#include <chrono>
#include <functional>

namespace director {

class EventClock {
public:
    using time_point = std::chrono::steady_clock::time_point;

    virtual ~EventClock() = default;
    virtual time_point now() = 0;
    // Calls `handler` once at `when`; the zero time point disarms the clock.
    virtual void set_timeout_handler(time_point when, std::function<void()> handler) = 0;
    // Waits for and handles one batch of input and timer events.
    virtual void check_all() = 0;
    virtual void add_input_handler(int fd, std::function<void(void const*, unsigned)> handler) = 0;
    virtual void remove_input_handler(int fd) = 0;
};

} // namespace director
