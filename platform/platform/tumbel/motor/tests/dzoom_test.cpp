#include "motor/dzoom.h"

#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "eventlog/capture.h"
#include "fpga/fpgareg.h"
#include "irq/fpga_event.h"
#include "motor_fixture.h"

namespace {

enum Axis { ZOOM, PAN, TILT };

int position(Axis axis)
{
    switch (axis) {
    case ZOOM: return dzoom_get_currentpos();
    case PAN: return dpan_get_currentpos();
    default: return dtilt_get_currentpos();
    }
}

int move(Axis axis, int target, int speed)
{
    switch (axis) {
    case ZOOM: return dzoom_move_to_pos(target, speed);
    case PAN: return dpan_move_to_pos(target, speed);
    default: return dtilt_move_to_pos(target, speed);
    }
}

class Engines : public motortest::MotorBoard {
protected:
    uint32_t reg(unsigned offset) { return word(mempmap.cam0.ipp.dzoom, offset); }
    void zoom_to(int position)
    {
        dzoom_move_to_pos(position, DPTZ_MAXSPEED);
        frames(1);
        ASSERT_EQ(dzoom_get_currentpos(), position);
    }
};

// The block steps once a frame; below the top speed the step ramps up over
// four frames (a quarter, a half, three quarters, then the table's step).
TEST_F(Engines, PositionFollowsTheSpeedProfileFrameByFrame)
{
    struct Case {
        Axis axis;
        int zoom;
        int start;
        int target;
        int speed;
        int frames;
        int expected;
    };
    const Case cases[] = {
        {ZOOM, 32, 32, 1032, 0, 1, 57},    {ZOOM, 32, 32, 1032, 0, 4, 282},
        {ZOOM, 32, 32, 1032, 0, 11, 982},  {ZOOM, 32, 32, 1032, 0, 12, 1032},
        {ZOOM, 32, 32, 8160, 3, 2, 632},   {ZOOM, 32, 32, 8160, 3, 11, 7632},
        {ZOOM, 32, 32, 8160, 3, 12, 8160}, {ZOOM, 8160, 8160, 32, 4, 1, 32}, // the whole travel in one step
        {ZOOM, 8160, 8160, 32, 9, 1, 32},                                    // any higher speed is the top one
        {ZOOM, 32, 32, 9000, 4, 1, 8160},                                    // beyond the range: clamped
        {PAN, 8160, 0, 1000, 1, 2, 70},    {PAN, 8160, 0, 1000, 1, 4, 234},
        {PAN, 8160, 0, 3000, 1, 21, 1832}, // clamped to the half range 1909
        {PAN, 8160, 0, 3000, 1, 22, 1909}, {PAN, 8160, 1909, -1909, 4, 1, -1909},
        {TILT, 8160, 0, -500, 2, 3, -158}, {TILT, 8160, 0, -500, 2, 6, -476},
        {TILT, 8160, 0, -500, 2, 7, -500}, {TILT, 32, 0, 800, 2, 10, 0}, // no travel at the widest view
        {PAN, 32, 0, -800, 4, 10, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "axis " << c.axis << " to " << c.target << " at speed " << c.speed
                                        << " after " << c.frames << " frames");
        zoom_to(c.zoom);
        if (c.axis != ZOOM) {
            move(c.axis, c.start, DPTZ_MAXSPEED);
            frames(1);
            ASSERT_EQ(position(c.axis), c.start);
        }
        ASSERT_EQ(move(c.axis, c.target, c.speed), 0);
        frames(c.frames);
        EXPECT_EQ(position(c.axis), c.expected);
    }
}

TEST_F(Engines, EndOfMoveIsReportedOnce)
{
    zoom_to(8160);
    struct Case {
        Axis axis;
        void (*set_fd)(int);
        tumbel_sim::DzoomBlock::AxisId block_axis;
        int target;
    };
    for (const Case& c : {Case{ZOOM, dzoom_set_fd, tumbel_sim::DzoomBlock::ZOOM, 1000},
                          Case{PAN, dpan_set_fd, tumbel_sim::DzoomBlock::PAN, 700},
                          Case{TILT, dtilt_set_fd, tumbel_sim::DzoomBlock::TILT, -300}}) {
        int efd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        c.set_fd(efd);
        unsigned before = block().ends(c.block_axis);
        ASSERT_EQ(move(c.axis, c.target, 2), 0);
        frames(120);
        uint64_t count = 0;
        EXPECT_EQ(read(efd, &count, sizeof count), static_cast<ssize_t>(sizeof count));
        EXPECT_EQ(count, 1u) << c.axis;
        EXPECT_EQ(block().ends(c.block_axis), before + 1);
        c.set_fd(-1);
        close(efd);
    }
}

TEST_F(Engines, NativeRangesFollowTheZoom)
{
    zoom_to(8160);
    int min = 0;
    int max = 0;
    dpan_get_native_range(&min, &max);
    EXPECT_EQ(min, 3849 - 1909);
    EXPECT_EQ(max, 3849 + 1909);
    dtilt_get_native_range(&min, &max);
    EXPECT_EQ(min, 2169 - 1076);
    EXPECT_EQ(max, 2169 + 1076);

    zoom_to(32);
    dpan_get_native_range(&min, &max);
    EXPECT_EQ(min, 3849);
    EXPECT_EQ(max, 3849);
    dtilt_get_native_range(&min, &max);
    EXPECT_EQ(min, 2169);
    EXPECT_EQ(max, 2169);
    EXPECT_EQ(dpan_clamp_pan(500), 0);
    EXPECT_EQ(dtilt_clamp_tilt(-500), 0);
    dpan_move_to_dir(0, DPTZ_MAXSPEED); // directions use the native range
    EXPECT_EQ(reg(0x44), 3849u);
}

TEST_F(Engines, LimitsAndSpeedTablesRefuseOrClamp)
{
    zoom_to(8160);
    int min = 0;
    int max = 0;
    dpan_set_range(-5000, 5000);
    dpan_get_range(&min, &max);
    EXPECT_EQ(min, -1909); // stored as -1924 and 1924, narrowed by the zoom
    EXPECT_EQ(max, 1909);
    dpan_set_range(-100, 100);
    dpan_get_range(&min, &max);
    EXPECT_EQ(min, -100);
    EXPECT_EQ(max, 100);
    dpan_set_range(-DPAN_LIMIT, DPAN_LIMIT);

    EXPECT_EQ(dzoom_set_range(10, 100), -1);
    dzoom_get_range(&min, &max);
    EXPECT_EQ(min, 32);
    EXPECT_EQ(max, 8160);

    dzoom_set_delta_stride(5, 50);
    EXPECT_EQ(dzoom_get_delta_stride(7), 0);
    EXPECT_EQ(dzoom_get_delta_stride(-1), 0);
    EXPECT_EQ(dzoom_get_delta_stride(4), 8192);

    dzoom_set_speed(9);
    EXPECT_EQ(reg(0x2C), 8192u);
    EXPECT_EQ(reg(0x30), 0u);
    dzoom_set_speed(1);
    EXPECT_EQ(reg(0x2C), 200u);
    EXPECT_EQ(reg(0x30), 2u);

    dzoom_move_to_pos(1000, 0);
    EXPECT_EQ(dzoom_move_to_dir(2, 1), -1);
    EXPECT_EQ(reg(0x00) & 0x22u, 0u); // zoom and its interrupt stay off
    EXPECT_EQ(dpan_move_to_dir(-1, 1), -1);
    EXPECT_EQ(reg(0x00) & 0x44u, 0u);
}

TEST_F(Engines, WaitEndsWithTheMoveOnTheBoardClock)
{
    zoom_to(32);
    int64_t start = clock->now_ms;
    ASSERT_EQ(dzoom_move_to_pos(8160, 0), 0);
    EXPECT_EQ(dzoom_wait_completion(), 1);
    EXPECT_EQ(dzoom_get_currentpos(), 8160);
    // 83 frames of travel, noticed within a frame of the end.
    EXPECT_GE(clock->now_ms - start, 83 * 16);
    EXPECT_LE(clock->now_ms - start, 86 * 17);
    EXPECT_EQ(reg(0x00) & 0x2u, 0u);

    start = clock->now_ms;
    EXPECT_EQ(dzoom_wait_completion(), 0); // nothing in progress
    EXPECT_EQ(clock->now_ms - start, 17);
}

TEST_F(Engines, WaitGivesUpAfterThreeSecondsAndStopsTheAxis)
{
    zoom_to(8160);
    dpan_set_delta_pan(0, 1);
    ASSERT_EQ(dpan_move_to_pos(1900, 0), 0);
    int64_t start = clock->now_ms;
    EXPECT_EQ(dpan_wait_completion(), 1);
    EXPECT_GE(clock->now_ms - start, 3000);
    EXPECT_LT(clock->now_ms - start, 3100);
    int stopped_at = dpan_get_currentpos();
    EXPECT_GT(stopped_at, 100);
    EXPECT_LT(stopped_at, 300);
    frames(10);
    EXPECT_EQ(dpan_get_currentpos(), stopped_at);
    dpan_set_delta_pan(0, 47);
}

TEST_F(Engines, EnableAndVerifyShowsTheFullPictureCentred)
{
    zoom_to(8160);
    dpan_move_to_pos(800, DPTZ_MAXSPEED);
    dtilt_move_to_pos(-400, DPTZ_MAXSPEED);
    frames(1);
    EXPECT_EQ(dzoom_enable_and_verify(), 1);
    EXPECT_EQ(dzoom_get_currentpos(), 32);
    EXPECT_EQ(block().current(tumbel_sim::DzoomBlock::PAN), 3849);
    EXPECT_EQ(block().current(tumbel_sim::DzoomBlock::TILT), 2169);
    EXPECT_EQ(reg(0x00) & 0x1u, 1u); // output on
}

TEST_F(Engines, EnableAndVerifyReportsEveryFailedAttempt)
{
    block().set_output_broken(true);
    evlog::Capture log;
    EXPECT_EQ(dzoom_enable_and_verify(), -1);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 40u);
    EXPECT_EQ(lines[0], "dzoom_enable_and_verify: attempt no 0, active_width=0, active_height=0\n");
    EXPECT_EQ(lines[1], "dzoom_enable_and_verify: attempt no 0, vsync_count=0/0, hsync_count=0/0\n");
    EXPECT_EQ(lines[39], "dzoom_enable_and_verify: attempt no 19, vsync_count=0/0, hsync_count=0/0\n");
}

// Every exit forgets its subscription: later calls log instead of reaching
// freed memory, also once the dispatcher has ended.
TEST_F(Engines, ExitForgetsTheSubscription)
{
    fpga_event_exit();
    dzoom_exit();
    dpan_exit();
    dtilt_exit();
    EXPECT_EQ(dzoom_is_initialized(), 0);
    EXPECT_EQ(dzoom_get_fd(), -1);
    EXPECT_EQ(dpan_get_fd(), -1);
    EXPECT_EQ(dtilt_get_fd(), -1);
    evlog::Capture log;
    dzoom_set_fd(5);
    dpan_set_fd(5);
    dtilt_set_fd(5);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"ipp_dzoom: Error, no subscription\n", "dpan: Error, no subscription\n",
                                        "ipp_dtilt: Error, no subscription\n"}));
    dpan_exit(); // twice is harmless
}

} // namespace
