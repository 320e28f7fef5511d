// Scenario time of a stand-in: the start time given, plus how long the
// stand-in has run. Ticks come from a reactor timer at a fixed period; the
// time itself is read from the clock, so late ticks never make the scenario
// fall behind.
#pragma once

#include <chrono>
#include <functional>

#include "reactor/ReactorScheduler.h"
#include "scenario/ScenarioPlayer.h"

namespace detection_peers {

class ScenarioClock {
public:
    using Time = scenario::ScenarioPlayer::Time;
    // A monotonic time in milliseconds; only its differences count.
    using Now = std::function<Time()>;

    static Now steadyNow();

    // `tick` runs every period with the scenario time, from the first
    // period on, until the scenario's end has passed.
    ScenarioClock(socklib::Listener& listener, Now now, Time start, Time period, Time end,
                  std::function<void(Time)> tick);

    void start();
    Time scenarioTime() const;

private:
    void arm();

    ReactorScheduler timer_;
    Now now_;
    Time start_;
    Time period_;
    Time end_;
    Time origin_{};
    std::function<void(Time)> tick_;
};

} // namespace detection_peers
