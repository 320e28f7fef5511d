/*
 * Drives the GPIO helpers against a simulated sysfs tree and checks the line state they leave, the
 * values they return and the text they log. The fixture points the GPIO device class at the
 * simulated board for the length of a test. A test arranges lines through gpio(), calls a helper,
 * then reads the line back through the same object.
 */
#include "devops/devops.h"
#include "tumbel_utils/gpio_utils.h"

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "tumbel_testing/board_test.h"

namespace {

class GpioUtils : public tumbeltest::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        // The base SetUp comes first because the ops belong to its board.
        kv_devops_install(KV_DEVCLASS_GPIO, board().gpio().ops());
    }
    void TearDown() override
    {
        // Uninstalled before the base teardown, so the device class no longer refers to the
        // board's ops while the board is taken down.
        kv_devops_install(KV_DEVCLASS_GPIO, nullptr);
        BoardTest::TearDown();
    }
    tumbel_sim::SysfsGpio& gpio() { return board().gpio(); }
};

TEST_F(GpioUtils, SensorBoardLinesStartAsProtectedOutputs)
{
    // Two of the five lines are exported beforehand, so init has to accept a mix of exported and
    // new lines without logging anything.
    gpio().export_line(106);
    gpio().export_line(108);
    evlog::Capture log;
    EXPECT_EQ(gpio_utils_sensorboard_init(), 0);
    for (int line = 104; line <= 108; ++line) {
        EXPECT_TRUE(gpio().exported(line)) << line;
        EXPECT_EQ(gpio().direction(line), "out") << line;
        EXPECT_EQ(gpio().value(line), "1") << line;
    }
    EXPECT_TRUE(log.lines().empty()) << log.text();
    // Level 1 means opposite things here: the LEDs are active low, so it reads as off, while on a
    // write-protect line it reads as protected.
    EXPECT_EQ(gpio_pi_led_enabled(0), 0);
    EXPECT_EQ(gpio_eeprom_wp_enabled(1), 1);

    EXPECT_EQ(gpio_utils_sensorboard_exit(), 0);
    for (int line = 104; line <= 108; ++line)
        EXPECT_FALSE(gpio().exported(line)) << line;
    EXPECT_EQ(gpio_utils_sensorboard_exit(), 0); // nothing left to unexport
}

TEST_F(GpioUtils, EachCallDrivesItsLine)
{
    ASSERT_EQ(gpio_utils_sensorboard_init(), 0);
    struct Case {
        const char* what;
        int (*call)(int);
        int arg;
        int gpio;
        const char* value;
    };
    const Case cases[] = {
        {"wp off AT24C512", gpio_eeprom_wp_disable, 1, 107, "0"},
        {"wp off PCA9500", gpio_eeprom_wp_disable, 0, 108, "0"},
        {"wp on PCA9500", gpio_eeprom_wp_enable, 0, 108, "1"},
        {"focus led on", gpio_pi_led_enable, 0, 105, "0"},
        {"iris led on", gpio_pi_led_enable, 1, 104, "0"},
        {"zoom led on", gpio_pi_led_enable, 2, 106, "0"},
        {"zoom led off", gpio_pi_led_disable, 2, 106, "1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(c.arg), 1) << c.what;
        EXPECT_EQ(gpio().value(c.gpio), c.value) << c.what;
    }
    // State left by the table: LED 0 was switched on, LED 2 on and then off, and write protection
    // 1 was removed.
    EXPECT_EQ(gpio_pi_led_enabled(0), 1);
    EXPECT_EQ(gpio_pi_led_enabled(2), 0);
    EXPECT_EQ(gpio_eeprom_wp_enabled(1), 0);

    gpio_phy_hdmi_enable();
    // Also active low: enabling drives the line to 0, yet the query answers 1.
    EXPECT_EQ(gpio().value(85), "0");
    EXPECT_EQ(gpio_phy_hdmi_enabled(), 1);
    gpio_phy_hdmi_disable();
    EXPECT_EQ(gpio_phy_hdmi_enabled(), 0);
    gpio_red_led_watchdog_enable();
    EXPECT_EQ(gpio().value(37), "1");
    gpio().export_line(82, "1");
    EXPECT_EQ(gpio_12v_sense_jack(), 1);
    EXPECT_EQ(gpio_12v_sense_poe(), 0);
}

TEST_F(GpioUtils, UnreadableLinesAreLoggedWithTheirFile)
{
    gpio().export_line(104, "2");
    evlog::Capture log;
    // The bad level is logged and the LED counts as on, the same answer a low line gives.
    EXPECT_EQ(gpio_pi_led_enabled(1), 1);
    gpio().unexport_line(46);
    EXPECT_EQ(gpio_factory_reset_button(), 0);
    EXPECT_EQ(gpio_set_value(46, 1), 0);
    // Comparing the whole list fixes the order and rules out extra lines; reading and writing a
    // missing value file have different messages.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "gpio_utils: Invalid value read from gpio file \"/sys/class/gpio/gpio104/value\"\n",
                               "gpio_utils: Cannot open gpio value file \"/sys/class/gpio/gpio46/value\"\n",
                               "gpio_utils: Cannot open gpio file \"/sys/class/gpio/gpio46/value\"\n",
                           }));
}

TEST_F(GpioUtils, FailedExportNamesTheLine)
{
    gpio().unexport_line(105);
    std::remove(tumbeltest::sysroot().path("/sys/class/gpio/export").c_str());
    evlog::Capture log;
    EXPECT_EQ(gpio_utils_sensorboard_init(), -1);
    EXPECT_TRUE(log.contains("gpio_utils: Failed to export GPIO 105 (PI led focus)\n")) << log.text();
    // A second message from the same call shows that init carries on after a line fails and
    // returns -1 at the end.
    EXPECT_TRUE(log.contains("gpio_utils: Failed to set direction for GPIO 107 (WP EEPROM AT24C512(sensor board))\n"));
}

TEST(GpioNames, LogNames)
{
    EXPECT_STREQ(gpio_as_str(104), "PI led iris");
    EXPECT_STREQ(gpio_as_str(106), "PI led zoom");
    EXPECT_STREQ(gpio_as_str(85), "WP EEPROM PCA9500(sensor board)");
}

} // namespace
