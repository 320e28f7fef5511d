#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aaa-stats/aaa_stats.h"
#include "focus_board.h"
#include "focus_korvane/FocusOffsetCalculator.h"
#include "focus_korvane/FocusSweepStep.h"
#include "focus_korvane/focus_korvane.h"
#include "focus_korvane/focus_offset.h"

namespace {

constexpr int RIGHT_LENS = 1;
constexpr int LEFT_LENS = 3;

class FocusCalibration : public focustest::FocusBoardTest {
protected:
    void SetUp() override
    {
        FocusBoardTest::SetUp();
        // A room with people at two depths, seen by every lens.
        scene::Scene s = with_person(3.0, 1.5);
        scene::Region near = scene::patch(5, 5, 20, 12, 1.0);
        near.surface.depth = 1.1;
        s.regions.push_back(near);
        show(s);
        place(0, 160);
        for (int lens = 1; lens <= 3; ++lens)
            place(lens, 110);
    }
    void TearDown() override
    {
        focus_korvane_stop();
        FocusBoardTest::TearDown();
    }
    // Runs a calibration as the application does, a step a frame; the
    // number of steps. `during` runs before each step.
    int calibrate(ExposureState state = {true, 20, 6.0f}, const std::function<void(int)>& during = nullptr)
    {
        FocusOffsetCalculator* c = FocusOffsetCalculator::getInstance();
        EXPECT_TRUE(c->start(state));
        int steps = 0;
        for (; !c->isDone() && steps < 200; ++steps) {
            step_frames(1);
            if (during)
                during(steps);
            c->step();
        }
        EXPECT_TRUE(c->isDone());
        return steps;
    }
    void expectMotorsAtStart()
    {
        EXPECT_EQ(motor(0), 160);
        for (int lens = 1; lens <= 3; ++lens)
            EXPECT_EQ(motor(lens), 110) << lens;
    }
};

TEST_F(FocusCalibration, RecoversTheOffsetsBetweenTheLenses)
{
    const struct {
        double left;
        double right;
    } cases[] = {{3.0, -2.0}, {0.0, 0.0}, {-4.0, 5.0}};
    for (const auto& c : cases) {
        board().statistics().set_focus_offset(LEFT_LENS, c.left);
        board().statistics().set_focus_offset(RIGHT_LENS, c.right);
        EXPECT_EQ(calibrate(), 71);
        FocusOffsetCalculator* calc = FocusOffsetCalculator::getInstance();
        ASSERT_FALSE(calc->failed());
        const FocusOffsetEntry r = calc->result();
        EXPECT_NEAR(r.CL, c.left, 0.5) << c.left;
        EXPECT_NEAR(r.CR, c.right, 0.5) << c.right;
        EXPECT_LT(r.quality, 0.2f);
        EXPECT_EQ(r.light, "Good");
        EXPECT_EQ(r.iris, 20);
        expectMotorsAtStart();
        // The focuser did not run before, so it stays stopped.
        EXPECT_EQ(focus_korvane_is_started(), 0);
    }
    // Stored through the offsets file, the focuser gets them back.
    focus_offset_analyzer_add_offset(FocusOffsetCalculator::getInstance()->result());
    const auto [CL, CR] = focus_offset_analyzer_get_offset();
    EXPECT_EQ(CL, -4.0f);
    EXPECT_EQ(CR, 5.0f);
}

TEST_F(FocusCalibration, ARunningFocuserIsStoppedAndStartedAgain)
{
    focus_korvane_start();
    FocusOffsetCalculator* c = FocusOffsetCalculator::getInstance();
    ASSERT_TRUE(c->start({false, 30, 1.0f}));
    EXPECT_EQ(focus_korvane_is_started(), 0);
    EXPECT_FALSE(c->isDone());
    EXPECT_FALSE(c->start({true, 0, 0.0f})); // a calibration runs already
    while (!c->isDone()) {
        step_frames(1);
        c->step();
    }
    EXPECT_EQ(focus_korvane_is_started(), 1);
    EXPECT_EQ(c->result().light, "Bad"); // the first start's state
    EXPECT_EQ(c->result().iris, 30);
}

TEST_F(FocusCalibration, AFailingMotorLeavesTheStoredOffsetsAsTheyWere)
{
    focus_offset_analyzer_add_offset(FocusOffsetEntry{1.0f, -1.0f, 20, 6.0f, 0.01f, "Good", "2026-01-01 00:00:00"});
    const std::string stored = boardtest::shared_sysroot().read("/config/sysconfig/focusoffset");
    calibrate();
    const FocusOffsetEntry before = FocusOffsetCalculator::getInstance()->result();

    const struct {
        const char* what;
        int when; // the step before which the motor goes
    } faults[] = {
        {"a tele motor lost half way", 40},
        {"a tele motor missing from the start", -1},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.what);
        if (f.when < 0)
            board().lens_motors().remove("focus3");
        calibrate({true, 20, 6.0f}, [&](int step) {
            if (step == f.when)
                board().lens_motors().remove("focus3");
        });
        FocusOffsetCalculator* c = FocusOffsetCalculator::getInstance();
        EXPECT_TRUE(c->failed());
        EXPECT_EQ(c->result().time, before.time);
        EXPECT_EQ(c->result().CL, before.CL);
        // The owner stores only what succeeded.
        if (!c->failed())
            focus_offset_analyzer_add_offset(c->result());
        EXPECT_EQ(boardtest::shared_sysroot().read("/config/sysconfig/focusoffset"), stored);
        EXPECT_EQ(motor(0), 160);
        EXPECT_EQ(motor(1), 110);
    }
}

