/*
 * Measures a duration on the scheduler's clock; a timer that is not started does not count as
 * expired, however long ago it was made.
 */
#include "director/Timer.h"

namespace director::detail {

Timer::Timer(Scheduler& scheduler) : scheduler_(scheduler), start_(scheduler.now()) {}

void Timer::start(std::chrono::milliseconds duration)
{
    duration_ = duration;
    start_ = scheduler_.now();
}

bool Timer::expired() const
{
    return started() && scheduler_.now() - start_ >= duration_;
}

} // namespace director::detail
