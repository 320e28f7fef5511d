/*
 * Remembers recent video switches, newest first, and tells whether too many fell within a sliding
 * time window.
 */
#include "director/VideoSwitchCounter.h"

#include <fmt/chrono.h>

#include "director/DirectorLog.h"

namespace director::detail {

// Fast mode reports rapid switching at 5 switches in 15 seconds, any other mode at 4 in 20
// seconds.
VideoSwitchCounter::VideoSwitchCounter(Logger& logger, SwitchingMode mode)
    : logger_(logger), maxSwitches_(mode == SwitchingMode::Fast ? 5 : 4),
      window_(mode == SwitchingMode::Fast ? 15000 : 20000)
{
}

void VideoSwitchCounter::recordSwitch(Framing const& framing, bool widescope, Scheduler::time_point now)
{
    switches_.push_front(Switch{framing, now, !widescope});
    // The oldest entries sit at the back, so trimming there bounds the list by time.
    while (!switches_.empty() && now - switches_.back().time > window_)
        switches_.pop_back();
}

bool VideoSwitchCounter::rapidSwitching(Scheduler::time_point now) const
{
    unsigned count = 0;
    for (Switch const& s : switches_) {
        // Entries only get older from here on, so the count can stop at the first one outside the
        // window.
        if (now - s.time >= window_)
            break;
        if (++count == maxSwitches_) {
            auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(window_);
            logInternal(logger_, "VideoSwitchCounter: Rapid switching!. At least {} switches done the last {}.",
                        maxSwitches_, seconds);
            return true;
        }
    }
    return false;
}

} // namespace director::detail
