#include "motor/motor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eventlog/capture.h"
#include "motor/dzoom.h"
#include "motor_fixture.h"

namespace {

motor_zoom_config zoom_config = {3, 4, 5, 6, 100, 9000, 0};

std::vector<std::string> lines_starting(const evlog::Capture& log, const std::string& prefix)
{
    std::vector<std::string> out;
    for (const std::string& line : log.lines())
        if (line.rfind(prefix, 0) == 0)
            out.push_back(line);
    return out;
}

// The mask is only ever OR-ed for the life of the process.
unsigned error_mask()
{
    unsigned mask = 0;
    motor_error_is_error(&mask);
    return mask;
}

class Framework : public motortest::MotorBoard {
protected:
    void SetUp() override
    {
        MotorBoard::SetUp();
        motor_config(ZOOM, &zoom_config);
    }
    std::string timeout_file(const std::string& name) { return "/sys/class/motor/" + name + "/timeout"; }
};

// Every motor the way a camera application drives it: opened, powered and
// calibrated, moved and waited for, and checked.
TEST_F(Framework, EveryMotorOpensMovesCalibratesAndChecks)
{
    struct Case {
        int id;
        int target;
        int speed;
    };
    const Case cases[] = {
        {FOCUS, 1500, 7}, {IRIS, 400, 3},     {PAN, -9000, 7},    {TILT, 2000, 5},
        {ZOOM, 4000, 5},  {DIGZOOM, 8160, 4}, {DIGPAN, -1200, 3}, {DIGTILT, 700, 2},
    };
    unsigned before = error_mask();
    for (const Case& c : cases) {
        SCOPED_TRACE(motor_get_name(c.id));
        char text[128] = {};
        ASSERT_EQ(motor_init(c.id), 0);
        EXPECT_EQ(motor_is_calibrated(c.id), 1);
        EXPECT_EQ(motor_calibrate(c.id, text, sizeof text), 0);
        int min = 0;
        int max = 0;
        EXPECT_EQ(motor_get_range(c.id, &min, &max), 0);
        EXPECT_LE(min, c.target);
        EXPECT_GE(max, c.target);
        ASSERT_EQ(motor_move_to_pos(c.id, c.target, c.speed), 0);
        if (c.id >= DIGZOOM)
            frames(1); // the block takes a move at its next frame
        EXPECT_EQ(motor_wait_completion(c.id), 0);
        EXPECT_EQ(motor_get_currentpos(c.id), c.target);
        EXPECT_EQ(motor_is_moving(c.id), 0);
    }
    EXPECT_EQ(error_mask(), before);
    // Calibration lit each lens motor's photo-interrupter LED (low is on)
    // and put it out again.
    for (int pin : {104, 105, 106})
        EXPECT_EQ(board().gpio().value(pin), "1") << pin;
    EXPECT_TRUE(motors().powered("zoom"));
    EXPECT_EQ(tumbeltest::sysroot().read("/sys/class/motor/zoom/min_movement"), "5\n"); // off mode after calibration
    for (int id = 0; id < MOTOR_COUNT; ++id)
        EXPECT_EQ(motor_exit(id), 0);
    EXPECT_FALSE(motors().powered("zoom"));
    EXPECT_EQ(motors().open_descriptors(), 0u);
}

TEST_F(Framework, MovesSetTheKernelTimeoutForTheSpeed)
{
    ASSERT_EQ(motor_init(PAN), 0);
    struct Case {
        int speed;
        const char* written;
    };
    for (const Case& c : {Case{7, "1000\n"}, Case{1, "2000\n"}, Case{0, "10000\n"}}) {
        motor_move_to_pos(PAN, 0, c.speed);
        EXPECT_EQ(tumbeltest::sysroot().read(timeout_file("pan")).substr(0, std::string(c.written).size()), c.written);
    }
    EXPECT_EQ(motor_timeout_get(PAN), 100000);
}

// Pan's loop includes the maximum speed, tilt's stops before it.
TEST_F(Framework, InitCapsTheSpeedProfiles)
{
    ASSERT_EQ(motor_init(PAN), 0);
    ASSERT_EQ(motor_init(TILT), 0);
    for (int i = 0; i <= 7; ++i) {
        EXPECT_EQ(motors().speed_profile("pan", i).second, 1000) << i;
        EXPECT_EQ(motors().speed_profile("tilt", i).second, i < 7 ? 1000 : 1500) << i;
        EXPECT_EQ(motors().speed_profile("pan", i).first, 1000 * (i + 1));
    }
}

TEST_F(Framework, InitLeavesProfilesItCouldNotRead)
{
    motors().refuse("pan", tumbel_sim::MotorClass::GET_SPEED_PROFILE);
    EXPECT_EQ(motor_init(PAN), 0);
    EXPECT_EQ(motors().speed_profile("pan", 3), std::make_pair(4000, 1500));
}

TEST_F(Framework, InitEndsWithAnEightBitMaximumSpeed)
{
    motors().set_maxspeed("pan", 255);
    EXPECT_EQ(motor_init(PAN), 0);
    EXPECT_EQ(motors().speed_profile("pan", 255).second, 1000);
}

// The mask bits do not follow the motor ids.
TEST_F(Framework, MissingDeviceIsRecordedUnderItsOwnBit)
{
    motors().remove("iris");
    unsigned before = error_mask();
    evlog::Capture log;
    EXPECT_NE(motor_init(IRIS), 0);
    EXPECT_TRUE(log.contains("failed to open motor iris\n"));
    EXPECT_TRUE(log.contains("motor iris: fatal error in motor_init (-1)\n"));
    unsigned mask = 0;
    EXPECT_EQ(motor_error_is_error(&mask), 1);
    EXPECT_EQ(mask, before | 0x8001u);
}

TEST_F(Framework, StuckMotorFailsItsWaitAndIsRecorded)
{
    ASSERT_EQ(motor_init(TILT), 0);
    motors().stick("tilt");
    unsigned before = error_mask();
    evlog::Capture log;
    ASSERT_EQ(motor_move_to_pos(TILT, 5000, 7), 0);
    EXPECT_EQ(motor_wait_completion(TILT), -1);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"motor tilt: poll error (revents: 0x9)\n",
                                                     "motor tilt: fatal error in motor_wait_completion (-1)\n"}));
    unsigned mask = 0;
    EXPECT_EQ(motor_error_is_error(&mask), 1);
    EXPECT_EQ(mask, before | 0x8008u);
    // A stuck motor cannot be calibrated either.
    EXPECT_NE(motor_calibrate(TILT, nullptr, 0), 0);
}

