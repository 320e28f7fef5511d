/*
 * Pins the numbers that govern how soon and how often the picture may change: the limits of each
 * switching mode, the reset of a stored shortcut and the count of recent switches. The counter
 * tests run on virtual time and place each switch at an exact age, because the result turns on
 * whether a record lies inside, on or beyond the edge of the window.
 */
#include <gtest/gtest.h>

#include "MultiCameraTestSupport.h"
#include "director/ProductProfiles.h"
#include "director/Shortcut.h"
#include "director/SwitchingModeParameters.h"
#include "director/VideoSwitchCounter.h"

namespace director::detail {
namespace {

using namespace std::chrono_literals;

TEST(SwitchingModeParameters, FastModeAloneSwitchesSooner)
{
    struct Case {
        SwitchingMode mode;
        std::chrono::milliseconds moving, switching, between;
        float zoom;
    };
    // The last row casts a number to the mode and still gets the Standard limits, so Standard also
    // acts as the fallback.
    Case const cases[] = {
        {SwitchingMode::Fast, 100ms, 500ms, 2000ms, 2.0f},
        {SwitchingMode::Standard, 500ms, 1000ms, 3000ms, 1.5f},
        {static_cast<SwitchingMode>(7), 500ms, 1000ms, 3000ms, 1.5f},
    };
    for (Case const& c : cases) {
        SwitchingModeParameters const p(c.mode);
        EXPECT_EQ(p.audioForMovingCamera, c.moving);
        EXPECT_EQ(p.audioForSwitching, c.switching);
        EXPECT_EQ(p.minTimeBetweenSwitches, c.between);
        EXPECT_EQ(p.maxDigitalZoom, c.zoom);
    }
}

TEST(Shortcut, ClearForgetsEverything)
{
    Framing const framing(CameraPosition(10.0f, 2.0f, 3.0f), vessaConfig().getCameraById('L'), NoType);
    Shortcut shortcut(State::Closeup, "speaker left", StandardCoordinate(10.0f, 2.0f, 3.0f), framing);
    EXPECT_TRUE(shortcut.exists());
    shortcut.clear();
    EXPECT_FALSE(shortcut.exists());
    // Each field is checked as well as exists(), so a clear() that merely marked the shortcut as
    // gone would fail.
    EXPECT_EQ(shortcut.state, State::Startup);
    EXPECT_TRUE(shortcut.reason.empty());
    EXPECT_FALSE(shortcut.audioPosition.valid());
    EXPECT_FALSE(shortcut.framing.isValid());
}

struct VideoSwitchCounterTest : ::testing::Test, testing::VirtualTime {
    testing::RecordingLogger log;
    Framing const framing{CameraPosition(0.0f, 0.0f, 2.0f), vessaConfig().getCameraById('R'), NoType};

    void switchAfter(VideoSwitchCounter& counter, std::chrono::milliseconds wait, bool widescope = false)
    {
        // The wait comes first, so the record carries the time after it.
        advance(wait);
        counter.recordSwitch(framing, widescope, clock.now());
    }
};

TEST_F(VideoSwitchCounterTest, FourSwitchesWithinTwentySecondsAreRapidInStandardMode)
{
    VideoSwitchCounter counter(log, SwitchingMode::Standard);
    EXPECT_FALSE(counter.rapidSwitching(clock.now()));
    // Records fall at 0, 5 and 10 s, one short of the limit; the fourth at 15 s reaches it while
    // the first is still inside the 20 s window.
    switchAfter(counter, 0ms);
    switchAfter(counter, 5s, true);
    switchAfter(counter, 5s);
    EXPECT_FALSE(counter.rapidSwitching(clock.now()));
    EXPECT_TRUE(log.lines.empty());

    switchAfter(counter, 5s);
    EXPECT_TRUE(counter.rapidSwitching(clock.now())) << "the widescope flag does not change the count";
    EXPECT_EQ(log.lines, (std::vector<std::string>{
                             "X:VideoSwitchCounter: Rapid switching!. At least 4 switches done the last 20s."}));
    EXPECT_TRUE(counter.switches()[0].notWidescope);
    // Records are kept newest first: index 2 of the four is the one made at 5 s, the only one
    // flagged as widescope.
    EXPECT_FALSE(counter.switches()[2].notWidescope);
}

TEST_F(VideoSwitchCounterTest, RecordExactlyOneWindowOldIsKeptButNotCounted)
{
    VideoSwitchCounter counter(log, SwitchingMode::Fast);
    switchAfter(counter, 0ms);
    // Four steps of 3750 ms make exactly 15 s. Five records are held, but the one on the edge is
    // left out of the count, so 4 stays below Fast mode's limit of 5.
    for (int i = 0; i < 4; ++i)
        switchAfter(counter, 3750ms);
    // The first record is now exactly 15 s old.
    EXPECT_EQ(counter.switches().size(), 5u);
    EXPECT_FALSE(counter.rapidSwitching(clock.now()));

    // This sixth record pushes the first to 15.001 s, past the edge. The five that remain are at
    // most 11.251 s old, and all of them count.
    switchAfter(counter, 1ms);
    EXPECT_EQ(counter.switches().size(), 5u) << "older than the window, pruned";
    EXPECT_TRUE(counter.rapidSwitching(clock.now()));
    EXPECT_TRUE(
        testing::hasLine(log, "X:VideoSwitchCounter: Rapid switching!. At least 5 switches done the last 15s."));
}

} // namespace
} // namespace director::detail
