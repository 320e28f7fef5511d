#include "focus_korvane/focus_motors.h"

#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "board/lens_motors.h"
#include "focus_board.h"
#include "focus_korvane/FocuserKorvane.h"

namespace {

using FocusMotors = focustest::FocusBoardTest;

TEST_F(FocusMotors, NamesFollowTheLensNumbers)
{
    EXPECT_STREQ(focus_korvane_motor_name(0), "focus0");
    EXPECT_STREQ(focus_korvane_motor_name(3), "focus3");
    EXPECT_STREQ(focus_korvane_motor_name(4), "");
    EXPECT_STREQ(focus_korvane_motor_name(-1), "");
    EXPECT_EQ(focus_korvane_motor_move(4, 110, -1), -1);
}

TEST_F(FocusMotors, MovesStopAtTheFirstMissingMotor)
{
    for (int lens = 0; lens < 4; ++lens)
        place(lens, 120);
    board().lens_motors().remove("focus1");
    EXPECT_EQ(focus_korvane_motor_move_all_no_wait(110), -1);
    step_frames(1);
    EXPECT_EQ(motor(0), 110);
    EXPECT_EQ(motor(2), 120);
    EXPECT_EQ(motor(3), 120);
    EXPECT_EQ(focus_korvane_motor_move_all_tele(105, 1000), -1);

    int positions[4] = {-7, -7, -7, -7};
    EXPECT_LT(focus_korvane_motor_get_pos(positions), 0);
    EXPECT_EQ(positions[0], 110);
    EXPECT_EQ(positions[1], -7);
}

TEST_F(FocusMotors, WaitsReportArrivalOrTimeOut)
{
    place(2, 150);
    EXPECT_EQ(focus_korvane_motor_move(2, 110, 0), 62);
    EXPECT_EQ(focus_korvane_motor_move(2, 100, 1000), 0);
    EXPECT_EQ(motor(2), 100);
    EXPECT_EQ(focus_korvane_motor_move_all(130, 1000), 0);
    int positions[4] = {};
    ASSERT_EQ(focus_korvane_motor_get_pos(positions), 0);
    for (int p : positions)
        EXPECT_EQ(p, 130);
    int minimum[4] = {};
    int maximum[4] = {};
    ASSERT_EQ(focus_korvane_motor_get_ranges(minimum, maximum), 0);
    EXPECT_EQ(minimum[3], board::LensMotors::FOCUS_MIN);
    EXPECT_EQ(maximum[3], board::LensMotors::FOCUS_MAX);
}

} // namespace

namespace {

using SimulatedFocus = focustest::FocusBoardTest;

// The simulated board's focus statistics: they are what every focus test
// here stands on.
TEST_F(SimulatedFocus, ContrastPeaksWhereTheLensMatchesTheDepth)
{
    show(with_person(3.0, 1.0));
    // The mean focus value of the person's and of the wall's cells of
    // `sensor` at each lens position.
    auto curve = [&](int sensor, grid_section cells, int from, int to) {
        std::vector<uint32_t> values;
        for (int pos = from; pos <= to; ++pos) {
            place(sensor, pos);
            focusstat_sync();
            focusstat f[4];
            EXPECT_EQ(focusstat_get_average(&cells, f), 0);
            values.push_back(f[sensor].lores_value);
        }
        return values;
    };
    auto peak = [](const std::vector<uint32_t>& v, int from) {
        return from + static_cast<int>(std::max_element(v.begin(), v.end()) - v.begin());
    };
    const grid_section person{30, 20, 10, 10};
    const grid_section wall{0, 0, 10, 5};
    EXPECT_EQ(peak(curve(CENTER, person, 100, 127), 100), 103);
    EXPECT_EQ(peak(curve(CENTER, wall, 100, 127), 100), 114);
    // The wide lens's scale: nearer is still smaller.
    EXPECT_LT(peak(curve(WIDE, person, 150, 175), 150), peak(curve(WIDE, wall, 150, 175), 150));

    // Frame to frame the values vary by the noise, a few percent.
    place(CENTER, 103);
    std::vector<uint32_t> frames;
    for (int i = 0; i < 5; ++i) {
        step_frames(1);
        focusstat_sync();
        focusstat f[4];
        const grid_section cell{35, 25, 1, 1};
        ASSERT_EQ(focusstat_get_average(&cell, f), 0);
        frames.push_back(f[CENTER].lores_value);
    }
    const auto [low, high] = std::minmax_element(frames.begin(), frames.end());
    EXPECT_LT(*low, *high);
    EXPECT_GT(*low, *high * 0.95);
}

} // namespace
