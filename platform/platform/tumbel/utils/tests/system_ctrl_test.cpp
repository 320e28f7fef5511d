/*
 * Checks main-board revision parsing, sensor-board power sequencing, sensor detection and the FPGA
 * control and status bits against a simulated board. Tests write the hardware files or register
 * words, call a system_ctrl function, and compare the resulting bits, power state, log text and
 * requested sleeps. The fixture installs the GPIO ops because switching the sensor board also sets
 * up and releases its GPIO lines. A fake clock stands in for real time, so the enforced off period
 * can be checked without waiting.
 */
#include "devops/devops.h"
#include "tumbel_utils/system_ctrl.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "eventlog/capture.h"
#include "fpga/fpgareg.h"
#include "tumbel_testing/board_test.h"
#include "tumbel_testing/fake_clock.h"
#include "tumbel_utils/gpio_utils.h"

namespace {

class SystemCtrl : public tumbeltest::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        kv_devops_install(KV_DEVCLASS_GPIO, board().gpio().ops());
        clock = std::make_unique<tumbeltest::FakeClock>();
        // The tests reach registers through mempmap, so a failed init ends the setup here.
        ASSERT_EQ(fpgareg_init(), 0);
    }
    void TearDown() override
    {
        // Torn down in reverse order of setup: the clock, then the ops, then the board they came
        // from.
        clock.reset();
        kv_devops_install(KV_DEVCLASS_GPIO, nullptr);
        BoardTest::TearDown();
    }
    uint32_t control() { return word(mempmap.system_ctrl); }

    std::unique_ptr<tumbeltest::FakeClock> clock;
};

TEST_F(SystemCtrl, RevisionIsALetterOrZero)
{
    struct Case {
        const char* text;
        int revision;
    };
    // A number from 0 to 25 maps to a letter counted from 'A', so 2 gives 'C' and 25 gives 'Z'.
    // Everything else gives 0: 26, a negative number, empty text, or a digit followed by other
    // characters as in "2x".
    const Case cases[] = {
        {"2\n", 'C'}, {"0\n", 'A'}, {"25\n", 'Z'},     {"26\n", 0}, {"abc\n", 0},
        {"", 0},      {"-1\n", 0},  {"99999999\n", 0}, {"2x\n", 0},
    };
    for (const Case& c : cases) {
        tumbeltest::sysroot().write("/run/hwconfig/ver", c.text);
        evlog::Capture log;
        EXPECT_EQ(system_ctrl_init(), 0) << c.text;
        EXPECT_EQ(system_ctrl_get_mainboard_revision(), c.revision) << c.text;
        // The message has to appear exactly when the revision is 0. The capture is made anew for
        // each case, so an earlier case cannot satisfy the check.
        EXPECT_EQ(log.contains("system_ctrl: No valid main-board revision in /run/hwconfig/ver\n"), c.revision == 0)
            << c.text << log.text();
    }
    std::remove(tumbeltest::sysroot().path("/run/hwconfig/ver").c_str());
    evlog::Capture log;
    // A missing file also ends in revision 0, but the open failure is logged with its errno.
    system_ctrl_init();
    EXPECT_EQ(system_ctrl_get_mainboard_revision(), 0);
    EXPECT_TRUE(log.contains("system_utils: Failed to open /run/hwconfig/ver, errno=2 (No such file or directory)\n"));
}

TEST_F(SystemCtrl, InitPowersTheSensorBoardOffAndHoldsTheZoomMotor)
{
    // Power is switched on first, so finding it off afterwards must be the work of init.
    board().system_files().set_sensor_board_powered(true);
    EXPECT_EQ(system_ctrl_sensor_board_enabled(), 1);
    EXPECT_EQ(system_ctrl_init(), 0);
    EXPECT_FALSE(board().system_files().sensor_board_powered());
    // Bit 30 holds the zoom motor while the sensor board is off; the shift binds tighter than the
    // mask, so this picks out that single bit.
    EXPECT_EQ(control() >> 30 & 1, 1u);
}

TEST_F(SystemCtrl, SensorBoardStaysOffTwoSeconds)
{
    system_ctrl_sensor_board_enable();
    EXPECT_TRUE(clock->sleeps.empty()); // long after start
    EXPECT_TRUE(board().system_files().sensor_board_powered());
    EXPECT_EQ(control() >> 30 & 1, 0u);
    EXPECT_EQ(board().gpio().direction(107), "out");

    system_ctrl_sensor_board_disable();
    EXPECT_FALSE(board().system_files().sensor_board_powered());
    EXPECT_FALSE(board().gpio().exported(107));
    EXPECT_EQ(control() >> 30 & 1, 1u);
    clock->now_ms += 500;
    system_ctrl_sensor_board_enable();
    // The board was off for 500 ms of the required 2000, so enabling sleeps for the remaining
    // 1500.
    EXPECT_EQ(clock->sleeps, std::vector<unsigned>{1500});
    system_ctrl_sensor_board_disable();
    clock->now_ms += 2000;
    system_ctrl_sensor_board_enable();
    // After a full 2000 ms off no wait is due, so the list still holds just the first sleep.
    EXPECT_EQ(clock->sleeps, std::vector<unsigned>{1500});
}

