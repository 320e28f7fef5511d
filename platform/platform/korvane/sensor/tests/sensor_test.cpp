#include "sensor/sensor.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/hwmon.h"
#include "board/seams.h"
#include "boardtest/board_test.h"
#include "eventlog/capture.h"
#include "eventlog/eventlog.h"
#include "fpga/fpga.h"
#include "ipp/ipp_regs.h"
#include "testsupport/special_files.h"

namespace {

using namespace std::chrono_literals;

float last_reported_gain = 0;
void record_gain(int, float db)
{
    last_reported_gain = db;
}

class SensorTest : public boardtest::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        attach();
        sensor_set_analog_gain_cb = record_gain;
    }
    void TearDown() override
    {
        KVOS_setClock(nullptr);
        fpga_set_port_observer(nullptr, nullptr);
        sensor_set_analog_gain_cb = null_sensor_set_analog_gain_cb;
        sensor_disable_full_rate();
        video_light_set_frequency(1);
        BoardTest::TearDown();
    }
    void refit(unsigned mask)
    {
        power_on({.fitted_sensors = mask});
        attach();
    }
    // The driver's sleeps step this board, and its SPI FIFO bytes reach it.
    void attach()
    {
        clock_ = board::simulated_time(board());
        KVOS_setClock(&clock_);
        ports_ = {&board(), iomapbus_raw()};
        fpga_set_port_observer(boardtest::PortForwarder::observe, &ports_);
    }
    k90305_block* group(int i) { return iomapbus() + K90305_SLOT_FRONTEND(i); }
    uint32_t ctrl(int i) { return ioread32(group(i)[0], 0); }
    uint8_t reg(int i, uint16_t r) { return board().sensors().reg(i, r); }
    int shutter(int i) { return reg(i, SENSOR_REG_SHUTTER_HIGH) << 8 | reg(i, SENSOR_REG_SHUTTER_LOW); }

private:
    kvos_clock clock_{};
    boardtest::PortForwarder ports_;
};

std::vector<sensor_reg_row> mode_writes()
{
    std::vector<sensor_reg_row> writes;
    for (const sensor_reg_row* row = mode_5208x3924; row->page != SENSOR_ROW_END; ++row)
        if (row->page != SENSOR_ROW_DELAY)
            writes.push_back(*row);
    return writes;
}

TEST_F(SensorTest, StartUpReachesEverySensorInOrderWithItsDelays)
{
    fpga_frontend_ctrl_modify(0, FRONTEND_CTRL_CAMERA_LED);
    evlog::Capture log;
    ASSERT_EQ(init_sensors(iomapbus()), 1) << log.text();

    const std::vector<sensor_reg_row> writes = mode_writes();
    ASSERT_EQ(writes.size(), 172u);
    for (int s = 0; s < SENSOR_COUNT; ++s) {
        const auto commands = board().sensors().commands(s);
        ASSERT_GE(commands.size(), writes.size());
        for (size_t k = 0; k < writes.size(); ++k) {
            EXPECT_EQ(commands[k].page, writes[k].page) << "sensor " << s << " row " << k;
            EXPECT_EQ(commands[k].reg, writes[k].reg) << "sensor " << s << " row " << k;
            EXPECT_EQ(commands[k].value, writes[k].value) << "sensor " << s << " row " << k;
        }
        // 747=3, 11 ms, 747=0, 1 ms, 0=0, 10 ms, 1=16.
        EXPECT_GE(commands[2].at - commands[1].at, 11ms);
        EXPECT_GE(commands[3].at - commands[2].at, 1ms);
        EXPECT_GE(commands[4].at - commands[3].at, 10ms);
        EXPECT_LT(commands[5].at - commands[4].at, 1ms);
        EXPECT_EQ(reg(s, SENSOR_REG_TESTPATTERN), SENSOR_TESTPATTERN_ON);
        EXPECT_EQ(reg(s, SENSOR_REG_TESTPATTERN_KIND), SENSOR_TESTPATTERN_VERTICAL);
        EXPECT_EQ(sensor_is_good(s), 1);
        EXPECT_TRUE(log.contains("INFO: check_all_sensors: sensor " + std::to_string(s + 1) + ": OK\n"));
    }
    EXPECT_TRUE(log.contains("configuration sent to sensors in "));
    EXPECT_TRUE(log.contains("good vertical test-pattern CRCs after "));
    EXPECT_TRUE(log.contains("total time setting up sensors and front-ends: "));
    // The LED task's bit in the shared control register is left alone.
    EXPECT_TRUE(board().front_end().camera_led());
    EXPECT_EQ(ctrl(0) & 0xE7u, 0x67u); // enabled, lanes, SLVS on, SPI sync, out of reset

    disable_sensor_testpattern(iomapbus());
    EXPECT_EQ(reg(1, SENSOR_REG_TESTPATTERN), 0);
}

