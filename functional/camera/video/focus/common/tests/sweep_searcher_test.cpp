/*
 * Tests the SWEEP searcher, which visits the whole lens range and then goes to the best position
 * found. search() plays the lens focuser: it samples each region's curve at the current position,
 * asks for an action and takes its target as the next position. The tests check the exact list of
 * targets, the choice between peaks, and how stop and trigger cut into a sweep.
 */
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "focus_common/FocusSearcher.h"
#include "tele_config.h"

namespace {

FocusSearchConfiguration tele()
{
    return focustest::teleConfig(2);
}

// A contrast curve with a peak at `at`.
std::function<uint32_t(int)> peak(double at, double height = 1000)
{
    // There is no floor here: with height 1000, two positions from the peak gives 606, and far
    // away the value is 0.
    return [=](int p) { return static_cast<uint32_t>(height * std::exp(-(p - at) * (p - at) / 8.0)); };
}

// Drives a searcher as the lens focuser does, with the motor arriving at
// once; returns the targets of every action.
std::vector<int> search(FocusSearcher& s, int start, const std::vector<std::function<uint32_t(int)>>& regions,
                        int max_steps = 100)
{
    std::vector<int> targets;
    int pos = start;
    // A full sweep of the tele range takes 30 actions, so 100 leaves ample room and still ends a
    // searcher that never locks.
    for (int i = 0; i < max_steps && !s.isLockedAndStopped(); ++i) {
        std::vector<uint32_t> values;
        for (const auto& r : regions)
            values.push_back(r(pos));
        s.addSample({double(pos), values.data()});
        Action a = s.nextAction();
        // This searcher moves by absolute targets alone, so a step action fails the test.
        EXPECT_EQ(a.kind, ACTION_GOTO);
        pos = static_cast<int>(a.position);
        targets.push_back(pos);
    }
    return targets;
}

std::unique_ptr<FocusSearcher> sweeper(FocusSearchConfiguration c = tele())
{
    return std::unique_ptr<FocusSearcher>(focusSearchAlgorithmGet("SWEEP")->create(&c));
}

TEST(SearchRegistry, FindsAlgorithmsByExactName)
{
    unsigned count = 0;
    const FocusSearchAlgorithm* list = focusSearchAlgorithmsGetList(&count);
    ASSERT_GE(count, 1u);
    EXPECT_STREQ(list[0].name, "SWEEP");
    EXPECT_EQ(focusSearchAlgorithmGet("SWEEP"), &list[0]);
    // Near misses in length, letter case and ending must all give null, not the closest entry.
    for (const char* name : {"SWEE", "SWEEPS", "sweep", "", "DIRX"})
        EXPECT_EQ(focusSearchAlgorithmGet(name), nullptr) << name;
}

TEST(SweepSearcher, SweepsTheWholeRangeAndLocksOnTheNearestPeak)
{
    auto s = sweeper();
    EXPECT_FALSE(s->isLocked());
    // Two regions: the near one peaks at 110, the far one at 120.
    const std::vector<int> targets = search(*s, 114, {peak(110), peak(120, 3000)});
    // The first target sends the lens to the near end, and the second holds it there for one more
    // sample before the sweep moves on.
    std::vector<int> expected{101, 101};
    for (int p = 102; p <= 127; ++p)
        expected.push_back(p);
    // The far end is likewise held once more before the lock.
    expected.push_back(127);
    // The peak at 110 wins although the one at 120 is three times as high: between regions
    // nearness decides, not height.
    expected.push_back(110);
    EXPECT_EQ(targets, expected);
    EXPECT_TRUE(s->isLockedAndStopped());
    EXPECT_TRUE(s->inFocus());
    EXPECT_EQ(s->checkFocusForRoi({0, 0, 4, 4}), -1);
}

TEST(SweepSearcher, PicksTheRightPeakOfOneRegion)
{
    FocusSearchConfiguration c = tele();
    // Must match the single curve passed to search(), as the sample carries no count of its
    // values.
    c.numRegions = 1;
    auto s = sweeper(c);
    // A weak side lobe at 105 and the real peak at 118.
    auto curve = [](int p) { return peak(105, 300)(p) + peak(118, 900)(p); };
    // Within one region height decides: about 300 at 105 loses to 900 at 118.
    EXPECT_EQ(search(*s, 101, {curve}).back(), 118);
}

TEST(SweepSearcher, FirstOfEqualMaximaWins)
{
    FocusSearchConfiguration c = tele();
    c.numRegions = 1;
    auto s = sweeper(c);
    auto flat_top = [](int p) { return (p == 105 || p == 118) ? 500u : 100u; };
    // 105 is met first on the way far, and the equal value at 118 must not replace it.
    EXPECT_EQ(search(*s, 114, {flat_top}).back(), 105);
}

TEST(SweepSearcher, StopLocksAtOnceAndTriggerRestartsAtTheNearEnd)
{
    auto s = sweeper();
    std::vector<uint32_t> values{1, 1};
    s->addSample({114.0, values.data()});
    s->nextAction();
    s->addSample({101.0, values.data()});
    s->nextAction();
    s->addSample({101.0, values.data()});
    // Third sample: the first sent the lens to 101 and the second held it there, so the sweep now
    // takes its first step.
    EXPECT_EQ(s->nextAction().position, 102.0);
    s->stop();
    EXPECT_TRUE(s->isLocked());
    s->addSample({102.0, values.data()});
    // Stopped in mid-sweep, the lens stays where it is and does not go to any peak seen so far.
    EXPECT_EQ(s->nextAction().position, 102.0);
    s->trigger();
    EXPECT_FALSE(s->isLocked());
    s->addSample({102.0, values.data()});
    // A trigger does not resume the old sweep at 102; it starts over from the near end.
    EXPECT_EQ(s->nextAction().position, 101.0);
}

TEST(SweepSearcher, TargetsAreKeptWithinTheLensRange)
{
    auto s = sweeper();
    std::vector<uint32_t> values{1, 1};
    // Standing beyond the far end, the first target is the near end; a lock
    // found outside the range is pulled in.
    s->addSample({200.0, values.data()});
    EXPECT_EQ(s->nextAction().position, 101.0);
    s->stop();
    s->addSample({200.0, values.data()});
    // After a stop the target is the reported position limited to minPos and maxPos: 200 becomes
    // 127, and 50 below becomes 101.
    EXPECT_EQ(s->nextAction().position, 127.0);
    s->addSample({50.0, values.data()});
    EXPECT_EQ(s->nextAction().position, 101.0);
}

} // namespace