TEST_F(SystemCtrl, FailedGpioExitKeepsTheBoardPowered)
{
    system_ctrl_sensor_board_enable();
    // Without the unexport file the GPIO lines cannot be released, and disable then leaves the
    // power on.
    std::remove(tumbeltest::sysroot().path("/sys/class/gpio/unexport").c_str());
    evlog::Capture log;
    system_ctrl_sensor_board_disable();
    EXPECT_TRUE(log.contains("system_ctrl: Failed to exit GPIOs on sensorboard\n"));
    EXPECT_TRUE(board().system_files().sensor_board_powered());
}

TEST_F(SystemCtrl, PowerFileReadings)
{
    struct Case {
        const char* text;
        int powered;
        const char* line;
    };
    // Hexadecimal is accepted and 2 is a valid number that merely does not mean powered, so
    // neither logs. An empty file and a non-number each have their own message.
    const Case cases[] = {
        {"1\n", 1, nullptr},
        {"0x1", 1, nullptr},
        {"0000000000000001", 1, nullptr}, // sixteen bytes, all used
        {"2\n", 0, nullptr},
        {"", 0, "motor: read of /sys/devices/platform/sensorboard_power_ctrl.0/power_value failed\n"},
        {"on\n", 0, "motor: invalid number read from /sys/devices/platform/sensorboard_power_ctrl.0/power_value\n"},
    };
    for (const Case& c : cases) {
        tumbeltest::sysroot().write(tumbel_sim::SystemFiles::POWER, c.text);
        evlog::Capture log;
        EXPECT_EQ(system_ctrl_sensor_board_enabled(), c.powered) << c.text;
        // A null line stands for silence: the whole log text has to be empty.
        EXPECT_EQ(log.text(), c.line ? c.line : "") << c.text;
    }
}

TEST_F(SystemCtrl, SensorKind)
{
    // Only decimal text counts: "0xA5" equals 165 but is refused. The eleven-digit number does not
    // fit in 32 bits and gives 0 as well.
    const std::pair<const char*, int> cases[] = {{"165\n", 1}, {"197\n", 1},  {"181\n", 0},        {"NOT_SET\n", 0},
                                                 {"\n", 0},    {"0xA5\n", 0}, {"12345678901\n", 0}};
    for (auto [text, imx121] : cases) {
        tumbeltest::sysroot().write(tumbel_sim::SystemFiles::SENSOR_ID, text);
        EXPECT_EQ(system_ctrl_is_imx121(), imx121) << text;
    }
}

TEST_F(SystemCtrl, OutputsAndTestPatterns)
{
    // Bit 6 is set beforehand to show that enabling SDI clears it as well as setting bit 7.
    set_word(mempmap.system_ctrl, 0, 1u << 6);
    system_ctrl_sdi_enable();
    EXPECT_EQ(control(), 1u << 7);
    EXPECT_EQ(system_ctrl_sdi_enabled(), 1);

    // The control bits are not contiguous: output 3 uses bit 22, not 20.
    const unsigned bits[] = {17, 18, 19, 22};
    for (int output = 0; output < 4; ++output) {
        system_ctrl_testpattern_enable(output);
        EXPECT_EQ(control() >> bits[output] & 1, 1u) << output;
        EXPECT_EQ(system_ctrl_testpattern_enabled(output), 1) << output;
    }
    uint32_t before = control();
    // An output number outside the table must leave the register untouched and read as disabled.
    system_ctrl_testpattern_enable(7);
    EXPECT_EQ(control(), before);
    EXPECT_EQ(system_ctrl_testpattern_enabled(7), 0);
    system_ctrl_testpattern_disableAll();
    // Disabling the patterns clears their four bits and keeps the SDI bit set earlier.
    EXPECT_EQ(control(), 1u << 7);

    set_word(mempmap.system_status2, 0, 0x3); // init done, calibrated
    EXPECT_EQ(system_ctrl_ddr3_0_init_ok(), 1);
    // Bits 0 and 1 are still set, but bit 2 turns the result into a failure.
    set_word(mempmap.system_status2, 0, 0x7);
    EXPECT_EQ(system_ctrl_ddr3_0_init_ok(), 0);
    set_word(mempmap.system_status2, 0, 1u << 8);
    EXPECT_EQ(system_status_framebuffer_error(), 1);
    // Both bit 9 and bit 10 are needed for a lock; bit 10 alone is not enough.
    set_word(mempmap.system_status, 0, 1u << 10);
    EXPECT_EQ(system_ctrl_is_sys_plls_locked(), 0);
    set_word(mempmap.system_status, 0, 3u << 9);
    EXPECT_EQ(system_ctrl_is_sys_plls_locked(), 1);
}

} // namespace
