/*
 * Runs the searcher registered as DIR against made-up contrast curves and checks where it locks,
 * what it reports and what it logs. A curve maps a lens position to a focus value; drive() samples
 * the curves once per frame, hands the values to the searcher and moves a simulated lens by the
 * action it returns. Turns and confirmation passes are seen only through the log text, so the
 * tests match exact phrases, and rewording a message in the searcher breaks them. The capture has
 * to be restarted before a run whose log lines are counted.
 */
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "focus_common/FocusSearcher.h"
#include "focus_common/focus_logger.h"
#include "focus_log_capture.h"
#include "tele_config.h"
#include "testsupport/sysroot_fixture.h"

namespace {

using Curve = std::function<uint32_t(int)>;

// Three regions, so every sample given to a searcher built from this needs three focus values.
FocusSearchConfiguration tele(FindStrategy strategy = FIND_PEAK_REASONABLY_NEAR_MINPOS)
{
    return focustest::teleConfig(3, strategy);
}

// A lens's contrast around a sharp position, on a floor of texture that is
// never sharp.
Curve peak(double at, double height = 2000, double width = 3)
{
    // With the defaults and a peak at 106, position 106 gives 2200, position 109 (one width away)
    // gives 935 and position 114 gives 201, which is hardly above the floor.
    return [=](int p) {
        const double off = (p - at) / width;
        return static_cast<uint32_t>(200 + height * std::exp(-off * off));
    };
}
Curve flat(uint32_t value = 500)
{
    return [=](int) { return value; };
}
// The same curve with repeatable relative noise.
Curve noisy(Curve c, double share, unsigned seed)
{
    // Held by pointer because copying a std::function copies its lambda: all copies then draw from
    // one sequence, and the lambda's const call operator can still advance the generator. The
    // values depend on the order of the calls, so a run repeats only with a freshly made curve.
    auto rng = std::make_shared<std::mt19937>(seed);
    return [=](int p) {
        std::normal_distribution<double> n(0, share);
        // Clamped at zero because converting a negative double to an unsigned integer is
        // undefined.
        return static_cast<uint32_t>(std::max(0.0, c(p) * (1 + n(*rng))));
    };
}

// The same curve, half as bright again once the lens has moved near: a
// scene that changed between the two passes of a confirmation.
Curve brighterOnceNear(Curve c)
{
    // The last position asked for, -1 before the first call, and whether the lens has ever moved
    // near. Each curve made here keeps its own pair, so one curve serves one run.
    auto state = std::make_shared<std::pair<int, bool>>(-1, false);
    return [=](int p) {
        // The flag latches: for positions 120, 121, 120, 121 the factors are 1, 1, 1.5, 1.5.
        // Staying at one position does not set it.
        state->second = state->second || (state->first >= 0 && p < state->first);
        state->first = p;
        return static_cast<uint32_t>(c(p) * (state->second ? 1.5 : 1.0));
    };
}

struct Outcome {
    // Where the lens stands after the last action, which includes the go-to that came with the
    // lock.
    int final = 0;
    int steps = 0;
    bool locked = false;
    bool inFocus = false;
    std::vector<int> positions;
};

// Drives a searcher as the lens focuser does: a go-to moves the lens there,
// a step moves it one position, and a step against the previous one costs a
// frame without moving (the motor's backlash is taken up first).
Outcome drive(FocusSearcher& s, int start, const std::vector<Curve>& regions, int limit = 400)
{
    // The limit ends a search that would never lock; the caller sees that as locked being false.
    Outcome run;
    int pos = start;
    SearchDir last = DIRECTION_NONE;
    std::vector<uint32_t> values(regions.size());
    for (; run.steps < limit && !s.isLockedAndStopped(); ++run.steps) {
        for (size_t r = 0; r < regions.size(); ++r)
            values[r] = regions[r](pos);
        // Noted before the action is carried out, so the position reached by the last action is
        // not in the list.
        run.positions.push_back(pos);
        // The values go in as a bare pointer with no count, so there must be as many curves as the
        // configuration has regions.
        s.addSample({static_cast<double>(pos), values.data()});
        const Action a = s.nextAction();
        if (a.kind == ACTION_GOTO) {
            pos = static_cast<int>(std::lround(a.position));
        } else {
            // Example: after a far step to 116, a near step leaves the lens at 116 and the next
            // near step brings it to 115. The first step of a run is never a reversal, as no
            // direction has been noted yet.
            const bool reversal = (last == DIRECTION_FAR && a.direction == DIRECTION_NEAR) ||
                                  (last == DIRECTION_NEAR && a.direction == DIRECTION_FAR);
            if (!reversal)
                pos += a.direction;
            // Noted even when the lens did not move; otherwise the next step the same way would
            // count as a reversal again and the lens would never turn round. A go-to leaves it
            // untouched.
            last = a.direction;
        }
    }
    run.final = pos;
    run.locked = s.isLockedAndStopped();
    run.inFocus = s.inFocus();
    return run;
}

// Builds the searcher through the registry, as a caller would, and takes ownership of what create
// returns. A missing DIR entry would be a null dereference here; DirIsRegisteredByItsExactName
// reports that case plainly.
std::unique_ptr<FocusSearcher> dir(FocusSearchConfiguration c = tele())
{
    return std::unique_ptr<FocusSearcher>(focusSearchAlgorithmGet("DIR")->create(&c));
}

size_t count(const std::string& text, const std::string& needle)
{
    size_t n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++n;
    return n;
}

// Starts each test with an empty log at level 2. A test that needs another level, or several
// separate logs, calls capture() again.
class DirSearch : public focustest::FocusLogCapture {
protected:
    // The base class comes first: it makes the /tmp directory in which capture() starts the log
    // file.
    void SetUp() override
    {
        FocusLogCapture::SetUp();
        capture(2);
    }
};

TEST(DirRegistry, DirIsRegisteredByItsExactName)
{
    const FocusSearchAlgorithm* entry = focusSearchAlgorithmGet("DIR");
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->name, "DIR");
    EXPECT_EQ(entry->create, &FocusSearcherDirCreate);
    // A prefix, a longer name and another case must all miss, so the lookup compares whole names
    // exactly.
    for (const char* name : {"DI", "DIRS", "dir"})
        EXPECT_EQ(focusSearchAlgorithmGet(name), nullptr) << name;
}

