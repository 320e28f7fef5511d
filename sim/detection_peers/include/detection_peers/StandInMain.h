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
using Starter = std::function<Started(socklib::Listener&, scenario::ScenarioPlayer const&, ScenarioClock::Time start)>;

// Reads "--scenario FILE [--start SECONDS] [--seed N]", then runs `starter`'s
// service until asked to stop. The exit status.
int standInMain(char const* name, int argc, char** argv, Starter const& starter);

} // namespace detection_peers
