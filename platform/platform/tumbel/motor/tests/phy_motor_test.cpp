#include "motor/phy_motor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "eventlog/capture.h"
#include "motor/motor.h"
#include "motor_fixture.h"
#include "testsupport/special_files.h"

namespace {

class PhysicalMotor : public motortest::MotorBoard {
protected:
    motor_device* open(int id)
    {
        motor_device* dev = motor_device_get(id);
        EXPECT_EQ(phy_motor_open(dev), 0);
        EXPECT_EQ(dev->ops->power_on(dev), 0);
        return dev;
    }
    std::string attribute(const std::string& name, const std::string& file)
    {
        return "/sys/class/motor/" + name + "/" + file;
    }
};

TEST_F(PhysicalMotor, MovesAreLimitedToRangeAndMaximumSpeed)
{
    motor_device* pan = open(PAN);
    struct Case {
        int position;
        int speed;
        int target;
    };
    // The simulated driver refuses a speed above its maximum: success shows
    // the speed was limited.
    for (const Case& c : {Case{99999, 99, 17000}, Case{-99999, -1, -17000}, Case{1234, 3, 1234}}) {
        EXPECT_EQ(pan->ops->move_to_pos(pan, c.position, c.speed), 0) << c.position;
        EXPECT_EQ(motors().target("pan"), c.target);
    }
    EXPECT_EQ(pan->ops->move_to_dir(pan, MOTOR_DIRECTION_FORWARD, 200), 0);
    EXPECT_EQ(motors().target("pan"), 17000);
    EXPECT_EQ(phy_motor_wait_completion(pan), 0);
    EXPECT_EQ(motors().position("pan"), 17000);
}

// Kept as the drivers have it: without a range every target becomes 0.
TEST_F(PhysicalMotor, FailedRangeReadMovesToZero)
{
    motor_device* zoom = open(ZOOM);
    zoom->ops->move_to_pos(zoom, 3000, 5);
    EXPECT_EQ(phy_motor_wait_completion(zoom), 0);
    motors().refuse("zoom", tumbel_sim::MotorClass::GET_RANGE);
    EXPECT_EQ(zoom->ops->move_to_pos(zoom, 5000, 5), 0);
    EXPECT_EQ(motors().target("zoom"), 0);
    int min = 7;
    EXPECT_EQ(zoom->ops->get_range(zoom, &min, &min), -1);
    EXPECT_EQ(min, 7); // outputs untouched
}

TEST_F(PhysicalMotor, FlipSendsTheToggleOnlyWhenNeeded)
{
    motor_device* zoom = open(ZOOM);
    tumbeltest::sysroot().write(attribute("zoom", "flipdir"), "1\n");
    EXPECT_EQ(zoom->ops->flip(zoom, 1), 0);
    EXPECT_EQ(tumbeltest::sysroot().read(attribute("zoom", "flipdir")), "1\n");
    EXPECT_EQ(zoom->ops->flip(zoom, 0), 0);
    EXPECT_EQ(tumbeltest::sysroot().read(attribute("zoom", "flipdir")), "0\n");
}

TEST_F(PhysicalMotor, AttributesAreNumbersWithBasePrefixes)
{
    struct Case {
        const char* content;
        int value;
        const char* line;
    };
    const Case cases[] = {
        {"0x10\n", 16, nullptr},
        {"010\n", 8, nullptr},
        {"-12\n", -12, nullptr},
        {"", -1, "motor: read of /sys/class/motor/focus/initpos failed\n"},
        {"abc\n", -1, "motor: invalid number read from /sys/class/motor/focus/initpos\n"},
        {"1234567890123456\n", -1, "motor: read of /sys/class/motor/focus/initpos failed\n"},
    };
    for (const Case& c : cases) {
        tumbeltest::sysroot().write(attribute("focus", "initpos"), c.content);
        evlog::Capture log;
        EXPECT_EQ(phy_motor_get_property("focus", "initpos"), c.value) << c.content;
        EXPECT_EQ(log.text(), c.line ? c.line : "") << c.content;
    }
    // On a board the attribute is a sysfs file, which reports 4096 bytes and
    // is made up as it is read: a real one of this machine stands in.
    {
        const testsupport::RealAttributeLink real(tumbeltest::sysroot(), attribute("focus", "initpos"));
        evlog::Capture log;
        EXPECT_EQ(phy_motor_get_property("focus", "initpos"), std::stoi(real.value()));
        EXPECT_EQ(log.text(), "");
    }
    EXPECT_EQ(phy_motor_set_property("focus", "stop_delta", 42), 0);
    EXPECT_EQ(tumbeltest::sysroot().read(attribute("focus", "stop_delta")), "42\n");

    evlog::Capture log;
    EXPECT_EQ(phy_motor_get_property("a_motor_name_long_enough_to_overflow_the_path", "initpos"), -1);
    EXPECT_EQ(log.text(), "motor: failed motor path too short (64, requre 70)\n");
}

TEST_F(PhysicalMotor, OperationsOnAClosedMotorFailWithLimitedLines)
{
    motor_device* iris = motor_device_get(IRIS);
    evlog::Capture log;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(iris->ops->stop(iris), -1);
    EXPECT_LE(log.lines().size(), 10u);
    for (const std::string& line : log.lines())
        EXPECT_EQ(line, "motor: motor iris not open\n");
}

// The drive answers four ints, one data byte in the low byte of each.
TEST_F(PhysicalMotor, ParameterBytesAndExternalEncoderHalves)
{
    motor_device* pan = open(PAN);
    motors().set_serial("pan", 0x11223344);
    uint8_t data[4] = {};
    EXPECT_EQ(pan->ops->get_param(pan, MOTOR_PARAM_SERIAL, data), 0);
    EXPECT_EQ(data[0], 0x44);
    EXPECT_EQ(data[3], 0x11);

    EXPECT_EQ(pan->ops->set_extenc_corr(pan, 5, 0x12345678u), 0);
    EXPECT_EQ(motors().reg("pan", 82), 5);
    EXPECT_EQ(motors().reg("pan", 84), 0x5678);
    EXPECT_EQ(motors().reg("pan", 86), 0x1234);
    int value = 0;
    EXPECT_EQ(pan->ops->get_extenc_corr(pan, 5, &value), 0);
    EXPECT_EQ(value, 0x12345678);

    motor_device* tilt = open(TILT);
    EXPECT_EQ(tilt->ops->get_extenc_corr(tilt, 1, &value), -1);
    EXPECT_EQ(motors().reg("tilt", 82), 0);
    // A failed register access is a failure, not 0.
    phy_motor_close(pan);
    EXPECT_EQ(phy_motor_funcs_pan_tilt.get_extenc_corr(pan, 5, &value), -1);
    EXPECT_EQ(phy_motor_funcs_pan_tilt.set_extenc_corr(pan, 5, 1), -1);
}

// The kernel's info text fills its 64 bytes with no end; the copy stops
// there and says when the caller's buffer was too small.
TEST_F(PhysicalMotor, InfoTextIsBoundedToTheKernelReply)
{
    motor_device* focus = open(FOCUS);
    char text[128];
    memset(text, 'x', sizeof text);
    evlog::Capture log;
    EXPECT_EQ(focus->ops->calibrate(focus, text, sizeof text), 0);
    EXPECT_EQ(strlen(text), 64u);
    EXPECT_EQ(std::string(text, 23), "focus: calibrated at 0.");
    EXPECT_EQ(log.text(), "");

    char small[16];
    EXPECT_EQ(focus->ops->calibrate(focus, small, sizeof small), 0);
    EXPECT_EQ(std::string(small), "focus: calibrat");
    EXPECT_EQ(log.text(), "motor focus: info buffer overflow error (16, expected 64)\n");

    int first = 0;
    int second = 0;
    EXPECT_EQ(focus->ops->test_goto_pi(focus, &first, &second, text, sizeof text), 0);
    EXPECT_EQ(std::string(text, 31), "focus: photo interrupter found.");
}

TEST_F(PhysicalMotor, WaitEndsInErrorWithTheMotorsName)
{
    struct Case {
        int id;
        const char* name;
        int target;
        const char* fault;
        int result;
        const char* line;
    };
    const Case cases[] = {
        // The kernel gives the move up at its timeout.
        {TILT, "tilt", 8000, "stuck", -1, "motor tilt: poll error (revents: 0x9)\n"},
        // Nothing at all comes back: the wait itself is bounded.
        {FOCUS, "focus", 2500, "wedged", -1, "motor focus: Unexpected timeout\n"},
        // Its attributes went with it: the wait falls back to the longest bound.
        {IRIS, "iris", 700, "removed", -3,
         "motor: failed to open /sys/class/motor/iris/timeout\nmotor iris: poll error (revents: 0x10)\n"},
    };
    for (const Case& c : cases) {
        motor_device* dev = open(c.id);
        ASSERT_EQ(dev->ops->move_to_pos(dev, c.target, 2), 0);
        std::string fault = c.fault;
        if (fault == "stuck")
            motors().stick(c.name);
        else if (fault == "wedged")
            motors().wedge(c.name);
        else
            motors().remove(c.name);
        auto start = board().now();
        evlog::Capture log;
        EXPECT_EQ(phy_motor_wait_completion(dev), c.result) << c.fault;
        EXPECT_EQ(log.text(), c.line);
        // The kernel's 5 s, plus a second of grace for a silent one.
        EXPECT_LE(board().now() - start, std::chrono::milliseconds(6000)) << c.fault;
    }
}

TEST_F(PhysicalMotor, EventsOfASubscribedMotor)
{
    motor_device* pan = open(PAN);
    EXPECT_EQ(pan->ops->subscribe_event(pan), 0);
    pan->ops->move_to_pos(pan, 500, 7);
    EXPECT_EQ(phy_motor_wait_completion(pan), 0);
    int event = -1;
    EXPECT_EQ(pan->ops->wait_for_event(pan, &event), 0);
    EXPECT_EQ(event, 1);
    EXPECT_EQ(pan->ops->unsubscribe_event(pan), 0);
    event = -1;
    EXPECT_EQ(pan->ops->wait_for_event(pan, &event), -1);
    EXPECT_EQ(event, 0);
}

} // namespace
