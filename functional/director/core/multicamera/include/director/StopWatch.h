// Elapsed time on the director's clock.
#pragma once

#include <chrono>

#include "director/Scheduler.h"

namespace director::detail {

class StopWatch {
public:
    explicit StopWatch(Scheduler& scheduler) : scheduler_(scheduler) {}

    void start() { start_ = scheduler_.now(); }
    void stop() { start_ = Scheduler::time_point{}; }
    bool started() const { return start_ != Scheduler::time_point{}; }
    // A watch that is not running counts from the clock's origin, so its
    // owners see it as one started long ago.
    std::chrono::nanoseconds elapsed() const { return scheduler_.now() - start_; }

private:
    Scheduler& scheduler_;
    Scheduler::time_point start_{};
};

} // namespace director::detail
