#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "focus_common/FocusSearcher.h"
#include "focus_common/FocusSearcherDepthMap.h"
#include "focus_common/focus_logger.h"
#include "focus_log_capture.h"
#include "scene/scene.h"
#include "tele_config.h"

namespace {

constexpr int ROWS = scene::GRID_HEIGHT;
constexpr int COLS = scene::GRID_WIDTH;
constexpr int TELE = 1;

FocusSearchConfiguration gridConfig()
{
    FocusSearchConfiguration c = focustest::teleConfig(ROWS * COLS);
    c.layout = {ROWS, COLS};
    return c;
}

// The tele lens's focus statistics of a scene: every cell peaks where the
// lens is sharp on its depth, with repeatable noise per frame and cell.
class Lens {
public:
    explicit Lens(scene::Scene s, double noise = 0.02) : scene_(std::move(s)), noise_(noise) {}

    std::vector<uint32_t> values(int position)
    {
        std::vector<uint32_t> v(ROWS * COLS);
        std::normal_distribution<double> n(0, noise_);
        for (int y = 0; y < ROWS; ++y)
            for (int x = 0; x < COLS; ++x) {
                const double sharp = scene::focus_position(TELE, scene_.at(TELE, x, y).depth);
                const double off = (position - sharp) / 3.0;
                const double clean = 300 + 3000 * std::exp(-off * off);
                v[y * COLS + x] = static_cast<uint32_t>(clean * (1 + (noise_ > 0 ? n(rng_) : 0)));
            }
        return v;
    }

private:
    scene::Scene scene_;
    double noise_;
    std::mt19937 rng_{7};
};

// Drives a searcher as the lens focuser does, one sample and one action per
// focus run; returns where the lens stands when the searcher locks.
int drive(FocusSearcher& s, Lens& lens, int start, int limit = 200)
{
    int pos = start;
    for (int run = 0; run < limit; ++run) {
        const std::vector<uint32_t> v = lens.values(pos);
        s.addSample(FocusSample{static_cast<double>(pos), v.data()});
        const Action a = s.nextAction();
        if (a.kind == ACTION_GOTO)
            pos = static_cast<int>(std::lround(a.position));
        else
            pos += a.direction;
        if (s.isLockedAndStopped())
            return pos;
    }
    ADD_FAILURE() << "never locked";
    return -1;
}

// A sweep of a scene gone flat (the lens covered) from `start` until the
// searcher locks again; `motor` says where the lens lands for a target.
int sweepFlat(FocusSearcher& s, int start, const std::function<int(int target, int from)>& motor)
{
    std::vector<uint32_t> flat(ROWS * COLS, 500);
    int pos = start;
    for (int run = 0; run < 200; ++run) {
        s.addSample(FocusSample{static_cast<double>(pos), flat.data()});
        const int target = static_cast<int>(s.nextAction().position);
        if (run > 0 && s.isLockedAndStopped())
            return target;
        pos = motor(target, pos);
    }
    ADD_FAILURE() << "never locked";
    return -1;
}

scene::Region plane(int x, int y, int w, int h, double depth)
{
    scene::Region r = scene::patch(x, y, w, h, 1.0);
    r.surface.depth = depth;
    return r;
}

scene::Scene planes(double backgroundDepth, std::vector<scene::Region> regions)
{
    scene::Scene s;
    s.background.depth = backgroundDepth;
    s.regions = std::move(regions);
    return s;
}

// The depth index at which the sweep sees a surface sharpest.
unsigned indexOf(double depth)
{
    return static_cast<unsigned>(std::lround(scene::focus_position(TELE, depth))) - gridConfig().minPos;
}

class DepthMapSearch : public ::testing::Test {
protected:
    void SetUp() override { focus_logger_debug_print_set_level(0); }
    std::unique_ptr<FocusSearcherDepthMap> searcher{new FocusSearcherDepthMap(gridConfig())};
};

// Which plane (by depth index) each cell's segment stands for: the segments
// of the lock, matched to the nearest plane; -1 for a cell in none.
std::vector<int> classify(const DepthMap& map, const std::vector<unsigned>& planeIndices)
{
    std::vector<int> cls(ROWS * COLS, -1);
    for (const Segment& segment : map.segmentation) {
        const int depth = static_cast<int>(map.peakIndex[segment.front()]);
        int best = -1;
        for (unsigned p : planeIndices)
            if (best < 0 || std::abs(depth - static_cast<int>(p)) < std::abs(depth - best))
                best = static_cast<int>(p);
        for (unsigned region : segment)
            cls[region] = best;
    }
    return cls;
}

struct PlaneCase {
    const char* name;
    double background;
    std::vector<scene::Region> regions;
};

TEST_F(DepthMapSearch, SegmentationFindsEveryPlaneWithinOneCellOfItsBorders)
{
    const PlaneCase cases[] = {
        {"two planes", 100.0, {plane(20, 10, 25, 20, 1.6)}},
        {"three planes", 100.0, {plane(5, 5, 30, 30, 3.0), plane(45, 15, 20, 25, 1.3)}},
        {"three nested", 16.0, {plane(10, 8, 50, 30, 2.0), plane(25, 15, 15, 10, 1.2)}},
    };
    for (const PlaneCase& c : cases) {
        SCOPED_TRACE(c.name);
        searcher.reset(new FocusSearcherDepthMap(gridConfig()));
        const scene::Scene s = planes(c.background, c.regions);
        Lens lens(s);
        drive(*searcher, lens, 114);
        const DepthMap& map = searcher->currentDepthMap();
        ASSERT_TRUE(map.exists());
        ASSERT_FALSE(map.segmentation.empty());
        std::vector<unsigned> indices{indexOf(c.background)};
        for (const scene::Region& r : c.regions)
            indices.push_back(indexOf(r.surface.depth));
        const std::vector<int> cls = classify(map, indices);
        int wrong = 0;
        for (int y = 0; y < ROWS; ++y)
            for (int x = 0; x < COLS; ++x) {
                // Cells within one of a plane's border may go either way.
                bool nearBorder = false;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int nx = std::clamp(x + dx, 0, COLS - 1);
                        const int ny = std::clamp(y + dy, 0, ROWS - 1);
                        nearBorder = nearBorder || s.at(TELE, nx, ny).depth != s.at(TELE, x, y).depth;
                    }
                if (nearBorder)
                    continue;
                if (cls[y * COLS + x] != static_cast<int>(indexOf(s.at(TELE, x, y).depth)))
                    ++wrong;
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(map.background, indexOf(c.background));
    }
}

TEST_F(DepthMapSearch, LocksOnTheDepthThatStandsOutInTheRoi)
{
    // Wall at 16 m, a person at 2.3 m and one at 4 m: all within the
    // near-to-far span of the background.
    const scene::Scene s = planes(16.0, {plane(8, 10, 15, 30, 2.3), plane(45, 8, 18, 32, 4.0)});
    Lens lens(s);
    searcher->setRoi(Roi{10, 45, 30, 18});
    const int locked = drive(*searcher, lens, 101);
    EXPECT_EQ(locked, gridConfig().minPos + static_cast<int>(indexOf(4.0)));
    EXPECT_TRUE(searcher->isPreviousSuccess());

    // The other person: the map is re-used, no sweep.
    EXPECT_EQ(searcher->checkFocusForRoi(Roi{12, 10, 20, 10}), gridConfig().minPos + static_cast<int>(indexOf(2.3)));
    searcher->setRoi(Roi{12, 10, 20, 10});
    EXPECT_EQ(searcher->searchState(), AF_STATE_FIND_PEAK);
    EXPECT_EQ(searcher->nextAction().position, gridConfig().minPos + static_cast<int>(indexOf(2.3)));
    EXPECT_TRUE(searcher->isLockedAndStopped());
}

TEST_F(DepthMapSearch, LocksOnThePlaneThatFillsTheRoiWhereDirTakesTheNearest)
{
    // A wall at 16 m; a person at 4 m fills the region of interest and holds
    // an object at 1.8 m in front of them.
    const scene::Scene s = planes(16.0, {plane(28, 10, 22, 32, 4.0), plane(34, 18, 10, 9, 1.8)});
    const int person = gridConfig().minPos + static_cast<int>(indexOf(4.0));
    const int near = gridConfig().minPos + static_cast<int>(indexOf(1.8));
    ASSERT_GE(person - near, 3);

    Lens lens(s, 0);
    searcher->setRoi(Roi{15, 30, 15, 18});
    EXPECT_EQ(drive(*searcher, lens, 114), person);

    // The direction searcher over the same region, split in 3 x 3 regions
    // as the focuser lays them out, takes the nearest peak.
    FocusSearchConfiguration dirConfig = focustest::teleConfig(10, FIND_PEAK_NEAREST_MINPOS);
    std::unique_ptr<FocusSearcher> dir(FocusSearcherDirCreate(&dirConfig));
    int pos = 114;
    Lens dirLens(s, 0);
    for (int run = 0; run < 300 && !dir->isLockedAndStopped(); ++run) {
        const std::vector<uint32_t> cells = dirLens.values(pos);
        uint32_t regions[10] = {};
        for (int y = 0; y < ROWS; ++y)
            for (int x = 0; x < COLS; ++x) {
                regions[9] += cells[y * COLS + x] / 16;
                if (y >= 15 && y < 30 && x >= 30 && x < 48)
                    regions[(y - 15) / 5 * 3 + (x - 30) / 6] += cells[y * COLS + x];
            }
        dir->addSample(FocusSample{static_cast<double>(pos), regions});
        const Action a = dir->nextAction();
        pos = a.kind == ACTION_GOTO ? static_cast<int>(std::lround(a.position)) : pos + a.direction;
    }
    ASSERT_TRUE(dir->isLockedAndStopped());
    EXPECT_NEAR(pos, near, 1);
}

struct Step {
    double sample;
    AutoFocusSearchState state;
    double target;
};

TEST_F(DepthMapSearch, SweepsFromNearToFarAndBackOneStepPerRun)
{
    FocusSearchConfiguration c = gridConfig();
    c.minPos = 10;
    c.maxPos = 13;
    c.fineStepSize = 2;
    FocusSearcherDepthMap s(c);
    std::vector<unsigned> zeros(c.numRegions);
    const Step steps[] = {
        {5, AF_STATE_INIT, 10},       {10, AF_STATE_SWEEP_FWD, 10},     {10, AF_STATE_SWEEP_FWD, 12},
        {12, AF_STATE_SWEEP_FWD, 13}, {14, AF_STATE_SWEEP_BWD, 13},     {14, AF_STATE_SWEEP_BWD, 12},
        {12, AF_STATE_SWEEP_BWD, 10}, {10, AF_STATE_ENTER_PROCESS, 10},
    };
    for (const Step& step : steps) {
        s.addSample(FocusSample{step.sample, zeros.data()});
        const Action a = s.nextAction();
        EXPECT_EQ(s.searchState(), step.state) << step.sample;
        EXPECT_EQ(a.position, step.target) << step.sample;
        EXPECT_EQ(a.kind, ACTION_GOTO);
    }
    s.stop(); // outside a sweep: no change
    EXPECT_EQ(s.searchState(), AF_STATE_ENTER_PROCESS);
    s.trigger();
    EXPECT_EQ(s.searchState(), AF_STATE_INIT);
}

TEST_F(DepthMapSearch, StopDuringASweepReturnsToTheLimitedLockPosition)
{
    FocusSearcherDepthMap s(gridConfig());
    std::vector<unsigned> zeros(gridConfig().numRegions);
    s.addSample(FocusSample{101, zeros.data()});
    s.nextAction();
    EXPECT_EQ(s.searchState(), AF_STATE_SWEEP_FWD);
    s.stop();
    EXPECT_TRUE(s.isLockedAndStopped());
    EXPECT_EQ(s.nextAction().position, 101); // lock position 0 held at minPos
    EXPECT_EQ(s.checkFocusForRoi(Roi{0, 0, 1, 1}), -1);
}

TEST_F(DepthMapSearch, IllegalRoiChangesNothing)
{
    const Roi bad[] = {{-1, 0, 5, 5}, {0, 0, 0, 5}, {40, 0, 6, 5}, {0, 70, 5, 9}, {0, 0, 46, 1}};
    for (const Roi& r : bad) {
        searcher->setRoi(r);
        EXPECT_EQ(searcher->searchState(), AF_STATE_INIT);
    }
}

TEST_F(DepthMapSearch, AMuchWorseSweepKeepsTheOldMap)
{
    const scene::Scene s = planes(16.0, {plane(20, 10, 25, 20, 2.0)});
    Lens lens(s);
    drive(*searcher, lens, 101);
    const DepthMap before = searcher->currentDepthMap();
    const double lock = searcher->lockedPosition();
    searcher->trigger();
    const int pos = sweepFlat(*searcher, static_cast<int>(lock), [](int target, int) { return target; });
    EXPECT_FALSE(searcher->isPreviousSuccess());
    EXPECT_EQ(searcher->currentDepthMap().peakIndex, before.peakIndex);
    EXPECT_EQ(pos, static_cast<int>(lock));
}

// The searcher's printouts, through the focus log file.
class DepthMapReport : public focustest::FocusLogCapture {
protected:
    void SetUp() override
    {
        FocusLogCapture::SetUp();
        capture(0);
    }
    std::unique_ptr<FocusSearcherDepthMap> searcher{new FocusSearcherDepthMap(gridConfig())};
};

TEST_F(DepthMapReport, WhileSweepingOnlyTheStateIsReported)
{
    searcher->setName("tele1");
    std::vector<unsigned> zeros(gridConfig().numRegions);
    searcher->addSample(FocusSample{101, zeros.data()});
    searcher->nextAction();
    capture(0);
    searcher->printInfo(1);
    EXPECT_EQ(log(), "tele1: LockPosition: 0.0\n"
                     "tele1: Sweeping: TRUE\n"
                     "tele1: Locked and stopped: FALSE\n"
                     "tele1: State: AF_STATE_SWEEP_FWD\n"
                     "tele1: Depth map not available when search is not locked\n"
                     "tele1: Background distances histogram: \n");
    EXPECT_EQ(focus_logger_debug_print_get_level(), 0);
    EXPECT_EQ(searcher->searchState(), AF_STATE_SWEEP_FWD);
}

TEST_F(DepthMapReport, ARestoredMapPointingPastTheLatestSweepCountsNothingThere)
{
    const scene::Scene s = planes(16.0, {plane(20, 10, 25, 20, 2.0)});
    Lens lens(s);
    drive(*searcher, lens, 101);
    const DepthMap first = searcher->currentDepthMap();
    // A motor that overshoots every step: half as many samples, all flat.
    searcher->trigger();
    sweepFlat(*searcher, 101, [](int target, int from) {
        return std::clamp(target + (target - from), gridConfig().minPos, gridConfig().maxPos);
    });
    ASSERT_TRUE(searcher->isLockedAndStopped());
    ASSERT_FALSE(searcher->isPreviousSuccess());
    ASSERT_EQ(searcher->currentDepthMap().peakIndex, first.peakIndex);
    capture(1);
    searcher->printInfo(1);
    const std::string text = log();
    // The wall's depth index lies past the short sweep: only the person's
    // cells count.
    EXPECT_NE(text.find("\nLegal cells: 500 / 3510"), std::string::npos) << text.substr(0, 2000);
}

TEST_F(DepthMapReport, ADumpPrintsEverySampleOverThreeRunsThenLocks)
{
    FocusSearchConfiguration c = gridConfig();
    c.minPos = 10;
    c.maxPos = 11;
    FocusSearcherDepthMap s(c);
    s.setName("t");
    std::vector<unsigned> values(c.numRegions, 7);
    values[c.numRegions - 1] = 9;
    // 10 (init), 10, 11 forward; 11, 10 back.
    for (double p : {10.0, 10.0, 11.0, 11.0, 10.0, 10.0, 10.0, 10.0})
        if (!s.isLockedAndStopped()) {
            s.addSample(FocusSample{p, values.data()});
            s.nextAction();
        }
    ASSERT_TRUE(s.isLockedAndStopped());
    capture(0);
    s.printInfo(3);
    EXPECT_TRUE(s.isLogging());
    focus_logger_debug_log_to_file_stop();
    capture(1);
    int runs = 0;
    while (s.isLogging() && runs < 100) {
        s.addSample(FocusSample{10, values.data()});
        EXPECT_EQ(s.nextAction().position, 10);
        ++runs;
    }
    const std::string text = log();
    // Processed: 2 + 2 samples, received: 2 + 2, three runs each.
    EXPECT_EQ(runs, 8 * 3);
    EXPECT_TRUE(s.isLockedAndStopped());
    EXPECT_EQ(text.find("t: Processed FWD data:\nt:  10,      7, "), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("      7,      9, \nt: Processed BWD data:\n"), std::string::npos);
    EXPECT_NE(text.find("t: Received BWD data:\n"), std::string::npos);
}

TEST(DepthMapHistogram, PeaksAndSmoothing)
{
    using H = std::vector<unsigned>;
    const struct {
        H histogram;
        std::vector<unsigned> peaks;
    } cases[] = {
        {{}, {}}, {{4}, {0}}, {{3, 3, 3}, {}}, {{5, 1, 2, 2, 0}, {0, 2}}, {{1, 2}, {1}}, {{0, 9, 1, 9}, {1, 3}},
    };
    for (const auto& c : cases) {
        std::vector<unsigned> found;
        for (const Peak& p : findPeakIndices(c.histogram))
            found.push_back(p.index);
        EXPECT_EQ(found, c.peaks);
    }
    H h{0, 9, 1, 9};
    smoothAtPeaks(h);
    EXPECT_EQ(h, (H{0, 10, 1, 10}));
}

TEST(DepthMapOffset, ShortSweepsGiveTheFirstOffsetAndShiftsAreFound)
{
    FocusSearcherDepthMap s(gridConfig());
    EXPECT_EQ(s.findSampleOffsetForLeastDiff(std::vector<unsigned>(8, 3), std::vector<unsigned>(8, 9)), -4);
    std::vector<unsigned> f(30);
    std::vector<unsigned> b(30);
    for (int k = 0; k < 30; ++k) {
        f[k] = static_cast<unsigned>(1000 + 100 * std::exp(-(k - 15) * (k - 15) / 8.0));
        b[k] = static_cast<unsigned>(1000 + 100 * std::exp(-(k - 17) * (k - 17) / 8.0));
    }
    // global_fwd[j - i] against global_bwd[j + i]: a lag of 2 is i = 1.
    EXPECT_EQ(s.findSampleOffsetForLeastDiff(f, b), 1);
}

TEST(DepthMapRegistry, DepthMapIsRegistered)
{
    const FocusSearchAlgorithm* a = focusSearchAlgorithmGet("DEPTHMAP");
    ASSERT_NE(a, nullptr);
    FocusSearchConfiguration c = gridConfig();
    std::unique_ptr<FocusSearcher> s(a->create(&c));
    EXPECT_FALSE(s->isLocked());
    EXPECT_TRUE(s->inFocus());
}

} // namespace
