// Virtual time and a recording log for the multi-camera director's tests.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "../../tracking/tests/TrackingTestSupport.h"
#include "director/EventClockScheduler.h"
#include "director/SimulatedEventClock.h"

namespace director::testing {

// Scheduled work runs as advance() moves the clock, so a test steps through delays without
// sleeping. The scheduler is built on the clock, which therefore has to stay declared first.
struct VirtualTime {
    SimulatedEventClock clock;
    EventClockScheduler scheduler{clock};

    void advance(std::chrono::nanoseconds d) { clock.advance(d); }
};

inline bool hasLine(RecordingLogger const& log, std::string const& line)
{
    return std::find(log.lines.begin(), log.lines.end(), line) != log.lines.end();
}

inline std::size_t countPrefix(RecordingLogger const& log, std::string const& prefix)
{
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // starts-with test; an empty prefix would count every line.
    return static_cast<std::size_t>(std::count_if(log.lines.begin(), log.lines.end(),
                                                  [&prefix](std::string const& l) { return l.rfind(prefix, 0) == 0; }));
}

} // namespace director::testing
