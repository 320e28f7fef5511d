// The common frame of the stand-in programs: their arguments, the scenario,
// the event log on standard error and a reactor that runs until SIGTERM or
// SIGINT.
#pragma once

#include <functional>
#include <memory>

#include "detection_peers/ScenarioClock.h"
#include "reactor/Listener.h"
#include "scenario/ScenarioPlayer.h"

namespace detection_peers {

// Something started on the reactor; destroyed after the loop ends.
using Started = std::shared_ptr<void>;
// The service plays the scenario from `start` on the clock `now`.
using Starter = std::function<Started(socklib::Listener&, scenario::ScenarioPlayer const&, ScenarioClock::Now now,
                                      ScenarioClock::Time start)>;

// Reads "--scenario FILE [--start SECONDS] [--seed N] [--scenario-clock FILE]",
// then runs `starter`'s service until asked to stop. The scenario's clock
// runs from the start, or with --scenario-clock from when that file says
// (see scenario/ClockFile.h), holding at the start second until then. The
// exit status.
int standInMain(char const* name, int argc, char** argv, Starter const& starter);

} // namespace detection_peers