TEST_F(Framework, ErrorMaskBitsRunCrosswise)
{
    struct Case {
        int id;
        unsigned mask;
    };
    unsigned expected = error_mask();
    for (const Case& c : {Case{FOCUS, 0x8002}, Case{IRIS, 0x8001}, Case{PAN, 0x8004}, Case{TILT, 0x8008},
                          Case{ZOOM, 0x8010}, Case{42, 0x8000}}) {
        motor_error_set_error(c.id);
        expected |= c.mask;
        unsigned mask = 0;
        EXPECT_EQ(motor_error_is_error(&mask), 1);
        EXPECT_EQ(mask, expected) << c.id;
    }
    evlog::Capture log;
    motor_error_set_error(DIGTILT);
    EXPECT_TRUE(log.contains("Fail on software motor digital-tilt\n"));
    unsigned mask = 0;
    motor_error_is_error(&mask);
    EXPECT_EQ(mask, expected);
}

TEST_F(Framework, FailureLinesAreLimitedPerMotor)
{
    unsigned before = error_mask();
    evlog::Capture log;
    int min = 0;
    int max = 0;
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(motor_get_range(FOCUS, &min, &max), 1); // never opened
    EXPECT_EQ(motor_get_range(ZOOM, &min, &max), 1);
    std::vector<std::string> focus = lines_starting(log, "motor focus:");
    ASSERT_EQ(focus.size(), 10u);
    EXPECT_EQ(focus[0], "motor focus: fatal error in motor_get_range (-1)\n");
    EXPECT_EQ(focus[8], "motor focus: fatal error in motor_get_range (-1)\n");
    EXPECT_EQ(focus[9], "motor focus: log limit exceeded, stop logging of errors\n");
    EXPECT_EQ(lines_starting(log, "motor zoom:"),
              std::vector<std::string>{"motor zoom: fatal error in motor_get_range (-1)\n"});
    EXPECT_EQ(error_mask(), before); // range reads are not recorded
}