TEST_F(SensorTest, ReconfigurationPassesThroughTheBlackPattern)
{
    refit(0);
    EXPECT_EQ(sensor_reconfig(iomapbus()), 0);
    refit(0xF);
    ASSERT_EQ(init_sensors(iomapbus()), 1);
    board().sensors().clear_commands();
    evlog::Capture log;
    EXPECT_EQ(sensor_reconfig(iomapbus()), 1);
    EXPECT_TRUE(log.contains("good black test-pattern CRCs after ")) << log.text();
    const auto commands = board().sensors().commands(0);
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0].reg, SENSOR_REG_TESTPATTERN_KIND);
    EXPECT_EQ(commands[0].value, SENSOR_TESTPATTERN_BLACK);
    EXPECT_EQ(commands[1].reg, SENSOR_REG_TESTPATTERN);
    EXPECT_EQ(commands.size(), 2 + mode_writes().size());
    EXPECT_EQ(reg(0, SENSOR_REG_TESTPATTERN_KIND), SENSOR_TESTPATTERN_VERTICAL);
}

TEST_F(SensorTest, ABrokenLaneFailsStartUpAndNamesTheSensor)
{
    board().sensors().break_lanes(2);
    evlog::Capture log;
    EXPECT_EQ(init_sensors(iomapbus()), 0);
    EXPECT_TRUE(log.contains("ERROR: init_sensors: unable to configure all available sensors\n"));
    EXPECT_TRUE(log.contains("ERROR: check_all_sensors: sensor 3: FAILED\n"));
    EXPECT_FALSE(log.contains("good vertical test-pattern CRCs"));
    EXPECT_EQ(sensor_is_good(0), 1);
    EXPECT_EQ(sensor_is_good(2), 0);
}

TEST_F(SensorTest, OnlyFittedSensorsAreStartedAndTheOthersReportFailed)
{
    refit(0b0101);
    evlog::Capture log;
    EXPECT_EQ(init_sensors(iomapbus()), 1);
    EXPECT_TRUE(board().sensors().powered(0));
    EXPECT_FALSE(board().sensors().powered(1));
    const char* expected[] = {"INFO: check_all_sensors: sensor 1: OK\n", "ERROR: check_all_sensors: sensor 2: FAILED\n",
                              "INFO: check_all_sensors: sensor 3: OK\n",
                              "ERROR: check_all_sensors: sensor 4: FAILED\n"};
    for (const char* line : expected)
        EXPECT_TRUE(log.contains(line)) << line;
    EXPECT_EQ(sensor_is_good(1), 0);
    // No command went to the SPI master of an empty slot during start-up,
    // only the integration time that is set on all four.
    EXPECT_LE(board().sensors().commands(1).size(), 2u);
}

// On a board the rail's reading is a sysfs file, which reports 4096 bytes
// and is made up as it is read: a real one of this machine stands in.
TEST_F(SensorTest, PowerOnReadsTheRailFromARealAttribute)
{
    const testsupport::RealAttributeLink rail(boardtest::shared_sysroot(),
                                              std::string(board::Hwmon::DIRECTORY) + "/power_sb1_1V8_s_mV");
    evlog::Capture log;
    ASSERT_EQ(sensor_power_all_on(), 1);
    EXPECT_FALSE(log.contains("sensor: Failed")) << log.text();
}

