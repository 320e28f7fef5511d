#include "director/ChangeDetector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "../../tracking/tests/TrackingTestSupport.h"
#include "director/EventClockScheduler.h"
#include "director/FramingControl.h"
#include "director/PresetHolder.h"
#include "director/ProductProfiles.h"
#include "director/Scene.h"
#include "director/SimulatedEventClock.h"

namespace director::detail {
namespace {

using ::testing::ElementsAre;
using Events = std::vector<std::string>;

// Records the events in the order they are raised instead of handing them
// to a state.
struct RecordingControl : FramingControl {
    using FramingControl::FramingControl;
    Events events;
#define KV_RECORD(name)                                                                                                \
    void name() override                                                                                               \
    {                                                                                                                  \
        events.push_back(#name);                                                                                       \
    }
    KV_RECORD(onActiveSpeaker)
    KV_RECORD(onUncertainSpeaker)
    KV_RECORD(onPresetSpeaker)
    KV_RECORD(onNoSpeaker)
    KV_RECORD(onSceneChange)
    KV_RECORD(onMute)
    KV_RECORD(onUnmute)
    KV_RECORD(onCallIdle)
    KV_RECORD(onCallAlerting)
    KV_RECORD(onCallConnected)
    KV_RECORD(onCloseupEnabled)
    KV_RECORD(onCloseupDisabled)
    KV_RECORD(onPanoramaActivated)
    KV_RECORD(onPanoramaDeactivated)
    KV_RECORD(onPanoramaFramingsUpdated)
    KV_RECORD(onViewLimitsUpdated)
#undef KV_RECORD
};

struct FakeScene : Scene {
    bool good = true;
    bool walking = false;
    std::vector<Person> speakers;
    BoundingBox box{10, 20, -5, 5, 1, 3};

    bool isGoodData() const override { return good; }
    bool isActiveSpeaker() const override { return !speakers.empty(); }
    std::vector<Person> getActiveSpeakers() const override { return speakers; }
    BoundingBox getBoundingBox() const override { return box; }
    std::vector<Person> getQualityPeople() const override { return speakers; }
    std::vector<Person> const& getAllPeople() const override { return speakers; }
    bool recentWalking() const override { return walking; }
};

Person speaker(float azimuth, bool speaking = true)
{
    Person p(StandardCoordinate(azimuth, 0, 2), 0.9f);
    p.setActiveSpeakerState(speaking ? ActiveSpeakerState::Speaking : ActiveSpeakerState::Pausing);
    return p;
}

struct ChangeDetectorTest : ::testing::Test {
    SimulatedEventClock clock;
    EventClockScheduler scheduler{clock};
    director::testing::RecordingLogger logger;
    RecordingControl control{logger, scheduler};
    FakeScene scene;
    SystemState system{scheduler};
    PresetHolder presets{logger};
    Config& config = mutableKorvaneConfig();
    ChangeDetector detector{control, scene, system, presets, config};

    ChangeDetectorTest() { settle(); }
    ~ChangeDetectorTest() override { config.setViewLimits(SensorArea()); }

