#include "focus_korvane/focus_motors.h"

#include <gtest/gtest.h>

#include "board/lens_motors.h"
#include "focus_board.h"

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
