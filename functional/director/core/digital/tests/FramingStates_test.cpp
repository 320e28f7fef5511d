/*
 * Drives the framing control through its states with a fake framer, scene, system and clock, and
 * checks the state reached, the framings sent to the video side and the log. A test first puts the
 * control into a state with enterState, then changes the scene or system and calls the matching
 * event, and moves the clock by hand to let timers expire. The system or scene has to be changed
 * before the event, because the control looks at them when it decides where to go.
 */
#include "director/FramingStates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "FramingControlTestSupport.h"

namespace director::testing {
namespace {

using namespace std::chrono_literals;

detail::Person talker()
{
    detail::Person p(StandardCoordinate(0, 0, 2), 0.9f);
    p.setActiveSpeakerState(detail::ActiveSpeakerState::Speaking);
    return p;
}

// Gives the fake framer a fixed answer for each kind of request. The default and the scene framing
// are the same overview, so a test that sees it sent cannot tell which of the two was asked for.
class FramingStatesTest : public FramingControlFixture {
protected:
    // The framings declared below are initialised before this body runs, so they can be copied
    // here.
    FramingStatesTest()
    {
        framer.fallback = overview;
        framer.scene = overview;
        framer.speaker = closeup;
        framer.standby = standby;
        scene.people = {talker()};
    }
    // Matches whole lines, including the level prefix such as "D:", anywhere in the log.
    bool logged(std::string const& line) const
    {
        return std::find(logger.lines.begin(), logger.lines.end(), line) != logger.lines.end();
    }