TEST_F(DirSearch, FindsTheNearestSharpPeakOfEachCurve)
{
    struct Case {
        const char* what;
        int start;
        std::vector<Curve> regions; // the last is the whole crop
        int lock;                   // expected lock, +-1
        bool inFocus;
        // Exact number of "turn count = " lines the run must log, so an extra or a missing turn
        // fails even if the lock is right.
        size_t turns;
        // Upper bound on frames, well under drive()'s own limit, so that a search that gets slower
        // is noticed too.
        int maxSteps;
    };
    const Case cases[] = {
        {"one peak near", 114, {peak(106), peak(106), peak(106)}, 106, true, 1, 45},
        {"one peak far", 114, {peak(121), peak(121), peak(121)}, 121, true, 0, 40},
        {"one peak far, from the near end", 101, {peak(121), peak(121), peak(121)}, 121, true, 0, 60},
        {"two peaks: the nearer wins", 114, {peak(110), peak(120, 4000), peak(112)}, 110, true, 1, 60},
        // Still rising when the other region's peak lies stepsFromNearToFar
        // behind: the near one is given up for the one already passed.
        {"two peaks, the near one too far", 114, {peak(107), peak(121, 4000), peak(110)}, 121, true, 2, 60},
        {"peak at the near bound", 114, {peak(101), peak(101), peak(101)}, 101, true, 1, 50},
        {"peak at the far bound", 114, {peak(127), peak(127), peak(127)}, 127, true, 0, 50},
        {"noisy peak", 114, {noisy(peak(109), 0.01, 1), noisy(peak(109), 0.01, 2), peak(109)}, 109, true, 1, 60},
        {"the scene changes during the confirmation",
         114,
         {brighterOnceNear(peak(121)), brighterOnceNear(peak(121)), brighterOnceNear(peak(121))},
         121,
         false,
         0,
         40},
        {"only the whole crop has a peak", 114, {flat(), flat(), peak(118)}, 118, true, 1, 80},
    };
    for (const Case& c : cases) {
        // A new log for each case, as the counts below must not include the lines of the case
        // before.
        capture(2);
        auto s = dir();
        const Outcome run = drive(*s, c.start, c.regions);
        const std::string text = log();
        // Stops the test here, since the checks that follow mean nothing for a search that ran
        // into the limit.
        ASSERT_TRUE(run.locked) << c.what;
        EXPECT_NEAR(run.final, c.lock, 1) << c.what;
        EXPECT_EQ(run.inFocus, c.inFocus) << c.what;
        EXPECT_LE(run.steps, c.maxSteps) << c.what;
        EXPECT_EQ(count(text, "turn count = "), c.turns) << c.what;
        // One confirmation pass that went back over the peak.
        EXPECT_EQ(count(text, "activeRegions: "), 1u) << c.what;
        EXPECT_EQ(count(text, "highest max = "), 1u) << c.what;
        EXPECT_EQ(text.find("found no peak"), std::string::npos) << c.what;
    }
}

