/*
 * Drives the white-balance state machine frame by frame against the fake back end and checks
 * state, table index and number of pipeline writes. Tests usually settle on a known index first,
 * note the write count, then change the measurement or an option and run more frames. The frame
 * counts rest on the limits the fake sets at start: 300 frames for small differences and 3 for
 * adjustment.
 */
#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include "fake_backend.h"
#include "wb/wb.h"

namespace {

using wbtest::fake;

class WbCore : public wbtest::WbTest {
protected:
    // Runs `frames` task steps measuring table entry `index`.
    void run(int index, int frames)
    {
        fake().measure_index(index);
        for (int i = 0; i < frames; ++i)
            ASSERT_EQ(wb_task(wb_), 0);
    }
    // Settles the adjustment on table entry `index`.
    void settle(int index)
    {
        // With this flag set, one step adopts the measurement at once instead of waiting or
        // walking towards it.
        wb_->update_needed = true;
        run(index, 1);
        ASSERT_EQ(wb_->state, WB_AUTO_IDLE);
        ASSERT_EQ(wb_->current_index, index);
    }
};

// Creation already writes once: manual index 12 maps to table entry 43, which is 3075 K. The first
// measured frame then jumps straight to entry 80.
TEST_F(WbCore, StartsWithTheManualRenderingThenAdoptsTheMeasurement)
{
    EXPECT_EQ(wb_->state, WB_AUTO_START);
    EXPECT_EQ(wb_->manual_index, 12);
    EXPECT_EQ(wb_->current_index, 43);
    EXPECT_EQ(wb_get_temperature(wb_), 3075);
    EXPECT_EQ(fake().updates, 1);
    run(80, 1);
    EXPECT_EQ(wb_->state, WB_AUTO_IDLE);
    EXPECT_EQ(wb_->current_index, 80);
    EXPECT_EQ(fake().last_written_index, 80);
}

TEST_F(WbCore, SmallDifferencesApplyAfterAFullRunAsTheirRoundedMean)
{
    settle(60);
    const int writes = fake().updates;
    // One frame short of the 300 needed, so neither the index nor the write count may move.
    run(63, 299);
    EXPECT_EQ(wb_->current_index, 60);
    EXPECT_EQ(fake().updates, writes);
    run(63, 1);
    EXPECT_EQ(wb_->current_index, 63);
    EXPECT_EQ(fake().updates, writes + 1);
    EXPECT_EQ(wb_->state, WB_AUTO_IDLE);

    // A step the other way starts the run again from nothing, not from one.
    run(65, 200);
    // From entry 63, 65 lies above and 62 below. The change of direction discards the 200 frames
    // gathered so far, and 299 more are still not enough.
    run(62, 1);
    run(65, 299);
    EXPECT_EQ(wb_->current_index, 63);
    run(65, 1);
    EXPECT_EQ(wb_->current_index, 65);
}

TEST_F(WbCore, LargeDifferencesAreWalkedOneEntryEveryFifthFrame)
{
    settle(60);
    const int writes = fake().updates;
    // The first frame with the large difference changes the state but writes nothing yet.
    run(70, 1);
    EXPECT_EQ(wb_->state, WB_AUTO_ADJUST);
    EXPECT_EQ(fake().updates, writes);
    std::vector<int> steps;
    // The frame limit ends the loop if the walk never arrives. From 60 to 70 there must be ten
    // moves.
    for (int frame = 1; wb_->state == WB_AUTO_ADJUST && frame < 200; ++frame) {
        const int before = wb_->current_index;
        run(70, 1);
        if (wb_->current_index != before)
            steps.push_back(frame);
    }
    EXPECT_EQ(wb_->current_index, 70);
    EXPECT_EQ(wb_->state, WB_AUTO_IDLE);
    ASSERT_EQ(steps.size(), 10u);
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_EQ(steps[i] - steps[i - 1], 5);
}

TEST_F(WbCore, ABlackLevelChangeRewritesTheCurrentRendering)
{
    settle(60);
    const int writes = fake().updates;
    fake().black_changed = true;
    // The measured 62 is a small difference and must wait; the one write comes from the black
    // level and repeats entry 60.
    run(62, 1);
    EXPECT_EQ(fake().updates, writes + 1);
    EXPECT_EQ(fake().last_written_index, 60);
    EXPECT_EQ(wb_->state, WB_AUTO_IDLE);
}

TEST_F(WbCore, ADarkSceneFailsTheStepAndKeepsTheRendering)
{
    settle(60);
    const int writes = fake().updates;
    // A level of 1 is below the threshold of 16, so the step fails before entry 90 can have any
    // effect.
    fake().level = 1;
    fake().measure_index(90);
    EXPECT_EQ(wb_task(wb_), -1);
    EXPECT_EQ(wb_->current_index, 60);
    EXPECT_EQ(wb_->state, WB_AUTO_IDLE);
    EXPECT_EQ(fake().updates, writes);
}

TEST_F(WbCore, SettersRefuseValuesOutOfRangeUnchanged)
{
    struct Case {
        const char* name;
        int (*set)(wb_state*, int);
        int value;
        int result;
    };
    const Case cases[] = {
        {"smart 4096", wb_set_smart, 4096, -1},
        {"smart -1", wb_set_smart, -1, -1},
        {"smart 4095", wb_set_smart, 4095, 0},
        {"whitepoint 0", wb_set_whitepoint, 0, 0},
        {"whitepoint 4000", wb_set_whitepoint, 4000, 0},
        {"whitepoint 7000", wb_set_whitepoint, 7000, 0},
        {"whitepoint 3999", wb_set_whitepoint, 3999, -1},
        {"whitepoint 7001", wb_set_whitepoint, 7001, -1},
        {"manual 16", wb_set_manual_index, 16, -1},
        {"manual -1", wb_set_manual_index, -1, -1},
        {"manual 15", wb_set_manual_index, 15, 0},
        {"zoom 5000", wb_set_zoom_limit, 5000, -1},
        {"zoom 8000", wb_set_zoom_limit, 8000, -1},
        {"mode 3", wb_set_mode, 3, -1},
        {"mode -1", wb_set_mode, -1, -1},
    };
    // The cases run in order on one record, so the getters below see the last accepted value:
    // 4095, 7000 and 15. A null record is refused even with a valid value.
    for (const Case& c : cases) {
        EXPECT_EQ(c.set(wb_, c.value), c.result) << c.name;
        EXPECT_EQ(c.set(nullptr, c.value), -1) << c.name;
    }
    EXPECT_EQ(wb_get_smart(wb_), 4095);
    EXPECT_EQ(wb_get_whitepoint(wb_), 7000);
    EXPECT_EQ(wb_get_manual_index(wb_), 15);
    EXPECT_EQ(wb_get_zoom_limit(wb_), 5500);
    EXPECT_EQ(wb_set_manual_tint(wb_, 0, 6), -1);
    EXPECT_EQ(wb_set_manual_tint(wb_, 4, 0), -1);
    EXPECT_EQ(wb_set_manual_tint(wb_, -1, 0), -1);
    EXPECT_EQ(wb_set_manual_tint(wb_, 3, -5), 0);
    EXPECT_EQ(wb_->sensors[3]->tint, -5);
}

// Manual index 0 is the warmest number in kelvin and 15 the lowest. The INT_MIN and INT_MAX cases
// must still land on the ends, although a plain int difference to a table temperature could
// overflow.
TEST_F(WbCore, TemperatureSelectsTheNearestManualIndex)
{
    struct Case {
        int kelvin;
        int manual;
    };
    const Case cases[] = {{6500, 1},  {6900, 0}, {2700, 15},    {3075, 12},
                          {10000, 0}, {0, 15},   {INT_MIN, 15}, {INT_MAX, 0}};
    for (const Case& c : cases) {
        ASSERT_EQ(wb_set_temperature(wb_, c.kelvin), 0) << c.kelvin;
        EXPECT_EQ(wb_get_manual_index(wb_), c.manual) << c.kelvin;
    }
}

TEST_F(WbCore, ManualModeRendersTheManualTemperature)
{
    ASSERT_EQ(wb_set_temperature(wb_, 5100), 0);
    ASSERT_EQ(wb_set_mode(wb_, WB_MODE_MANUAL), 0);
    // Measuring entry 100 must leave the rendering at the manual 5100 K; after the return to
    // automatic mode, one frame adopts it.
    run(100, 3);
    EXPECT_EQ(wb_->state, WB_MANUAL);
    EXPECT_EQ(wb_get_temperature(wb_), 5100);
    ASSERT_EQ(wb_set_mode(wb_, WB_MODE_AUTO), 0);
    EXPECT_EQ(wb_->state, WB_AUTO_START);
    run(100, 1);
    EXPECT_EQ(wb_->current_index, 100);
}

TEST_F(WbCore, BypassStoresOptionsWithoutAnUpdateAndASensorSwitchReadopts)
{
    settle(60);
    ASSERT_EQ(wb_bypass(wb_), 0);
    EXPECT_EQ(fake().bypasses, 1);
    EXPECT_EQ(wb_->state, WB_STOP);
    EXPECT_EQ(wb_->saved_state, WB_AUTO_IDLE);
    // Cleared by hand, so that a setter raising it during bypass would be noticed.
    wb_->update_needed = false;
    ASSERT_EQ(wb_set_smart(wb_, 0x81), 0);
    ASSERT_EQ(wb_set_manual_tint(wb_, 1, 2), 0);
    EXPECT_FALSE(wb_->update_needed);
    const int writes = fake().updates;
    run(70, 2);
    EXPECT_EQ(wb_->state, WB_STOP);
    EXPECT_EQ(fake().updates, writes);

    // The fake reports another sensor for pipeline 0, which raises update_needed. That one step
    // leaves the stopped state and adopts entry 70 with a single write, while the mode still reads
    // bypass.
    fake().selected_sensor[0] = 2;
    run(70, 1);
    EXPECT_EQ(wb_->state, WB_AUTO_IDLE);
    EXPECT_EQ(wb_get_mode(wb_), WB_MODE_BYPASS);
    EXPECT_EQ(wb_->current_index, 70);
    EXPECT_EQ(fake().updates, writes + 1);
}

// Resume goes back to the idle state held before the stop, not to a fresh automatic start.
TEST_F(WbCore, StopAndResumeReturnToThePreviousState)
{
    settle(60);
    ASSERT_EQ(wb_stop(wb_), 0);
    EXPECT_EQ(wb_->state, WB_STOP);
    ASSERT_EQ(wb_resume(wb_), 0);
    EXPECT_EQ(wb_->state, WB_AUTO_IDLE);
}

} // namespace
