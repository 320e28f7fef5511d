#include "motor/dptz_motor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "eventlog/capture.h"
#include "fpga/fpgareg.h"
#include "motor/dzoom.h"
#include "motor/motor.h"
#include "motor_fixture.h"

namespace {

class DigitalMotors : public motortest::MotorBoard {
protected:
    void SetUp() override
    {
        MotorBoard::SetUp();
        for (int id : {DIGZOOM, DIGPAN, DIGTILT})
            ASSERT_EQ(dptz_motor_open(motor_device_get(id)), 0);
        dzoom_move_to_pos(DZOOM_MAXPOS, DPTZ_MAXSPEED); // room for pan and tilt
        frames(1);
    }
    uint32_t reg(unsigned offset) { return word(mempmap.cam0.ipp.dzoom, offset); }
    int fd(int id) { return motor_device_get(id)->fd; }
};

TEST_F(DigitalMotors, WaitWithoutMoveReturnsAtOnce)
{
    int64_t start = clock->now_ms;
    EXPECT_EQ(motor_wait_completion(DIGTILT), 0);
    EXPECT_EQ(clock->now_ms, start);
}

// The block takes a move at its next frame; from then on the wait runs
// until the dispatcher signals the motor's eventfd.
TEST_F(DigitalMotors, MoveEndsThroughTheMotorsEventfd)
{
    struct Case {
        int id;
        int target;
    };
    for (const Case& c : {Case{DIGPAN, 600}, Case{DIGTILT, -700}, Case{DIGZOOM, 3000}}) {
        uint64_t stale = 1;
        ASSERT_EQ(write(fd(c.id), &stale, sizeof stale), static_cast<ssize_t>(sizeof stale));
        ASSERT_EQ(motor_move_to_pos(c.id, c.target, 1), 0);
        frames(1);
        EXPECT_EQ(motor_is_moving(c.id), 1);
        EXPECT_EQ(motor_wait_completion(c.id), 0) << c.id;
        EXPECT_EQ(motor_get_currentpos(c.id), c.target) << c.id;
        uint64_t left = 0;
        EXPECT_EQ(read(fd(c.id), &left, sizeof left), -1); // the end was taken
        EXPECT_EQ(errno, EAGAIN);
    }
    EXPECT_EQ(dpan_get_fd(), fd(DIGPAN));
}

TEST_F(DigitalMotors, MoveThatDoesNotEndInFiveSecondsFails)
{
    ASSERT_EQ(motor_set_speed_profile(DIGPAN, 0, 1, 0), 0);
    ASSERT_EQ(motor_move_to_pos(DIGPAN, 1900, 0), 0);
    frames(1);
    unsigned before = 0;
    motor_error_is_error(&before);
    int64_t start = clock->now_ms;
    evlog::Capture log;
    EXPECT_EQ(motor_wait_completion(DIGPAN), -1);
    EXPECT_GE(clock->now_ms - start, 5000);
    EXPECT_LT(clock->now_ms - start, 5100);
    auto lines = log.lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "motor digpan: failed to stop in 5000 milliseconds");
    EXPECT_TRUE(log.contains("motor digpan: fatal error in motor_wait_completion (-1)\n"));
    EXPECT_TRUE(log.contains("Fail on software motor digital-pan\n"));
    EXPECT_EQ(motor_is_moving(DIGPAN), 1); // the engine keeps moving
    unsigned mask = 0;
    motor_error_is_error(&mask);
    EXPECT_EQ(mask, before); // digital motors set no bit
    motor_set_speed_profile(DIGPAN, 0, 47, 0);
}

TEST_F(DigitalMotors, SpeedProfileIsTheEngineStep)
{
    EXPECT_EQ(motor_set_speed_profile(DIGPAN, 2, 150, 77), 0);
    int a = -1;
    int b = -1;
    EXPECT_EQ(motor_get_speed_profile(DIGPAN, 2, &a, &b), 0);
    EXPECT_EQ(a, 150);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(dpan_get_delta_pan(2), 150);
    motor_set_speed_profile(DIGPAN, 2, 188, 0);
    uint8_t max = motor_get_maxspeed(DIGTILT);
    EXPECT_EQ(max, 4);
}

TEST_F(DigitalMotors, CalibrationCentresPanAndTiltAndWidensZoom)
{
    dpan_set_range(-1000, 999);
    motor_move_to_pos(DIGPAN, 500, DPTZ_MAXSPEED);
    frames(1);
    char text[8];
    memset(text, 'x', sizeof text);
    EXPECT_EQ(motor_calibrate(DIGPAN, text, sizeof text), 0);
    EXPECT_EQ(std::string(text, sizeof text), std::string(sizeof text, '\0'));
    frames(1);
    EXPECT_EQ(motor_get_currentpos(DIGPAN), 0); // (-1000 + 999) / 2 rounds toward zero
    dpan_set_range(-DPAN_LIMIT, DPAN_LIMIT);

    EXPECT_EQ(motor_calibrate(DIGZOOM, nullptr, 0), 0);
    frames(1);
    EXPECT_EQ(motor_get_currentpos(DIGZOOM), DZOOM_MINPOS);
    EXPECT_EQ(motor_get_initpos(DIGZOOM), DZOOM_MINPOS);
}

TEST_F(DigitalMotors, CalibrationOfAnEngineNotInitialisedOnlyClearsTheText)
{
    dtilt_exit();
    uint32_t target = reg(0x5C);
    char text[6] = "tilt";
    EXPECT_EQ(motor_calibrate(DIGTILT, text, sizeof text), 0);
    EXPECT_EQ(std::string(text, sizeof text), std::string(sizeof text, '\0'));
    EXPECT_EQ(reg(0x5C), target);
}

// A closed motor's descriptor number may be handed out again: the engine
// must stop signalling it.
TEST_F(DigitalMotors, ClosingTakesTheEventfdBackFromTheEngine)
{
    motor_move_to_pos(DIGTILT, 100, 2);
    EXPECT_EQ(dtilt_get_fd(), fd(DIGTILT));
    EXPECT_EQ(dptz_motor_close(motor_device_get(DIGTILT)), 0);
    EXPECT_EQ(dtilt_get_fd(), -1);
    EXPECT_EQ(motor_device_get(DIGTILT)->fd, -1);
    evlog::Capture log;
    EXPECT_EQ(motor_wait_completion(DIGTILT), -1);
    EXPECT_TRUE(log.contains("motor digtilt: fatal error in motor_wait_completion (-1)\n"));
}

TEST_F(DigitalMotors, OperationsTheAdaptersLack)
{
    int min = 7;
    int max = 7;
    EXPECT_EQ(motor_flip(DIGZOOM, 1), -1);
    EXPECT_EQ(motor_get_outer_range(DIGPAN, &min, &max), -1);
    EXPECT_EQ(min, 0);
    EXPECT_EQ(max, 0);
    EXPECT_EQ(motor_get_force(DIGTILT), 0);
    EXPECT_EQ(motor_get_extenc_corr(DIGPAN, 0, &min), -1);
    EXPECT_EQ(motor_is_calibrated(DIGPAN), 1);
    EXPECT_EQ(motor_power_on(DIGPAN), 0);
    EXPECT_EQ(motor_stop(DIGZOOM), 0);
    // Register access reaches the dzoom block for every digital motor.
    EXPECT_EQ(motor_write_reg(DIGTILT, 0x40, 3), 0);
    int value = 0;
    EXPECT_EQ(motor_read_reg(DIGPAN, 0x40, &value), 0);
    EXPECT_EQ(value, 3);
}

} // namespace