TEST_F(SensorTest, PowerOffWaitsForThePowerGoodBitsToDrop)
{
    ASSERT_EQ(sensor_power_all_on(), 1);
    EXPECT_EQ(is_sensor_enabled(3), 1);
    EXPECT_EQ(sensor_power_all_off(iomapbus()), 1);
    for (int s = 0; s < SENSOR_COUNT; ++s) {
        EXPECT_EQ(is_sensor_enabled(s), 0);
        EXPECT_EQ(ctrl(s) & 7u, 0u);
    }
}

TEST_F(SensorTest, GainCodesAndTheGainReadBack)
{
    ASSERT_EQ(sensor_power_all_on(), 1);
    struct Case {
        float db;
        int code;
        float reported;
    };
    const Case cases[] = {
        {30.0f, 1957, 17.505772f}, {17.0f, 1951, 16.95f}, {-20.0f, 0, -9.54f},
        {-9.54f, 0, -9.54f},       {0.0f, 1365, 0.0f},    {std::numeric_limits<float>::quiet_NaN(), 0, -9.54f},
    };
    for (const Case& c : cases) {
        sensor_set_analog_gain(1, c.db);
        board().step(board().now() + 1ms);
        EXPECT_EQ(reg(1, SENSOR_REG_GAIN_HIGH) << 8 | reg(1, SENSOR_REG_GAIN_LOW), c.code) << c.db;
        EXPECT_NEAR(last_reported_gain, c.reported, 0.01) << c.db;
        EXPECT_FLOAT_EQ(sensor_get_analog_gain(1), last_reported_gain) << c.db;
    }
    // A gain read back and set again keeps its code.
    for (float db = -9.5f; db < 17.5f; db += 0.37f) {
        sensor_set_analog_gain(2, db);
        board().step(board().now() + 1ms);
        const int code = reg(2, SENSOR_REG_GAIN_HIGH) << 8 | reg(2, SENSOR_REG_GAIN_LOW);
        sensor_set_analog_gain(2, sensor_get_analog_gain(2));
        board().step(board().now() + 1ms);
        EXPECT_EQ(reg(2, SENSOR_REG_GAIN_HIGH) << 8 | reg(2, SENSOR_REG_GAIN_LOW), code) << db;
    }
    EXPECT_FLOAT_EQ(sensor_max_analog_gain(), 17.505772f);
    EXPECT_FLOAT_EQ(sensor_min_analog_gain(), -9.54f);
}

TEST_F(SensorTest, IntegrationTimePerLightFrequencyAndFrameRate)
{
    ASSERT_EQ(sensor_power_all_on(), 1);
    struct Case {
        int frequency;
        bool full_rate;
        int lines;
    };
    const Case cases[] = {{0, false, 3300}, {0, true, 1200}, {1, false, 3000}, {1, true, 8}};
    for (const Case& c : cases) {
        if (c.full_rate)
            sensor_enable_full_rate();
        else
            sensor_disable_full_rate();
        EXPECT_EQ(sensor_is_frontend_30p_enabled(), c.full_rate ? 0 : 1);
        ASSERT_EQ(video_light_set_frequency(c.frequency), 1);
        board().step(board().now() + 1ms);
        for (int s = 0; s < SENSOR_COUNT; ++s)
            EXPECT_EQ(shutter(s), c.lines) << c.frequency << " " << c.full_rate;
        if (c.lines > 8) {
            const float ms = integration_time_table[2 * c.frequency + (c.full_rate ? 1 : 0)];
            EXPECT_NEAR(sensor_get_integration_time(2), ms, 0.012) << c.frequency;
        }
    }
    sensor_disable_full_rate();
    video_light_set_frequency(1);
    EXPECT_EQ(video_light_set_frequency(2), 0);
    EXPECT_EQ(video_light_get_frequency(), 1);
    EXPECT_STREQ(video_light_get_frequency_as_str(0), "VIDEO_LIGHT_FREQ_50");
    EXPECT_STREQ(video_light_get_frequency_as_str(1), "VIDEO_LIGHT_FREQ_60");
    EXPECT_STREQ(video_light_get_frequency_as_str(2), "unknown");
}

