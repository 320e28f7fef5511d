/*
 * Chains one-shot timers: each expiry reads the clock, arms the next and hands the scenario time
 * to the callback.
 */
#include "detection_peers/ScenarioClock.h"

#include <utility>

namespace detection_peers {

ScenarioClock::Now ScenarioClock::steadyNow()
{
    return [] { return std::chrono::duration_cast<Time>(std::chrono::steady_clock::now().time_since_epoch()); };
}

ScenarioClock::ScenarioClock(socklib::Listener& listener, Now now, Time start, Time period, Time end,
                             std::function<void(Time)> tick)
    : timer_(listener), now_(std::move(now)), start_(start), period_(period), end_(end), tick_(std::move(tick))
{
}

void ScenarioClock::start()
{
    origin_ = now_();
    arm();
}

ScenarioClock::Time ScenarioClock::scenarioTime() const
{
    return start_ + (now_() - origin_);
}

void ScenarioClock::arm()
{
    timer_.later(static_cast<int>(period_.count()), [this] {
        const Time t = scenarioTime();
        if (t > end_)
            return;
        // Armed before the callback, so the next delay does not wait for tick_ to return. With
        // end_ at 60000, 60000 still ticks and 60001 ends the chain.
        arm();
        tick_(t);
    });
}

} // namespace detection_peers