    // Runs a pass and hands back what it raised.
    Events pass()
    {
        control.events.clear();
        detector.detectChanges();
        return control.events;
    }
    // The first pass takes the scene box; later tests start from quiet.
    void settle() { detector.detectChanges(); }
};

TEST_F(ChangeDetectorTest, AnEmptyRoomRaisesOneSceneChangeAtTheFirstPass)
{
    ChangeDetector fresh{control, scene, system, presets, config};
    float const inf = std::numeric_limits<float>::infinity();
    scene.box = BoundingBox(inf, -inf, inf, -inf, inf, -inf);
    control.events.clear();
    fresh.detectChanges();
    EXPECT_THAT(control.events, ElementsAre("onSceneChange"));
    control.events.clear();
    fresh.detectChanges();
    EXPECT_TRUE(control.events.empty());
}

TEST_F(ChangeDetectorTest, SpeakerEventsFollowTalkPausesMovesAndWalking)
{
    EXPECT_TRUE(pass().empty());
    scene.speakers = {speaker(10)};
    EXPECT_THAT(pass(), ElementsAre("onActiveSpeaker"));
    EXPECT_TRUE(pass().empty()) << "a speaker who keeps talking";
    scene.speakers = {speaker(10, false)};
    EXPECT_THAT(pass(), ElementsAre("onUncertainSpeaker"));
    EXPECT_TRUE(pass().empty());
    scene.speakers = {speaker(10)};
    EXPECT_THAT(pass(), ElementsAre("onActiveSpeaker")) << "interrupting";
    scene.speakers = {speaker(11)};
    EXPECT_TRUE(pass().empty()) << "a move within 1.41 degrees";
    scene.speakers = {speaker(12)};
    EXPECT_THAT(pass(), ElementsAre("onActiveSpeaker")) << "a move of 2 degrees";
    scene.speakers = {speaker(12)};
    scene.speakers[0].setWalking(true);
    EXPECT_THAT(pass(), ElementsAre("onActiveSpeaker")) << "started walking";
    scene.speakers[0].setWalking(false);
    EXPECT_THAT(pass(), ElementsAre("onActiveSpeaker")) << "walking flag cleared";
    scene.speakers.clear();
    EXPECT_THAT(pass(), ElementsAre("onNoSpeaker"));
    EXPECT_TRUE(pass().empty());
}

TEST_F(ChangeDetectorTest, SceneChangesCountDriftAndGoodDataButNotDataTurningBad)
{
    scene.box = BoundingBox(10.6f, 20, -5, 5, 1, 3);
    EXPECT_TRUE(pass().empty());
    scene.box = BoundingBox(11.1f, 20, -5, 5, 1, 3);
    EXPECT_THAT(pass(), ElementsAre("onSceneChange")) << "small drifts add up";
    scene.box = BoundingBox(11.1f, 20, -5, 5, 9, 30);
    EXPECT_TRUE(pass().empty()) << "ranges are not compared";
    scene.good = false;
    EXPECT_TRUE(pass().empty());
    scene.good = true;
    EXPECT_THAT(pass(), ElementsAre("onSceneChange"));
    scene.walking = true;
    EXPECT_THAT(pass(), ElementsAre("onSceneChange"));
    scene.walking = false;
    EXPECT_THAT(pass(), ElementsAre("onSceneChange"));
}

TEST_F(ChangeDetectorTest, ConferenceChangesRaiseOneEventEachInTheFixedOrder)
{
    scene.speakers = {speaker(10)};
    system.setMuted(true);
    system.setCloseupEnabled(false);
    system.setCallState(CallState::Connected);
    system.setPanoramaActive(true);
    EXPECT_THAT(pass(), ElementsAre("onActiveSpeaker", "onMute", "onCloseupDisabled", "onCallConnected",
                                    "onPanoramaActivated"));
    EXPECT_TRUE(pass().empty());
    system.setMuted(false);
    system.setCloseupEnabled(true);
    system.setCallState(CallState::Idle);
    system.setPanoramaActive(false);
    EXPECT_THAT(pass(), ElementsAre("onUnmute", "onCloseupEnabled", "onCallIdle", "onPanoramaDeactivated"));
    system.setCallState(CallState::Alerting);
    EXPECT_THAT(pass(), ElementsAre("onCallAlerting"));
}

TEST_F(ChangeDetectorTest, PanoramaFramingsAndViewLimitsRaiseOnlyOnARealChange)
{
    CameraTraits const& wide = config.getCameraById('W');
    Framing const left(StandardCoordinate(-20, 0, 3).toCameraCoordinate(wide), 40, wide, LimitedOverview, 0.0f);
    Framing const right(StandardCoordinate(20, 0, 3).toCameraCoordinate(wide), 40, wide, LimitedOverview, 0.0f);
    system.setPanoramaFramings(left, right);
    EXPECT_THAT(pass(), ElementsAre("onPanoramaFramingsUpdated"));
    system.setPanoramaFramings(left, right);
    EXPECT_TRUE(pass().empty());
    system.setPanoramaFramings(right, right);
    EXPECT_THAT(pass(), ElementsAre("onPanoramaFramingsUpdated"));

    config.setViewLimits(SensorArea({-0.5f, -0.4f}, {0.5f, 0.4f}));
    EXPECT_THAT(pass(), ElementsAre("onViewLimitsUpdated"));
    EXPECT_TRUE(pass().empty());
}

TEST_F(ChangeDetectorTest, AfterAResetEveryConditionAwayFromTheDefaultsIsRaisedAgain)
{
    system.setMuted(true);
    system.setPanoramaFramings(Framing::fullOverview(config.getPrimaryCamera()),
                               Framing::fullOverview(config.getPrimaryCamera()));
    pass();
    EXPECT_TRUE(pass().empty());
    detector.reset();
    EXPECT_THAT(pass(), ElementsAre("onSceneChange", "onMute", "onPanoramaFramingsUpdated"));
}

TEST_F(ChangeDetectorTest, SpeakersAllInsidePresetZonesArePresetSpeakers)
{
    CameraTraits const& wide = config.getCameraById('W');
    presets.add(::director::Framing(StandardCoordinate(0, 0, 2).toCameraCoordinate(wide), 30, wide,
                                    ::director::CloseupPreset, 0.0f));
    scene.speakers = {speaker(0)};
    EXPECT_THAT(pass(), ElementsAre("onPresetSpeaker"));
    scene.speakers = {speaker(0), speaker(60)};
    EXPECT_THAT(pass(), ElementsAre("onActiveSpeaker")) << "one speaker outside every zone";
}

} // namespace
} // namespace director::detail
