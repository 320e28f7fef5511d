// A framing control with its thirteen states over a room, a framer and a
// video control that a test sets up case by case.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../tracking/tests/TrackingTestSupport.h"
#include "director/EventClockScheduler.h"
#include "director/Framer.h"
#include "director/FramingControl.h"
#include "director/FramingDecisionListener.h"
#include "director/FramingStates.h"
#include "director/Metrics.h"
#include "director/ProductProfiles.h"
#include "director/Scene.h"
#include "director/SimulatedEventClock.h"
#include "director/StateObserver.h"
#include "director/SystemState.h"
#include "director/VideoControlProxy.h"

namespace director::testing {

// Plays the tracker with plain fields that a test can change between events. Data count as good
// from the start, so no warm-up ticks are needed. The bounding box is fixed and does not follow
// the people.
struct ScriptedScene : detail::Scene {
    bool good = true;
    bool walking = false;
    std::vector<detail::Person> speakers;
    std::vector<detail::Person> people;

    bool isGoodData() const override { return good; }
    // Derived from the list, so that this answer and getActiveSpeakers() cannot disagree.
    bool isActiveSpeaker() const override { return !speakers.empty(); }
    std::vector<detail::Person> getActiveSpeakers() const override { return speakers; }
    BoundingBox getBoundingBox() const override { return BoundingBox(10, 20, -5, 5, 1, 3); }
    std::vector<detail::Person> getQualityPeople() const override { return people; }
    // The same list serves as quality people and as everybody, so a test cannot have someone who
    // is seen but not yet good enough. This one is returned by reference and shows later changes
    // to the list.
    std::vector<detail::Person> const& getAllPeople() const override { return people; }
    bool recentWalking() const override { return walking; }
};

// Proposes the framings and qualities a test gives it; unknown framings
// are judged good.
struct ScriptedFramer : detail::Framer {
    // Undefined until set: a test has to fill in the framings its states will ask for before it
    // triggers them.
    Framing scene = Framing::UNDEFINED();
    Framing speaker = Framing::UNDEFINED();
    Framing preset = Framing::UNDEFINED();
    Framing fallback = Framing::UNDEFINED();
    Framing standby = Framing::UNDEFINED();
    // Called anew for each judgement, so a function that reads a test's variables follows their
    // current values.
    std::function<detail::FramingQuality(Framing const&)> sceneQuality = [](Framing const&) { return detail::Good; };
    std::function<detail::FramingQuality(Framing const&)> speakerQuality = [](Framing const&) { return detail::Good; };

    Framing frameScene() const override { return scene; }
    Framing frameSpeaker() const override { return speaker; }
    Framing framePreset() const override { return preset; }
    Framing defaultFraming() const override { return fallback; }
    Framing standbyFraming() const override { return standby; }
    detail::FramingQuality evaluateSceneFraming(Framing const& f) const override { return sceneQuality(f); }
    detail::FramingQuality evaluateSpeakerFraming(Framing const& f) const override { return speakerQuality(f); }
    // The provider is dropped, so a roll can only come from a framing that the test built with
    // one.
    void setTiltProvider(TiltProvider) override {}
    void enableFramingDecisionLogging() override {}
};

// Keeps what reaches the video control, in order. A framing still waiting for the lock is not in
// the list, so its size shows when a change got through.
struct SentFramings : VideoControl {
    std::vector<Framing> sent;
    std::vector<Framing> secondary;
    void setFraming(Framing const& f) override { sent.push_back(f); }
    void setRegionsOfInterest(std::vector<RegionOfInterest> const&) override {}
    // Kept apart so that secondary framings do not disturb the count of the main ones.
    void setSecondaryFraming(Framing const& f) override { secondary.push_back(f); }
};

struct RecordingObserver : StateObserver {
    std::vector<State> states;
    void switched_state(State s) override { states.push_back(s); }
};

// Not part of the fixture: a test that wants the decisions creates one and registers it.
struct RecordingListener : FramingDecisionListener {
    std::vector<Framing> decisions;
    void onFramingDecision(Framing const& f) override { decisions.push_back(f); }
};

// A framing on the wide camera around a room direction.
inline Framing framingAt(float azimuth, float hfov, FramingType type = LimitedOverview)
{
    CameraTraits const& wide = korvaneConfig().getCameraById('W');
    // The direction is converted from a point 3 m away at eye level of the room coordinates,
    // without roll. For example, framingAt(10, 40) looks 10 degrees to the left with a 40 degree
    // field.
    return Framing(StandardCoordinate(azimuth, 0, 3).toCameraCoordinate(wide), hfov, wide, type, 0.0f);
}

// Connects the real control, states and proxy to the scripted parts around them. No state is
// entered here, so a test must call enterState() before events have any effect.
class FramingControlFixture : public ::testing::Test {
protected:
    FramingControlFixture()
    {
        context = detail::FramingControlState::createContext(control, scene, system, framer, proxy, logger, metrics,
                                                             observer);
        // The states work on the context, so it has to exist first.
        detail::addFramingStates(control, *context);
    }
    // Runs before the members are destroyed, so the context goes while the objects it was created
    // with still exist.
    ~FramingControlFixture() override { detail::FramingControlState::destroyContext(context); }

    // Declared first because the scheduler is built on it, and the system state and the control on
    // the scheduler. Advancing this one clock drives the timers of both.
    SimulatedEventClock clock;
    EventClockScheduler scheduler{clock};
    RecordingLogger logger;
    ScriptedScene scene;
    ScriptedFramer framer;
    SentFramings video;
    detail::VideoControlProxy proxy{video};
    Metrics metrics;
    RecordingObserver observer;
    SystemState system{scheduler};
    detail::FramingControl control{logger, scheduler};
    detail::FramingControlState::Context* context = nullptr;
};

} // namespace director::testing
