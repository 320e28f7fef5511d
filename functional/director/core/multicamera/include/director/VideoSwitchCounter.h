// The recent camera switches of the multi-camera director, and the test for
// switching so often that the picture should settle on one framing that
// covers every recent position.
#pragma once

#include <chrono>
#include <deque>

#include "director/Framing.h"
#include "director/Logger.h"
#include "director/Scheduler.h"
#include "director/SwitchingMode.h"

namespace director::detail {

struct Switch {
    // The framing last set on the camera that became active.
    Framing framing;
    Scheduler::time_point time;
    // Only such switches shape the rapid-switching crop.
    bool notWidescope;
};

class VideoSwitchCounter {
public:
    VideoSwitchCounter(Logger& logger, SwitchingMode mode);

    // Newest first; records older than the window are pruned.
    void recordSwitch(Framing const& framing, bool widescope, Scheduler::time_point now);
    bool rapidSwitching(Scheduler::time_point now) const;
    std::deque<Switch> const& switches() const { return switches_; }

private:
    Logger& logger_;
    unsigned maxSwitches_;
    std::chrono::milliseconds window_;
    std::deque<Switch> switches_;
};

} // namespace director::detail