TEST_F(DirSearch, AFlatCurveEndsLockedAtTheMiddleOutOfFocus)
{
    // Both ends of the range, its middle, and 200, which lies far beyond the far end at 127. All
    // must finish at midPos, 114.
    for (int start : {101, 114, 127, 200}) {
        capture(2);
        auto s = dir();
        const Outcome run = drive(*s, start, {flat(), flat(), flat()});
        const std::string text = log();
        ASSERT_TRUE(run.locked) << start;
        EXPECT_EQ(run.final, 114) << start;
        EXPECT_FALSE(run.inFocus) << start;
        EXPECT_NE(text.find("found no peak, even in global region\n"), std::string::npos) << start;
        // With no peak there is nothing to confirm, so the confirmation pass must not have run.
        EXPECT_EQ(count(text, "activeRegions: "), 0u) << start;
        // Both ends have bounced, or three turns were spent.
        EXPECT_TRUE(text.find("Has bounced on opposite end as well -> stop!\n") != std::string::npos ||
                    text.find("Turn max -> stop!\n") != std::string::npos)
            << start;
        EXPECT_LE(run.steps, 200) << start;
    }
}

// The actions are thrown away and the position stays 120 with constant contrast, so neither a peak
// nor an end of the range can ever end the search. Only the searcher's own step limit can.
TEST_F(DirSearch, AStuckMotorCannotKeepASearchGoing)
{
    auto s = dir();
    std::vector<uint32_t> values{900, 900, 900};
    int n = 0;
    // The bound of 2000 keeps the test finite if the step limit fails; the real expectation is the
    // tighter 250 below.
    for (; n < 2000 && !s->isLockedAndStopped(); ++n) {
        s->addSample({120.0, values.data()});
        s->nextAction();
    }
    EXPECT_TRUE(s->isLockedAndStopped());
    EXPECT_LE(n, 250);
    EXPECT_FALSE(s->inFocus());
    EXPECT_NE(log().find("Step limit -> stop!\n"), std::string::npos);
}

TEST_F(DirSearch, UnusableSamplesEndTheSearchAtTheLastGoodPosition)
{
    const uint32_t good[] = {900, 900, 900};
    // 0x80000000 is 2147483648, one more than a signed 32-bit integer can hold. It sits at index
    // 1, and the message counts regions from zero, hence "region 1".
    const uint32_t huge[] = {900, 0x80000000u, 900};
    struct Case {
        const char* what;
        double position;
        const uint32_t* values;
        const char* logged;
    };
    const Case cases[] = {
        {"not a number", std::nan(""), good, "focus1: Autofocus: unusable sample at position nan, search ended\n"},
        {"infinite", std::numeric_limits<double>::infinity(), good, "unusable sample at position inf"},
        {"negative", -3, good, "unusable sample at position -3.000000"},
        {"no values", 118, nullptr, "unusable sample at position 118.000000"},
        {"value out of range", 118, huge, "focus1: Autofocus: focus value 2147483648 of region 1 out of range"},
    };
    for (const Case& c : cases) {
        capture(1);
        auto s = dir();
        s->setName("focus1");
        // Three usable samples first, so that there is a last good position, 116, to fall back to.
        for (double p : {114.0, 115.0, 116.0}) {
            s->addSample({p, good});
            s->nextAction();
        }
        s->addSample({c.position, c.values});
        const Action a = s->nextAction();
        EXPECT_TRUE(s->isLockedAndStopped()) << c.what;
        EXPECT_FALSE(s->inFocus()) << c.what;
        EXPECT_EQ(a.kind, ACTION_GOTO) << c.what;
        // The expected target is 116 even in the cases whose refused sample gave 118: a sample
        // refused for its values does not count for its position either.
        EXPECT_EQ(a.position, 116.0) << c.what;
        EXPECT_NE(log().find(c.logged), std::string::npos) << c.what;
    }
    // Refused as the very first sample: back to the middle.
    auto s = dir();
    // No good position exists yet, so the fallback is midPos, 114.
    s->addSample({std::nan(""), good});
    const Action a = s->nextAction();
    EXPECT_EQ(a.position, 114.0);
    EXPECT_TRUE(s->isLockedAndStopped());
}

