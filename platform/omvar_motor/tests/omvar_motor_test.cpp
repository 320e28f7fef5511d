/*
 * Runs the motor library against a simulated board, whose motor operations the fixture installs
 * for each test. Moves take simulated time, so travel times and timeouts can be checked exactly
 * without real waiting. The last two tests use no fixture: one expects the process to die, the
 * other opens a plain file under a temporary system root.
 */
#include "devops/devops.h"
#include "omvar_motor/omvar_motor.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "board/lens_motors.h"
#include "boardtest/board_test.h"
#include "eventlog/eventlog.h"

namespace {

using board::LensMotors;

class MotorTest : public boardtest::BoardTest {
protected:
    void SetUp() override
    {
        // The base class goes first, as board() is used on the next line.
        BoardTest::SetUp();
        kv_devops_install(KV_DEVCLASS_LENS_MOTOR, board().lens_motors().ops());
    }
    void TearDown() override
    {
        // Takes the operations out before the base class tears down, so that none are left
        // installed for a later test.
        kv_devops_install(KV_DEVCLASS_LENS_MOTOR, nullptr);
        BoardTest::TearDown();
    }
    board::SimTime now() { return board().now(); }
};

TEST_F(MotorTest, MoveEndsAtTheTargetAfterItsTravelTime)
{
    int fd = omvar_motor_open("iris2");
    ASSERT_GE(fd, 0) << std::strerror(errno);
    int32_t min = -1, max = -1;
    ASSERT_EQ(omvar_motor_get_range(fd, &min, &max), 0);
    EXPECT_EQ(min, LensMotors::IRIS_MIN);
    EXPECT_EQ(max, LensMotors::IRIS_MAX);

    const auto start = now();
    ASSERT_EQ(omvar_motor_goto_pos(fd, max), 0);
    EXPECT_TRUE(board().lens_motors().moving("iris2"));
    EXPECT_EQ(omvar_motor_wait(fd, 3000), 0);
    // 800 units at 2000 units/s: 400 ms of simulated time, none of real time.
    EXPECT_NEAR(std::chrono::duration<double>(now() - start).count(), 0.4, 0.002);
    int32_t pos = -1;
    ASSERT_EQ(omvar_motor_get_pos(fd, &pos), 0);
    EXPECT_EQ(pos, max);
    // Closing has to reach the simulated driver, whose count of open descriptors must be back at
    // 0.
    EXPECT_EQ(omvar_motor_close(fd), 0);
    EXPECT_EQ(board().lens_motors().open_descriptors(), 0u);
}

// A target out of range is no error: the request succeeds and the motor stops at the nearer limit.
TEST_F(MotorTest, TargetsBeyondTheLimitsStopAtThem)
{
    struct Case {
        const char* name;
        int32_t target;
        int32_t expected;
    };
    for (const Case& c : {Case{"focus0", 99999, LensMotors::FOCUS_MAX}, Case{"focus3", -50, LensMotors::FOCUS_MIN},
                          Case{"iris1", 1 << 30, LensMotors::IRIS_MAX}}) {
        int fd = omvar_motor_open(c.name);
        ASSERT_GE(fd, 0) << c.name;
        ASSERT_EQ(omvar_motor_goto_pos(fd, c.target), 0);
        EXPECT_EQ(omvar_motor_wait(fd, 5000), 0) << c.name;
        int32_t pos = 0;
        omvar_motor_get_pos(fd, &pos);
        EXPECT_EQ(pos, c.expected) << c.name;
        omvar_motor_close(fd);
    }
}

TEST_F(MotorTest, AMotorThatNeverEndsItsMoveTimesOutAfterExactlyTheWait)
{
    // A stuck motor never ends its move and also reports itself as not operative.
    board().lens_motors().stick("focus1");
    int fd = omvar_motor_open("focus1");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(is_omvar_motor_operative(fd), 0);
    omvar_motor_goto_pos(fd, 10);
    const auto start = now();
    // The timeout is the positive return value ETIME, not -1 with errno.
    EXPECT_EQ(omvar_motor_wait(fd, 1500), ETIME);
    EXPECT_EQ(now() - start, std::chrono::milliseconds(1500));
    omvar_motor_close(fd);
}

TEST_F(MotorTest, OperativeStatusAndForce)
{
    int fd = omvar_motor_open("focus2");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(is_omvar_motor_operative(fd), 1);
    EXPECT_EQ(omvar_motor_set_force(fd, 42), 0);
    int32_t force = 0;
    EXPECT_EQ(omvar_motor_get_force(fd, &force), 0);
    EXPECT_EQ(force, 42);
    omvar_motor_close(fd);
}

// 12345 is not an open descriptor. The values 7 and 8 must survive, and the status query answers 0
// rather than -1.
TEST_F(MotorTest, FailedRequestsLeaveTheCallersValuesAlone)
{
    int32_t min = 7, max = 8;
    errno = 0;
    EXPECT_EQ(omvar_motor_get_range(12345, &min, &max), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(min, 7);
    EXPECT_EQ(max, 8);
    EXPECT_EQ(is_omvar_motor_operative(12345), 0);
    EXPECT_EQ(omvar_motor_wait(12345, 10), -1);
}

TEST_F(MotorTest, DriverTextsAreCutAndTerminated)
{
    int fd = omvar_motor_open("focus0");
    ASSERT_GE(fd, 0);
    // The simulated driver fills all 64 bytes with no terminator.
    char text[80];
    // Filled with x so that a missing terminator shows up as extra characters in the string
    // compared below.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(omvar_motor_calibrate(fd, text, 10), 0);
    EXPECT_EQ(std::string(text), std::string(9, 'c'));

    std::memset(text, 'x', sizeof text);
    int32_t a = 0, b = 0, c = 0;
    EXPECT_EQ(omvar_motor_goto_pi(fd, &a, &b, &c, text, sizeof text), 0);
    // With room for 80, the copy ends at the 64 bytes of the reply, although no terminator stops
    // it there.
    EXPECT_EQ(std::string(text), std::string(64, 'p'));
    // The simulated reply carries 11 first and 22 second; the library hands them out swapped.
    EXPECT_EQ(a, 22);
    EXPECT_EQ(b, 11);
    EXPECT_EQ(c, 33);
    omvar_motor_close(fd);
}

TEST_F(MotorTest, OnlyPlainDeviceNamesAreOpened)
{
    // Each name breaks the rule in its own way: empty, dots and a slash, a trailing slash, a
    // capital, a space, a hyphen.
    for (const char* name : {"", "../mem", "iris0/", "Iris0", "iris 0", "focus-1"}) {
        errno = 0;
        EXPECT_EQ(omvar_motor_open(name), -1) << name;
        EXPECT_EQ(errno, EINVAL) << name;
    }
    // iris3 is a valid name, so it passes the check and the error comes from opening the missing
    // device.
    board().lens_motors().remove("iris3");
    errno = 0;
    EXPECT_EQ(omvar_motor_open("iris3"), -1);
    EXPECT_EQ(errno, ENOENT);
}

// The 26 letters and 6 digits make 32 characters, one more than the longest name accepted.
TEST(MotorNames, ANameOf32CharactersIsFatal)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    EXPECT_DEATH(omvar_motor_open("abcdefghijklmnopqrstuvwxyz012345"), "strnlen");
}

TEST(MotorSystemCalls, OpensTheDeviceUnderTheSystemRoot)
{
    // With no board operations installed, the library's calls reach real files, here below a
    // temporary root.
    testsupport::TempSysroot root;
    root.write("/dev/focus0", "");
    int fd = omvar_motor_open("focus0");
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // A plain file is not a motor: the request fails and says so.
    int32_t pos = 0;
    EXPECT_EQ(omvar_motor_get_pos(fd, &pos), -1);
    EXPECT_EQ(errno, ENOTTY);
    EXPECT_EQ(omvar_motor_close(fd), 0);
}

} // namespace
