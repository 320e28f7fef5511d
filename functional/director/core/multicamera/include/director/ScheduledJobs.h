// Events on the scheduler that belong to one object: every one still
// pending is taken back when the object goes, so none calls back into it
// afterwards.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>

#include "director/Scheduler.h"

namespace director::detail {

class ScheduledJobs {
public:
    explicit ScheduledJobs(Scheduler& scheduler) : scheduler_(scheduler) {}
    ~ScheduledJobs() { cancelAll(); }
    ScheduledJobs(ScheduledJobs const&) = delete;
    ScheduledJobs& operator=(ScheduledJobs const&) = delete;

    void schedule(std::function<void()> action, std::chrono::nanoseconds delay);
    void cancelAll();
    std::size_t pending() const { return tokens_.size(); }

private:
    Scheduler& scheduler_;
    std::list<std::unique_ptr<Token>> tokens_;
};

} // namespace director::detail