TEST_F(DirSearch, StartsTowardsTheMiddleAndAnswersTheInterface)
{
    struct Case {
        int at;
        SearchDir first;
    };
    // From 120 the middle lies near and from 105 it lies far. Standing exactly on 114 there is no
    // side to prefer, and the search starts far.
    for (const Case& c : {Case{120, DIRECTION_NEAR}, Case{114, DIRECTION_FAR}, Case{105, DIRECTION_FAR}}) {
        auto s = dir();
        EXPECT_FALSE(s->isLocked());
        const uint32_t v[] = {1, 2, 3};
        s->addSample({static_cast<double>(c.at), v});
        const Action a = s->nextAction();
        EXPECT_EQ(a.kind, ACTION_STEP) << c.at;
        EXPECT_EQ(a.direction, c.first) << c.at;
        EXPECT_EQ(s->checkFocusForRoi(Roi{0, 0, 1, 1}), -1);
        EXPECT_TRUE(s->isPreviousSuccess());
        EXPECT_FALSE(s->isLogging());
    }
    // One log covers all three searchers, since nothing restarts the capture in the loop. The "-1"
    // in the direction line below comes from the start at 120, where the middle is in the near
    // direction.
    const std::string text = log();
    EXPECT_NE(text.find("Focus search started\nminPos 101, midPos 114, maxPos 127, findStrategy "
                        "FIND_PEAK_REASONABLY_NEAR_MINPOS, numRegions 3\n"),
              std::string::npos);
    EXPECT_NE(text.find("SEARCH_STATE_SEARCHING: No direction, go towards mid, -1\n"), std::string::npos);
}

TEST_F(DirSearch, TriggerWaitsForTheLensToStandStillAndStopLocksAtOnce)
{
    auto s = dir();
    const std::vector<Curve> room{peak(110), peak(110), peak(110)};
    ASSERT_TRUE(drive(*s, 120, room).locked);
    // After a trigger the searcher is no longer locked, but it takes two samples at the same
    // position, here 111 twice, before it steps.
    s->trigger();
    EXPECT_FALSE(s->isLocked());
    const uint32_t v[] = {900, 900, 900};
    // Still moving: stay where the lens is.
    s->addSample({111, v});
    Action a = s->nextAction();
    EXPECT_EQ(a.kind, ACTION_GOTO);
    EXPECT_EQ(a.position, 111);
    // Standing still: a new search in the previous search's direction.
    s->addSample({111, v});
    a = s->nextAction();
    EXPECT_EQ(a.kind, ACTION_STEP);
    EXPECT_FALSE(s->isLocked());

    // Drops the first search's lines, so that the last check, that no "Focus search locked"
    // appears, speaks of the stop alone.
    capture(1);
    s->setName("focus2");
    // Locks without waiting for a sample. From then on the action is a go-to to wherever the lens
    // is reported, 112 below, so the lens is held and not sent back.
    s->stop();
    EXPECT_TRUE(s->isLockedAndStopped());
    s->addSample({112, v});
    a = s->nextAction();
    EXPECT_EQ(a.kind, ACTION_GOTO);
    EXPECT_EQ(a.position, 112);
    s->printInfo(7);
    const std::string text = log();
    EXPECT_NE(text.find("focus2: Stop search!\nfocus2: State: SEARCH_STATE_LOCKED\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Focus search locked"), std::string::npos);
}

TEST_F(DirSearch, ATurnForgetsTheFirstWay)
{
    // One level more than SetUp asks for, so that more detailed lines are in the log too.
    capture(3);
    auto s = dir();
    // Going far from 114 the contrast only falls: the peak is behind.
    const Outcome run = drive(*s, 113, {peak(108), peak(108), peak(108)});
    EXPECT_NEAR(run.final, 108, 1);
    const std::string text = log();
    const size_t reset = text.find("Search algorithm turn reset.\n");
    ASSERT_NE(reset, std::string::npos);
    // The first three positions, 113, 114 and 115, give 324, 236 and 208: the search heads far
    // towards the middle and sees nothing but falling contrast.
    EXPECT_NE(text.find("Going far, passed peak, so turn!\n"), std::string::npos);
    // Searched for from the turn's line onwards, because the peak data must be cleared by the
    // turn; an earlier reset would not prove that.
    EXPECT_NE(text.find("Peak Info reset!\n", reset), std::string::npos);
}

TEST_F(DirSearch, CurrentPositionStrategyConfirmsTheFirstPeakItMeets)
{
    // From 125 the lens heads near and meets the peak at 118 first. The region peaking at 104 must
    // not draw it further, as this strategy expects no other peak.
    auto s = dir(tele(FIND_PEAK_NEAREST_CURPOS));
    const Outcome run = drive(*s, 125, {peak(118), peak(104), peak(118)});
    ASSERT_TRUE(run.locked);
    EXPECT_NEAR(run.final, 118, 1);
    EXPECT_NE(log().find("Going near, found some peak, no other expected, so turn and change state!\n"),
              std::string::npos);
}

} // namespace
