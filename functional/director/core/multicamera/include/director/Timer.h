// A one-shot deadline on the director's clock. It schedules nothing: its
// owner asks it on the owner's own ticks.
#pragma once

#include <chrono>

#include "director/Scheduler.h"

namespace director::detail {

class Timer {
public:
    explicit Timer(Scheduler& scheduler);

    // Starts over when already running; 0 ms leaves the timer stopped.
    void start(std::chrono::milliseconds duration);
    void stop() { duration_ = std::chrono::milliseconds{0}; }
    bool started() const { return duration_.count() != 0; }
    // Stays true from the deadline on until the timer is started or stopped.
    bool expired() const;

private:
    Scheduler& scheduler_;
    std::chrono::milliseconds duration_{0};
    Scheduler::time_point start_;
};

} // namespace director::detail