TEST_F(FocusCalibration, AForwardSweepKeepsOneSnapshotAPositionAndLeavesTheWideLens)
{
    FocusSweepStep sweep(SweepConfig{SweepDirection::Far, 0, 1, 93, 127});
    std::vector<int> read;
    while (!sweep.isDone()) {
        step_frames(1);
        EXPECT_EQ(motor(0), 160);
        read.push_back(motor(2));
        sweep.step();
    }
    ASSERT_EQ(read.size(), 36u);
    for (int k = 0; k < 35; ++k)
        EXPECT_EQ(read[static_cast<size_t>(k)], 93 + k);
    EXPECT_FALSE(sweep.failed());
    std::vector<std::unique_ptr<focusstat[]>>* data = nullptr;
    sweep.getSweepData(&data);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->size(), 35u);
    EXPECT_EQ(sweep.step(), FocusSweepStep::DONE);
    expectMotorsAtStart();
}

TEST(FocusSweepRange, DirectionsAndBounds)
{
    using A = std::array<int, 4>;
    EXPECT_TRUE(is_same_sweep_direction_for_all_motors(A{93, 95, 93, 100}, A{127, 120, 127, 127}));
    EXPECT_FALSE(is_same_sweep_direction_for_all_motors(A{93, 95, 127, 100}, A{127, 120, 127, 127}));
    int first = 0;
    int last = 0;
    sweep_range(first, last, A{95, 93, 99, 100}, A{120, 127, 110, 126});
    EXPECT_EQ(first, 93);
    EXPECT_EQ(last, 127);
    sweep_range(first, last, A{127, 120, 125, 126}, A{93, 95, 99, 100});
    EXPECT_EQ(first, 127);
    EXPECT_EQ(last, 93);
}

TEST(FocusOffsetMatch, CrossCorrelationFindsTheShiftBetweenHistograms)
{
    std::vector<unsigned> a(35, 0);
    std::vector<unsigned> b(35, 0);
    a[10] = 40;
    b[12] = 40;
    EXPECT_NEAR(FocusOffsetCalculator::findOffsetByMaxCrossCorrelation(a, b).first, 2.0f, 1e-4);
    EXPECT_NEAR(FocusOffsetCalculator::findOffsetByMaxCrossCorrelation(b, a).first, -2.0f, 1e-4);
    const std::vector<unsigned> empty(35, 0);
    EXPECT_EQ(FocusOffsetCalculator::findOffsetByMaxCrossCorrelation(empty, empty),
              (std::pair<float, float>{0.0f, 0.0f}));
}

TEST(FocusOffsetMatch, AbsDiffScoresAgreeingCurvesNearZero)
{
    std::vector<int> f(35);
    for (int k = 0; k < 35; ++k)
        f[k] = 1000 + 50 * k;
    EXPECT_NEAR(FocusOffsetCalculator::findOffsetByLeastSumOfAbsDiff(f, f).second, 0.0f, 1e-6);
    const std::vector<int> zeros(35, 0);
    EXPECT_EQ(FocusOffsetCalculator::findOffsetByLeastSumOfAbsDiff(zeros, f).second, 1.0f);
}

} // namespace
