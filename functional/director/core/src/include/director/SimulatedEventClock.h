// Virtual time for everything that runs on the scheduler: "now" moves only
// when a test moves it, and expiries are delivered one at a time, as the
// reactor delivers them.
#pragma once

#include <chrono>
#include <functional>

#include "director/EventClock.h"

namespace director {

class SimulatedEventClock : public EventClock {
public:
    explicit SimulatedEventClock(time_point start = time_point{std::chrono::seconds{1}});

    time_point now() override { return now_; }
    void set_timeout_handler(time_point when, std::function<void()> handler) override;
    // Waits for the armed time, moving "now" forward to it when it lies
    // ahead, and delivers that one expiry. Nothing happens when disarmed.
    void check_all() override;
    // Virtual time has no descriptors to watch.
    void add_input_handler(int, std::function<void(void const*, unsigned)>) override {}
    void remove_input_handler(int) override {}

    // Only moves the time, as a main thread that was blocked; the overdue
    // expiries then come one per check_all().
    void set_now(time_point t);
    // Delivers every expiry up to now + d, each at its own time, and ends at
    // now + d.
    void advance(std::chrono::nanoseconds d);
    // Delivers an expiry at the current time whatever the armed time, as the
    // reactor does when an earlier handler of the same batch re-armed the
    // timer after the kernel had reported it.
    void fire_now();
    // The zero time point when disarmed.
    time_point armed_time() const { return when_; }

private:
    void expire();

    time_point now_;
    time_point when_{};
    std::function<void()> handler_;
};

} // namespace director
