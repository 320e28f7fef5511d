/*
 * Checks when a newly chosen framing reaches the video control. After a framing is applied, a lock
 * of 3000 ms holds back later choices, while forced framings pass at once and start the lock
 * again. Tests change the scripted framer, send an event to the control and advance the simulated
 * clock, then look at the list of sent framings. The last tests cover context settings, events
 * before the first state, and invalid panorama framings.
 */
#include "director/FramingControl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "FramingControlTestSupport.h"

namespace director::testing {
namespace {

using namespace std::chrono_literals;

// NoSpeaker holds a framing and reframes through the lock on request of the
// test: each scene change asks for the framer's current scene framing.
class FrameLockTest : public FramingControlFixture {
protected:
    FrameLockTest()
    {
        // The framing on screen gets the quality a test sets, and any other is good. Setting
        // badOnScreen to Bad therefore asks for a reframe without spoiling the proposals.
        framer.sceneQuality = [this](Framing const& f) { return f == proxy.getFraming() ? badOnScreen : detail::Good; };
        scene.people = {detail::Person(StandardCoordinate(0, 0, 2), 0.9f)};
        framer.fallback = a;
        // Comes last, because entering Startup sends the fallback at once. Every test of this
        // class thus begins with one framing sent and the lock running from time 0.
        control.enterState("Startup", "");
    }
    detail::FramingQuality badOnScreen = detail::Good;
    Framing const a = framingAt(0, 60);
    Framing const b = framingAt(10, 40);
    Framing const c = framingAt(-10, 40);
};

TEST_F(FrameLockTest, FramingsChosenDuringTheLockWaitAndOnlyTheLatestIsApplied)
{
    ASSERT_EQ(video.sent.size(), 1u);
    EXPECT_TRUE(video.sent[0] == a);
    // In PresetSession every preset event reframes when the screen is bad.
    framer.speakerQuality = [](Framing const&) { return detail::Bad; };
    framer.preset = b;
    control.onPresetSpeaker();
    clock.advance(1s);
    framer.preset = c;
    control.onPresetSpeaker();
    EXPECT_EQ(video.sent.size(), 1u);
    // Brings the time to 2999 ms, one short of the end of the lock that began with the first
    // framing.
    clock.advance(1999ms);
    EXPECT_EQ(video.sent.size(), 1u);
    clock.advance(1ms);
    ASSERT_EQ(video.sent.size(), 2u);
    EXPECT_TRUE(video.sent[1] == c);
    // Three framings were chosen, but the count equals the two that were sent.
    EXPECT_EQ(metrics.reframeCount, 2);
    // Applying the queued framing starts a new lock of its own.
    EXPECT_EQ(logger.lines.back(), "D:[PresetSession] onTimer(newFrameLock) : setTimer-newFrameLock 3000ms");
}

TEST_F(FrameLockTest, ChoosingTheFramingOnScreenDropsTheQueuedOne)
{
    framer.speakerQuality = [](Framing const&) { return detail::Bad; };
    framer.preset = b;
    control.onPresetSpeaker();
    framer.preset = a;
    control.onPresetSpeaker();
    // Long enough for three full locks, so a framing left in the queue would have been sent by
    // now.
    clock.advance(10s);
    EXPECT_EQ(video.sent.size(), 1u);
}

TEST_F(FrameLockTest, ForcedFramingsApplyAtOnceAndRestartTheLock)
{
    clock.advance(1s);
    framer.scene = c;
    // Takes effect at 1 s, although the first lock would run until 3 s.
    control.onViewLimitsUpdated();
    ASSERT_EQ(video.sent.size(), 2u);
    EXPECT_TRUE(video.sent[1] == c);
    framer.preset = b;
    control.onPresetSpeaker();
    // Now at 3.5 s: the first lock would have ended, but the one from the forced framing lasts
    // until 4 s.
    clock.advance(2500ms);
    EXPECT_EQ(video.sent.size(), 2u) << "the lock runs 3000 ms from the forced framing";
    clock.advance(500ms);
    ASSERT_EQ(video.sent.size(), 3u);
    EXPECT_TRUE(video.sent[2] == b);
}

TEST_F(FrameLockTest, TheReframeLogShowsTheRollInDegrees)
{
    CameraTraits const& wide = korvaneConfig().getCameraById('W');
    // Built by hand because framingAt() sets the roll to 0.
    framer.scene = Framing(StandardCoordinate(-10, 0, 3).toCameraCoordinate(wide), 40, wide, LimitedOverview, 3.0f);
    control.onViewLimitsUpdated();
    // Searched from the end, to find the latest forced reframe even if other lines were logged
    // after it.
    auto const logged = std::find_if(logger.lines.rbegin(), logger.lines.rend(), [](std::string const& line) {
        return line.find("Forced reframe") != std::string::npos;
    });
    ASSERT_NE(logged, logger.lines.rend());
    EXPECT_TRUE(logged->ends_with(" r=3.00")) << *logged;
}

TEST_F(FrameLockTest, AStableOverviewNeedsTwoAgreeingGoodProposals)
{
    // Lets the first lock run out, so that the delays below come from the wait for a stable
    // overview alone.
    clock.advance(5s);
    control.onSceneChange(); // NoSpeaker, framing on screen good: kept
    badOnScreen = detail::Bad;
    framer.scene = b;
    // The first proposal is made now and the second 500 ms later. Both are b, so they agree and b
    // is sent at that moment.
    control.onSceneChange();
    clock.advance(499ms);
    EXPECT_EQ(video.sent.size(), 1u);
    clock.advance(1ms);
    ASSERT_EQ(video.sent.size(), 2u);
    EXPECT_TRUE(video.sent[1] == b);
}

TEST_F(FrameLockTest, WithoutAStableProposalTheNewestIsAppliedAtTheTimeout)
{
    clock.advance(5s);
    control.onSceneChange();
    badOnScreen = detail::Bad;
    framer.scene = framingAt(0, 30);
    control.onSceneChange();
    // Each proposal lies far from the one 500 ms before.
    for (float azimuth : {-15.0f, 15.0f, -15.0f, 15.0f, -15.0f}) {
        framer.scene = framingAt(azimuth, 30);
        clock.advance(500ms);
    }
    EXPECT_EQ(video.sent.size(), 1u);
    // The timeout falls within these 100 ms, after the last proposal at 2500 ms, so that one is
    // sent though nothing confirmed it.
    clock.advance(100ms);
    ASSERT_EQ(video.sent.size(), 2u);
    EXPECT_TRUE(video.sent[1] == framer.scene);
    EXPECT_NE(std::find(logger.lines.begin(), logger.lines.end(), "X:Unstable overview: Previous framing different"),
              logger.lines.end());
}

TEST_F(FramingControlFixture, OnlyTheExactKeyDynamicIsAContextSetting)
{
    // The key must match in case and without a trailing space. With "dynamic", the value 2 is
    // accepted as a setting but leaves the flag off, while 1 turns it on.
    struct Case {
        char const* key;
        float value;
        bool used;
        bool dynamic;
    } const cases[] = {
        {"dynamic", 1.0f, true, true},    {"dynamic", 2.0f, true, false}, {"Dynamic", 1.0f, false, false},
        {"dynamic ", 1.0f, false, false}, {"W-roll", 1.0f, false, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.key);
        // Reset for each case, or the first one would leave the flag on for those that expect it
        // off.
        context->dynamic = false;
        EXPECT_EQ(detail::FramingControlState::configureContext(context, c.key, c.value), c.used);
        EXPECT_EQ(context->dynamic, c.dynamic);
    }
}

TEST_F(FramingControlFixture, EventsBeforeTheFirstStateAreIgnoredSilently)
{
    control.onActiveSpeaker();
    control.onMute();
    EXPECT_TRUE(logger.lines.empty());
    EXPECT_EQ(control.state(), nullptr);
}

TEST_F(FramingControlFixture, InvalidPanoramaFramingsAreLoggedAndNotSent)
{
    // Set before the state is entered, since Panorama reads the pair on entry. One undefined side
    // is enough to hold back the valid one too.
    system.setPanoramaFramings(framingAt(-20, 40), Framing::UNDEFINED());
    control.enterState("Panorama", "");
    EXPECT_TRUE(video.sent.empty());
    EXPECT_EQ(logger.lines.back(), "I:Panorama framing invalid (left: true, right: false)");
}

} // namespace
} // namespace director::testing