TEST_F(Framework, MissingOperationsAndRefusedArguments)
{
    ASSERT_EQ(motor_init_fd_only(), 0);
    EXPECT_EQ(motor_set_mode(FOCUS, 1), -1);
    EXPECT_EQ(motor_get_mode(FOCUS), 0);
    EXPECT_EQ(motor_wait_for_event(ZOOM), 0);
    EXPECT_EQ(motor_get_extenc_corr(ZOOM, 0, nullptr), -1);
    EXPECT_EQ(motor_set_brake_mode(PAN, 1), -1);
    EXPECT_EQ(motor_set_range(ZOOM, 10, 5), -1);
    EXPECT_EQ(tumbel_sim::MotorClass::limits("zoom").max, 10000);
    EXPECT_EQ(motor_get_name(9), std::string("none"));
    EXPECT_EQ(motor_device_get(8), nullptr);
    EXPECT_EQ(motor_get_fd(PAN), motor_device_get(PAN)->fd);
}

TEST_F(Framework, TimeoutAttributeInTenMillisecondUnits)
{
    struct Case {
        const char* content;
        int ms;
        const char* line;
    };
    const Case cases[] = {
        {"250\n", 2500, nullptr},
        {"0x10\n", 160, nullptr},
        {"214748364\n", 2147483647, nullptr},
        {"-5\n", 40000, nullptr},
        {"abc\n", 40000, "motor_timeout: invalid number read from file\n"},
        {"", 40000, "motor_timeout: read failed\n"},
    };
    for (const Case& c : cases) {
        tumbeltest::sysroot().write(timeout_file("pan"), c.content);
        ASSERT_EQ(motor_timeout_init(PAN), 0);
        evlog::Capture log;
        EXPECT_EQ(motor_timeout_get(PAN), c.ms) << c.content;
        EXPECT_EQ(log.text(), c.line ? c.line : "") << c.content;
        motor_timeout_exit(PAN);
    }
    tumbeltest::sysroot().write(timeout_file("pan"), "");
    ASSERT_EQ(motor_timeout_init(PAN), 0);
    EXPECT_EQ(motor_timeout_set(PAN, 15009), 0);
    EXPECT_EQ(tumbeltest::sysroot().read(timeout_file("pan")), "1500\n");
    EXPECT_EQ(motor_timeout_get(DIGPAN), 5000);
    EXPECT_EQ(motor_timeout_get(9), 40000);
    EXPECT_EQ(motor_timeout_set(DIGPAN, 100), -1);
    evlog::Capture log;
    EXPECT_EQ(motor_timeout_set(TILT, 100), -1); // never opened
    EXPECT_EQ(log.text(), "motor_timeout(3): invalid fd in motor_timeout_set\n");
}