    Framing const overview = framingAt(0, 70);
    Framing const closeup = framingAt(5, 20, TraditionalCloseUp);
    Framing const standby = framingAt(0, 90, FullOverview);
};

TEST_F(FramingStatesTest, AMeetingGoesFromTheStartPictureToCloseupsAndBack)
{
    control.enterState("Startup", "");
    control.onSceneChange();
    EXPECT_EQ(control.getState(), "NoSpeaker");
    // Good for the close-up alone, so the picture on show is judged Bad and the control has a
    // reason to reframe.
    framer.speakerQuality = [&](Framing const& f) { return f == closeup ? detail::Good : detail::Bad; };
    scene.speakers = {talker()};
    // Longer than the 3 s lock that the start picture sets, so the close-up goes out at once as
    // the second framing. Without this wait it would be queued.
    clock.advance(4s);
    control.onActiveSpeaker();
    EXPECT_EQ(control.getState(), "SingleSpeaker");
    ASSERT_EQ(video.sent.size(), 2u);
    EXPECT_TRUE(video.sent[1] == closeup);
    EXPECT_EQ(observer.states.back(), State::Closeup);
    scene.speakers.clear();
    control.onNoSpeaker();
    EXPECT_EQ(control.getState(), "NoSpeaker");
    EXPECT_TRUE(logged("D:[SingleSpeaker] onNoSpeaker -> [NoSpeaker]"));
}

TEST_F(FramingStatesTest, MuteForcesTheOverviewAndTheCallStateDecidesWhereItEnds)
{
    control.enterState("NoSpeaker", "");
    system.setMuted(true);
    control.onMute();
    EXPECT_EQ(control.getState(), "ForcedOverview");
    // Alerting does not move the control while it is muted, but the call state is remembered by
    // the system and makes unmuting lead to ConferenceStarting instead of NoSpeaker.
    system.setCallState(CallState::Alerting);
    control.onCallAlerting();
    EXPECT_EQ(control.getState(), "ForcedOverview") << "calls count only when leaving";
    system.setMuted(false);
    control.onUnmute();
    EXPECT_EQ(control.getState(), "ConferenceStarting");
    system.setCallState(CallState::Connected);
    control.onCallConnected();
    scene.speakers = {talker()};
    // Pins the hold to exactly 3 s after the connect: at 2999 ms the state stands, and one more
    // millisecond lets the waiting speaker take over.
    clock.advance(2999ms);
    EXPECT_EQ(control.getState(), "ConferenceStarting");
    clock.advance(1ms);
    EXPECT_EQ(control.getState(), "SingleSpeaker");
}

TEST_F(FramingStatesTest, ASecondAlertingHoldsTheEstablishingShot)
{
    control.enterState("NoSpeaker", "");
    system.setCallState(CallState::Connected);
    control.onCallConnected();
    EXPECT_EQ(control.getState(), "ConferenceStarting");
    system.setCallState(CallState::Alerting);
    control.onCallAlerting();
    // Far past the 3 s that end the establishing shot after a connect, which shows that the second
    // alerting stopped that countdown. Here the idle call ends the state.
    clock.advance(10s);
    EXPECT_EQ(control.getState(), "ConferenceStarting");
    system.setCallState(CallState::Idle);
    control.onCallIdle();
    EXPECT_EQ(control.getState(), "NoSpeaker");
}

TEST_F(FramingStatesTest, AfterPanoramaTheSceneIsHeldThenTheConferenceDecides)
{
    Framing const left = framingAt(-20, 40);
    Framing const right = framingAt(20, 40);
    system.setPanoramaFramings(left, right);
    control.enterState("NoSpeaker", "");
    control.onPanoramaActivated();
    EXPECT_EQ(control.getState(), "Panorama");
    ASSERT_FALSE(video.sent.empty());
    EXPECT_TRUE(video.sent.back() == left);
    EXPECT_TRUE(video.secondary.back() == right);
    // Set without calling onMute, so nothing happens yet. The mute is noticed when the 3 s hold
    // after the panorama runs out, and the control then goes to ForcedOverview.
    system.setMuted(true);
    control.onPanoramaDeactivated();
    EXPECT_EQ(control.getState(), "PanoramaEnded");
    EXPECT_TRUE(video.sent.back() == overview);
    EXPECT_EQ(metrics.reframeCount, 1);
    clock.advance(3s);
    EXPECT_EQ(control.getState(), "ForcedOverview");
}

TEST_F(FramingStatesTest, AWhiteboardPresetStaysWhenNobodySpeaksACloseupPresetDoesNot)
{
    // Both passes use the same control and clock, so the second starts from what the first left
    // behind. The presets lie on opposite sides to be different framings, and the 5 s at the end
    // outlast a 3 s frame lock.
    for (FramingType type : {WhiteboardPreset, CloseupPreset}) {
        SCOPED_TRACE(type);
        control.enterState("NoSpeaker", "");
        framer.preset = framingAt(type == WhiteboardPreset ? 30.0f : -30.0f, 25, type);
        control.onPresetSpeaker();
        EXPECT_EQ(control.getState(), "PresetSession");
        EXPECT_EQ(observer.states.back(), State::StickyPreset);
        control.onNoSpeaker();
        EXPECT_EQ(control.getState(), type == WhiteboardPreset ? "PresetSession" : "NoSpeaker");
        clock.advance(5s);
    }
}

TEST_F(FramingStatesTest, AQueuedCloseupIsDroppedWhenNobodyTalksAtTheEndOfTheLock)
{
    control.enterState("Startup", ""); // forced default framing: lock until 3 s
    framer.speakerQuality = [&](Framing const& f) { return f == closeup ? detail::Good : detail::Bad; };
    scene.speakers = {talker()};
    control.onActiveSpeaker();
    // The state changes at once although the picture has to wait for the lock. The single framing
    // sent is the one from Startup, and scene.speakers stays filled, so the cancellation does not
    // depend on emptying it.
    EXPECT_EQ(control.getState(), "SingleSpeaker");
    clock.advance(3s);
    EXPECT_EQ(video.sent.size(), 1u);
    EXPECT_TRUE(logged("D:[SingleSpeaker] onTimer(newFrameLock) : Cancel queued reframe"));
}

TEST_F(FramingStatesTest, NobodyInViewKeepsTheFramingForTenSeconds)
{
    control.enterState("NoSpeaker", "");
    scene.people.clear();
    control.onSceneChange();
    EXPECT_EQ(control.getState(), "NoPeople");
    // One millisecond short of the ten seconds nothing may be sent, and the next millisecond
    // brings the overview. Entering NoSpeaker sent nothing either, so the list starts out empty.
    clock.advance(9999ms);
    EXPECT_TRUE(video.sent.empty());
    clock.advance(1ms);
    ASSERT_EQ(video.sent.size(), 1u);
    EXPECT_TRUE(video.sent[0] == overview);
    scene.people = {talker()};
    control.onSceneChange();
    EXPECT_EQ(control.getState(), "NoSpeaker");
}

TEST_F(FramingStatesTest, DynamicOverviewKeepsAMediumFramingWhenNothingBetterIsFound)
{
    control.enterState("DynamicOverview", "");
    ASSERT_EQ(video.sent.size(), 1u);
    EXPECT_FLOAT_EQ(video.sent[0].getTransitionTime(), 2.0f);
    // Medium is not good enough to stop the search, yet the fake framer has nothing better to
    // offer, so after 15 s the first framing is still the only one sent.
    framer.sceneQuality = [](Framing const&) { return detail::Medium; };
    control.onSceneChange();
    clock.advance(15s);
    EXPECT_EQ(video.sent.size(), 1u);
    EXPECT_TRUE(logged("D:Unable to find a good framing for all participants, keeping current"));
    scene.people.clear();
    control.onSceneChange();
    EXPECT_EQ(control.getState(), "DynamicOverviewAwaitingPeople");
}

TEST_F(FramingStatesTest, StandbyShowsTheStandbyFramingAndIgnoresEverything)
{
    control.enterState("NoSpeaker", "");
    control.enterState("Standby", "");
    ASSERT_EQ(video.sent.size(), 1u);
    EXPECT_TRUE(video.sent[0] == standby);
    // Observers are not told of standby as such; it is reported to them as Startup.
    EXPECT_EQ(observer.states.back(), State::Startup);
    control.onActiveSpeaker();
    control.onMute();
    control.onCallConnected();
    control.onPanoramaActivated();
    EXPECT_EQ(control.getState(), "Standby");
}

} // namespace
} // namespace director::testing
