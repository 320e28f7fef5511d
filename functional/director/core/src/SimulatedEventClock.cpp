#include "director/SimulatedEventClock.h"

#include <cassert>

namespace director {

SimulatedEventClock::SimulatedEventClock(time_point start) : now_(start) {}

void SimulatedEventClock::set_timeout_handler(time_point when, std::function<void()> handler)
{
    when_ = when;
    handler_ = std::move(handler);
}

void SimulatedEventClock::check_all()
{
    if (when_ == time_point{})
        return;
    if (when_ > now_)
        now_ = when_;
    expire();
}

void SimulatedEventClock::set_now(time_point t)
{
    // A steady clock never goes back.
    assert(t >= now_);
    now_ = t;
}

void SimulatedEventClock::advance(std::chrono::nanoseconds d)
{
    time_point const end = now_ + d;
    while (when_ != time_point{} && when_ <= end) {
        if (when_ > now_)
            now_ = when_;
        expire();
    }
    set_now(end);
}

void SimulatedEventClock::fire_now()
{
    // The handler re-arms the clock and so replaces handler_ while it runs.
    std::function<void()> const handler = handler_;
    if (handler)
        handler();
}

void SimulatedEventClock::expire()
{
    // A one-shot timer is disarmed once it has expired.
    when_ = time_point{};
    fire_now();
}

} // namespace director