TEST_F(Framework, SerialNumbersOfPanAndTilt)
{
    ASSERT_EQ(motor_init_fd_only(), 0);
    struct Case {
        int id;
        uint32_t value;
        size_t size;
        int result;
        const char* text;
        const char* line;
    };
    const Case cases[] = {
        {PAN, 0xFF00ABCD, 16, 0, "8000043981", nullptr},
        {TILT, 0x05F5E0FF, 16, 0, "8199999999", nullptr},
        {PAN, 0x80000000, 13, 0, "802147483648", nullptr},
        {PAN, 0x80000000, 12, -1, "80214748364", "motor_get_sno: buffer too small (is 12, require 12)\n"},
        {PAN, 0, 16, -1, "No ser#", nullptr},
        {FOCUS, 1, 16, -1, "No ser#", nullptr},
        {TILT, 0, 5, -1, "No s", "motor_get_sno: buffer too small (is 5, require 7)\n"},
    };
    for (const Case& c : cases) {
        if (c.id != FOCUS)
            motors().set_serial(c.id == PAN ? "pan" : "tilt", c.value);
        char text[16] = {};
        evlog::Capture log;
        EXPECT_EQ(motor_get_sno(c.id, text, c.size), c.result) << c.text;
        EXPECT_EQ(std::string(text), c.text);
        EXPECT_EQ(log.text(), c.line ? c.line : "") << c.text;
    }
}

TEST_F(Framework, TiltCompensationAndDebugCapture)
{
    ASSERT_EQ(motor_init_fd_only(), 0);
    EXPECT_EQ(motor_is_hall_compensation_enabled(TILT), 0);
    EXPECT_EQ(motor_enable_hall_compensation(TILT), 0);
    EXPECT_EQ(motor_is_hall_compensation_enabled(TILT), 1);
    EXPECT_EQ(motor_is_hall_compensation_allowed(TILT), 0);
    EXPECT_EQ(is_motor_compensated(TILT), 0);
    motor_enable_compensation(TILT);
    EXPECT_EQ(is_motor_compensated(TILT), 1);
    motor_disable_compensation(TILT);
    EXPECT_EQ(is_motor_compensated(TILT), 0);
    EXPECT_EQ(is_motor_compensated(PAN), 0);

    EXPECT_EQ(motor_pan_tilt_debug_data_start(PAN, 0xFFFF, 9), 0);
    EXPECT_EQ(motors().reg("pan", 64), 0x3FFF);
    EXPECT_EQ(motors().reg("pan", 66), 9);
    int samples[4] = {7, 7, 7, 7};
    EXPECT_EQ(motor_pan_tilt_debug_data_stop(PAN, samples, 4), 0);
    EXPECT_EQ(motors().reg("pan", 64), 0);
    EXPECT_EQ(samples[3], 0);
    EXPECT_EQ(motor_get_pan_tilt_debug_data_length(), 512);
}

// The test leaves the LED on when the drive fails it.
TEST_F(Framework, PhotoInterrupterTest)
{
    ASSERT_EQ(motor_init(FOCUS), 0);
    int first = 0;
    int second = 0;
    char text[128] = {};
    motor_move_to_pos(FOCUS, 600, 7);
    motor_wait_completion(FOCUS);
    EXPECT_EQ(motor_test_goto_pi(FOCUS, &first, &second, text, sizeof text), 0);
    EXPECT_EQ(first, 600);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(std::string(text, 31), "focus: photo interrupter found.");
    EXPECT_EQ(board().gpio().value(105), "1");
    EXPECT_EQ(motor_pi_led_is_enabled(FOCUS), 0);
    EXPECT_EQ(motor_pi_led_enable(FOCUS), 0);
    EXPECT_EQ(motor_pi_led_is_enabled(FOCUS), 1);
}

TEST_F(Framework, MisuseIsAProgrammingError)
{
    // The assertion handler writes to the event log.
    auto to_stderr = [] { eventlog_set_sink(EVENTLOG_SINK_STDERR); };
    EXPECT_DEATH((to_stderr(), motor_move_to_dir(PAN, 2, 1)), "MOTOR_DIRECTION_FORWARD");
    EXPECT_DEATH((to_stderr(), motor_stop(8)), "motor != NULL");
    EXPECT_DEATH((to_stderr(), motor_enable_compensation(PAN)), "id == TILT");
}

} // namespace
