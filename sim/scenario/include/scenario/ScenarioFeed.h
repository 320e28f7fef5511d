// Plays a scenario into a director on its scheduler: a face batch and a
// motion grid from each camera and a sound-source estimate, each at its own
// period, from the moment start() is called until the scenario ends or stop()
// is called. Each camera's detector reports on its own, so a system of
// several cameras gets one batch and one grid per camera each period.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "director/Framing.h"
#include "scenario/ScenarioPlayer.h"

namespace director {
class CameraTraits;
class Director;
class Scheduler;
class Token;
} // namespace director

namespace scenario {

class ScenarioFeed {
public:
    using Time = ScenarioPlayer::Time;

    struct Timing {
        Time facePeriod{100};
        Time faceOffset{50};
        Time motionPeriod{100};
        Time motionOffset{70};
        Time audioPeriod{100};
        Time audioOffset{20};
    };

    // The cameras are those whose detectors and motion grids are played, in
    // this order each period; the player, scheduler, director and cameras
    // must outlive the feed.
    ScenarioFeed(ScenarioPlayer const& player, director::Scheduler& scheduler, director::Director& director,
                 std::vector<director::CameraTraits const*> const& cameras, Timing timing);
    ScenarioFeed(ScenarioPlayer const& player, director::Scheduler& scheduler, director::Director& director,
                 director::CameraTraits const& camera);
    ~ScenarioFeed();
    ScenarioFeed(ScenarioFeed const&) = delete;
    ScenarioFeed& operator=(ScenarioFeed const&) = delete;

    // Scenario time 0 is now; a running feed starts over.
    void start();
    void stop();
    // Scenario time: how long since start().
    Time elapsed() const;

private:
    struct Source {
        Time period;
        std::function<void(Time)> deliver;
        std::unique_ptr<director::Token> pending;
    };

    void arm(Source& source, Time delay);
    void withdraw(Source& source);

    ScenarioPlayer const& player_;
    director::Scheduler& scheduler_;
    director::Director& director_;
    struct Camera {
        director::CameraTraits const* traits;
        // The detector client's motion framing: the camera's full overview.
        director::Framing motionFraming;
    };
    std::vector<Camera> cameras_;
    Timing timing_;
    std::chrono::steady_clock::time_point start_{};
    Source faces_;
    Source motion_;
    Source audio_;
};

} // namespace scenario