TEST_F(SensorTest, IntegrationTimeIsClampedAtBothEnds)
{
    ASSERT_EQ(sensor_power_all_on(), 1);
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float ms;
        int lines;
    };
    // 30p, frame count 0: from 8 lines (the longest time) to 5996.
    const Case cases[] = {
        {33.333f, 3000}, {1000.0f, 8},  {1e30f, 8},  {inf, 8}, {std::numeric_limits<float>::quiet_NaN(), 8},
        {0.0f, 5996},    {-5.0f, 5996}, {-inf, 5996}};
    for (const Case& c : cases) {
        sensor_set_integration_time(0, c.ms);
        board().step(board().now() + 1ms);
        EXPECT_EQ(shutter(0), c.lines) << c.ms;
    }
}

TEST_F(SensorTest, VerticalWindowReachesSensorAndCorrectionRowOffset)
{
    ASSERT_EQ(sensor_power_all_on(), 1);
    k90305_block* ipp0 = iomapbus() + K90305_SLOT_IPP(0);
    for (int rows : {0, 243, 486, 972, 4095}) {
        sensor_set_vwinpos(3, rows, 0);
        board().step(board().now() + 1ms);
        EXPECT_EQ(reg(3, SENSOR_REG_VWIN_LOW), rows & 0xFF);
        EXPECT_EQ(reg(3, SENSOR_REG_VWIN_HIGH), rows >> 8);
        EXPECT_EQ(sensor_get_vwinpos(3), rows);
        EXPECT_EQ(ioread32(ipp0[int{IPP_WEST} + IPP_HALF_DEFPIX_CORRECTION], 0x10), uint32_t(rows) * 5088);
        EXPECT_EQ(ioread32(ipp0[int{IPP_EAST} + IPP_HALF_DEFPIX_CORRECTION], 0x10), uint32_t(rows) * 5088);
    }
    sensor_set_vwinpos_ignore_defpix(3, 100);
    board().step(board().now() + 1ms);
    EXPECT_EQ(sensor_get_vwinpos(3), 100);
    EXPECT_EQ(ioread32(ipp0[int{IPP_WEST} + IPP_HALF_DEFPIX_CORRECTION], 0x10), 4095u * 5088);
}

TEST_F(SensorTest, AStuckSpiMasterGivesUpWithAnError)
{
    board().sensors().stick_spi(1);
    evlog::Capture log;
    const auto start = board().now();
    EXPECT_EQ(write_spi_register_to_sensor(group(1), SENSOR_PAGE, 9, 1), -1);
    EXPECT_TRUE(log.contains("write_spi_register_to_sensor_unlocked: sensor 2: SPI master not ready")) << log.text();
    EXPECT_LE(board().now() - start, 1100ms);
    EXPECT_TRUE(board().sensors().commands(1).empty());
    EXPECT_EQ(wait_for_empty_spi_fifo(1, group(1)), -1);
    EXPECT_TRUE(log.contains("wait_for_empty_spi_fifo: sensor 2: SPI FIFO still not empty"));
    // The lock is free again for the next writer.
    EXPECT_EQ(write_spi_register_to_sensor(group(0), SENSOR_PAGE, 9, 1), 0);
}

TEST_F(SensorTest, AStuckSpiMasterEndsItsSensorsStartUpSequenceAtTheFirstTimeOut)
{
    board().sensors().stick_spi(1);
    evlog::Capture log;
    const auto start = board().now();
    EXPECT_EQ(init_sensors(iomapbus()), 0);
    // One time-out of the sequence, not one per register of it.
    const std::string first = "write_spi_register_to_sensor_unlocked: sensor 2: SPI master not ready, register " +
                              std::to_string(mode_writes()[0].reg) + " not written\n";
    size_t spi_errors = 0;
    for (const std::string& line : log.lines())
        spi_errors += line.find("sensor 2: SPI") != std::string::npos;
    EXPECT_TRUE(log.contains(first)) << log.text();
    EXPECT_LE(spi_errors, 3u) << log.text();
    EXPECT_LT(board().now() - start, 5s);
    EXPECT_TRUE(board().sensors().commands(1).empty());
    // The other sensors got the whole sequence.
    for (int s : {0, 2, 3}) {
        EXPECT_GE(board().sensors().commands(s).size(), mode_writes().size()) << s;
        EXPECT_EQ(sensor_is_good(s), 1) << s;
    }
    EXPECT_EQ(sensor_is_good(1), 0);
}

TEST_F(SensorTest, ALinkErrorIsLoggedOncePerEpisode)
{
    ASSERT_EQ(init_sensors(iomapbus()), 1);
    board().step(board().now() + 1ms); // takes the clear written at start-up
    evlog::Capture log;
    auto check = [&](uint32_t raise) {
        if (raise)
            board().sensors().raise_capture(1, raise);
        board().step(board().now() + 1s);
        sensor_check_slvs_irq_capture();
    };
    check(1u << 13 | 1u << 2);
    check(1u << 13);
    check(1u << 13);
    const auto error = "check_good_slvs_irq_capture: ERROR: sensor 2: ie_slvs_phy_ready: 0, "
                       "ie_slvs_skew_aligned: 1, slvs2csi_fifo_ready: 0, slvs_out_of_sync: 1\n";
    EXPECT_EQ(log.lines(), std::vector<std::string>{error});
    check(0);
    check(0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{error, "check_good_slvs_irq_capture: INFO: sensor 2: good\n"}));
    // A short suspension skips two checks and then starts from a clean
    // capture.
    sensor_shortly_suspend_slvs_irq_checking();
    check(1u << 6);
    check(0);
    check(0);
    EXPECT_EQ(log.lines().size(), 2u) << log.text();
    // While checks are off nothing is looked at.
    set_irq_capture_checks(0);
    check(1u << 1);
    EXPECT_EQ(log.lines().size(), 2u);
}

TEST_F(SensorTest, FrameRateSwitchKeepsTheOtherControlBits)
{
    fpga_frontend_ctrl_modify(0, FRONTEND_CTRL_CAMERA_LED);
    EXPECT_EQ(sensor_is_frontend_30p_enabled(), 1);
    sensor_enable_full_rate();
    EXPECT_EQ(sensor_is_frontend_30p_enabled(), 0);
    EXPECT_TRUE(board().front_end().camera_led());
    sensor_disable_full_rate();
    EXPECT_EQ(sensor_is_frontend_30p_enabled(), 1);
}

TEST(SensorNoiseModel, Constants)
{
    EXPECT_EQ(sensor_blacklevel(), 50);
    EXPECT_EQ(sensor_whitelevel(), 1023);
    EXPECT_FLOAT_EQ(sensor_conversion_gain(0), 2.0f);
    EXPECT_FLOAT_EQ(sensor_conversion_gain(20), 0.2f);
    EXPECT_FLOAT_EQ(sensor_read_noise_var(60), 43.56f);
    EXPECT_FLOAT_EQ(sensor_read_noise_var(59), 4.84f);
    EXPECT_FLOAT_EQ(sensor_fixedpattern_noise_var(60), 1.96f);
    EXPECT_FLOAT_EQ(sensor_fixedpattern_noise_var(59), 0.49f);
}

using SensorDeathTest = SensorTest;

TEST_F(SensorDeathTest, IndicesBeyondTheFourSensorsAreFatal)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    EXPECT_DEATH(sensor_is_good(4), "i < sizeof sensor_good / sizeof \\*sensor_good");
    EXPECT_DEATH(has_sensor(4), "i < sizeof files / sizeof \\*files");
    frontend_entry entry;
    EXPECT_DEATH(frontend_for_sensor(&entry, iomapbus(), 4), "Assertion `false' failed");
}

} // namespace
