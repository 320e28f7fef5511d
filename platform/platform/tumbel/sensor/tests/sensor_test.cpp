/*
 * Tests the sensor layer and its two drivers, imx121 and imx172, against a simulated SPI sensor
 * that keeps both a register file and the raw bytes sent. Calls go through the generic sensor
 * functions, which use the driver that the global sensor pointer selects, or straight to a
 * driver's own functions. Each test then compares bytes, registers, shadow values or captured log
 * lines. The driver choice, the SPI operations and the register maps are shared state, so start()
 * sets them up afresh for a given sensor.
 */
#include "devops/devops.h"
#include "sensor/sensor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "eventlog/capture.h"
#include "fpga/fpgareg.h"
#include "fpga/frontend_utils.h"
#include "sensor/imx121.h"
#include "sensor/imx172.h"
#include "tumbel_testing/board_test.h"
#include "tumbel_testing/fake_clock.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Sensor : public tumbeltest::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        clock = std::make_unique<tumbeltest::FakeClock>(&board());
        kv_devops_install(KV_DEVCLASS_SPI, board().spi_sensor().ops());
        ASSERT_EQ(fpgareg_init(), 0);
    }
    void TearDown() override
    {
        // Exit comes while the SPI operations are still installed, because it closes the device
        // through them. It must also accept a second call, as one test has already exited by this
        // point.
        sensor_exit();
        kv_devops_install(KV_DEVCLASS_SPI, nullptr);
        clock.reset();
        BoardTest::TearDown();
    }
    // Starts the driver of the fitted sensor with its defaults loaded.
    void start(bool imx121)
    {
        // The old clock is dropped before the board is powered on again and a new one is built
        // afterwards, so none spans the change.
        clock.reset();
        power_on({imx121});
        clock = std::make_unique<tumbeltest::FakeClock>(&board());
        kv_devops_install(KV_DEVCLASS_SPI, board().spi_sensor().ops());
        ASSERT_EQ(fpgareg_init(), 0);
        sensor = &imx172_sensor; // as at process start: the choice is made once
        ASSERT_EQ(sensor_init(), 0);
        ASSERT_STREQ(sensor->name, imx121 ? "imx121" : "imx172");
        ASSERT_EQ(sensor_set_default(), 0);
        // Drops the messages sent by the defaults, so tests see just their own traffic; the
        // register values stay.
        spi().clear_bytes();
    }
    tumbel_sim::SpiSensor& spi() { return board().spi_sensor(); }

    std::unique_ptr<tumbeltest::FakeClock> clock;
};

TEST_F(Sensor, DefaultsReachTheSensorRegisterFile)
{
    // Does not use start(), which would clear the very bytes this test compares.
    power_on({true});
    kv_devops_install(KV_DEVCLASS_SPI, spi().ops());
    sensor = &imx172_sensor;
    ASSERT_EQ(sensor_init(), 0);
    ASSERT_EQ(sensor_set_default(), 0);
    // Only the entries flagged for set_default are sent, in map order, 16-bit
    // ones as two messages.
    Bytes expected;
    for (int i = 0; i < imx121_regmap_size; ++i) {
        const sensor_regmap_entry& e = imx121_regmap[i];
        // Holds for unflagged entries too: the shadow value is the default even when nothing is
        // sent.
        EXPECT_EQ(e.current_value, e.default_value) << e.name;
        if (!e.set_default)
            continue;
        // A message is 0x81, address high byte, address low byte, then one data byte.
        expected.insert(expected.end(),
                        {0x81, static_cast<uint8_t>(e.address >> 8), static_cast<uint8_t>(e.address & 0xFF),
                         static_cast<uint8_t>(e.default_value & 0xFF)});
        EXPECT_EQ(spi().reg(e.address), e.default_value & 0xFF) << e.name;
        if (e.is_16bit) {
            // The high half of a 16-bit value lives at the next address, so 0x0345 at 0x0009 is
            // 0x45 there and 0x03 at 0x000A.
            uint16_t high = static_cast<uint16_t>(e.address + 1);
            expected.insert(expected.end(), {0x81, static_cast<uint8_t>(high >> 8), static_cast<uint8_t>(high & 0xFF),
                                             static_cast<uint8_t>(e.default_value >> 8)});
            EXPECT_EQ(spi().reg(high), e.default_value >> 8) << e.name;
        }
    }
    EXPECT_EQ(spi().bytes(), expected);
    EXPECT_EQ(spi().reg(0x0300), 0); // test pattern registers are not flagged
}

TEST_F(Sensor, RegisterWritesAreFourByteMessages)
{
    start(false);
    EXPECT_EQ(imx172_write_reg(0x0002, 1), 0);
    EXPECT_EQ(spi().bytes(), (Bytes{0x81, 0x00, 0x02, 0x01}));
    spi().clear_bytes();
    EXPECT_EQ(imx172_write_reg(0x0009, 0x0345), 0);
    EXPECT_EQ(spi().bytes(), (Bytes{0x81, 0x00, 0x09, 0x45, 0x81, 0x00, 0x0A, 0x03}));

    evlog::Capture log;
    EXPECT_EQ(imx172_write_reg(0x0020, 1), -1);
    spi().set_failing(true);
    EXPECT_EQ(imx172_write_reg(0x0002, 7), -1);
    spi().set_failing(false);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "imx172: Address 0x20 is not part of the register map\n",
                               "imx172: Can't write to sensor spi device 5(Input/output error)\n",
                           }));
    EXPECT_EQ(spi().reg(0x0002), 1); // the shadow and the sensor keep the old value
    // Relies on entry 2 of the map being register 0x0002. The failed write of 7 must leave the 1
    // written earlier, so the shadow may change after a successful transfer but not before.
    EXPECT_EQ(imx172_regmap[2].current_value, 1);
}

TEST_F(Sensor, GainIsClampedAndSent)
{
    start(false);
    EXPECT_EQ(sensor_setgain(500, 5), 0);
    // Analog 500 is raised to the lower limit 833, which is 0x0341 and goes out as 0x41 then 0x03.
    // Digital 5 is cut to 3.
    EXPECT_EQ(spi().bytes(), (Bytes{0x81, 0x00, 0x09, 0x41, 0x81, 0x00, 0x0A, 0x03, 0x81, 0x00, 0x11, 0x03}));
    int analog = 0, digital = 0;
    sensor_getgain(&analog, &digital);
    EXPECT_EQ(analog, 833);
    EXPECT_EQ(digital, 3);

    start(true);
    EXPECT_EQ(sensor_setgain(5000, 1), 0);
    // The shift binds tighter than the OR, so this joins low and high byte. 5000 is cut to the
    // IMX121 upper limit, 1920.
    EXPECT_EQ(spi().reg(0x0008) | spi().reg(0x0009) << 8, 1920);
    EXPECT_EQ(spi().reg(0x0010), 1);
}

TEST_F(Sensor, GainConversionTable)
{
    struct Case {
        const sensor_funcs* funcs;
        int code;
        float dB;
    };
    const Case cases[] = {
        {&imx121_funcs, 1024, static_cast<float>(-20 * log10(0.5) - 6.0206)}, // about 0 dB
        {&imx121_funcs, 0, -6.0206f},
        {&imx172_funcs, 1957, 17.5058f},
        {&imx172_funcs, 833, static_cast<float>(-20 * log10((2048.0 - 833) / 2048) - 9.54)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(c.funcs->analog_gain_native_to_dB(c.code), c.dB, 1e-3) << c.code;
        int back = c.funcs->analog_gain_dB_to_native(c.funcs->analog_gain_native_to_dB(c.code));
        // Converting back cuts a float to an integer, so the code may be off by one.
        EXPECT_NEAR(back, c.code, 1) << c.code;
    }
    EXPECT_NEAR(imx121_funcs.analog_gain_native_to_dB(1024), 0.0f, 1e-4);

    // Values that cannot be codes land on the limits before the cut.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Converting an infinite, NaN or huge float to int is undefined in C++, so clamping has to
    // come first. NaN ends at the lower limit here.
    const std::pair<float, int> limits121[] = {{inf, 1920}, {-inf, 0}, {nan, 0}, {1e30f, 1920}, {-1e30f, 0}};
    for (auto [dB, code] : limits121)
        EXPECT_EQ(imx121_funcs.analog_gain_dB_to_native(dB), code) << dB;
    const std::pair<float, int> limits172[] = {{inf, 1957}, {-inf, 833}, {nan, 833}, {100.0f, 1957}};
    for (auto [dB, code] : limits172)
        EXPECT_EQ(imx172_funcs.analog_gain_dB_to_native(dB), code) << dB;
}

TEST_F(Sensor, AnalogGainInDecibels)
{
    start(true);
    ASSERT_EQ(sensor_setgain(100, 2), 0);
    EXPECT_EQ(sensor_set_analog_gain_dB(0.0f), 0);
    int analog = 0, digital = 0;
    sensor_getgain(&analog, &digital);
    EXPECT_EQ(analog, 1024);
    // Setting the gain in dB replaces the analog part and keeps the digital 2 set before.
    EXPECT_EQ(digital, 2);
    EXPECT_NEAR(sensor_get_analog_gain_dB(), 0.0f, 0.01f);
    evlog::Capture log;
    // The generic layer rejects NaN before it gets to the driver's conversion, which would have
    // turned it into the lowest code.
    EXPECT_EQ(sensor_set_analog_gain_dB(std::numeric_limits<float>::quiet_NaN()), -1);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"sensor: Analog gain in dB is not a number\n"});
    float high = 0;
    sensor_max_analog_gain_dB(&high);
    EXPECT_NEAR(high, imx121_funcs.analog_gain_native_to_dB(1920), 1e-6);
}

TEST_F(Sensor, IntegrationTimeFromTheShutterRegisters)
{
    start(true); // SPL 0 and SHR 7 after the defaults, 60 frames per second
    // Time is (2184 * lines + 141) clocks at 288 MHz, with lines = 2200 - SHR. SHR 7 gives 2193
    // lines, 4789653 clocks and about 16.63 ms.
    EXPECT_NEAR(sensor_get_integration_time(), (2184.0 * 2193 + 141) / 2.88e8 * 1000, 1e-3);
    EXPECT_NEAR(sensor_get_integration_time(), 16.63f, 0.01f);

    struct Case {
        float ms;
        int shr;
    };
    const Case cases[] = {
        {1000.0f, 7},
        {8.0f, 2200 - static_cast<int>((8.0f / 1000 * 2.88e8f - 141) / 2184) - 1},
        {0.0f, 2196},   // the longest shutter, 2200 - 4
        {-1e30f, 2196}, // huge values clamp before the cut
        {1e30f, 7},
        {std::numeric_limits<float>::infinity(), 7},
        {-std::numeric_limits<float>::infinity(), 2196},
    };
    for (const Case& c : cases) {
        spi().clear_bytes();
        EXPECT_EQ(sensor_set_integration_time(c.ms), 0) << c.ms;
        int shr = spi().reg(0x0006) | spi().reg(0x0007) << 8;
        EXPECT_NEAR(shr, c.shr, 1) << c.ms;
        // Two four-byte messages, one for each half of SHR, are sent even when the value stays the
        // same, as in the first case.
        EXPECT_EQ(spi().bytes().size(), 8u) << c.ms;
    }
    frontend_30p_enable(1);
    EXPECT_EQ(sensor_set_integration_time(0.0f), 0);
    // With 30p on the frame is 4400 lines instead of 2200, so the upper SHR limit becomes 4400 -
    // 4.
    EXPECT_EQ(spi().reg(0x0006) | spi().reg(0x0007) << 8, 4396);
    evlog::Capture log;
    EXPECT_EQ(sensor_set_integration_time(std::numeric_limits<float>::quiet_NaN()), -1);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"imx121: Integration time is not a number\n"});
}

TEST_F(Sensor, TestPatternsAndReadoutDirection)
{
    start(true);
    EXPECT_EQ(sensor_testpattern(5), 0);
    EXPECT_EQ(spi().bytes(), (Bytes{0x81, 0x03, 0x00, 3, 0x81, 0x03, 0x07, 138}));
    spi().clear_bytes();
    EXPECT_EQ(sensor_testpattern(0), 0);
    // Pattern 0 rewrites just the mode register, whereas pattern 5 also sets 0x0307.
    EXPECT_EQ(spi().bytes(), (Bytes{0x81, 0x03, 0x00, 19}));
    spi().clear_bytes();
    EXPECT_EQ(sensor_testpattern(7), 0);
    // An unknown pattern number is accepted with 0 and sends nothing.
    EXPECT_TRUE(spi().bytes().empty());
    EXPECT_EQ(sensor_flip_image_hor_axis(1), 0);
    // The IMX121 flips at once: bit 7 is added to 0x21 and the other bits are kept.
    EXPECT_EQ(spi().reg(0x000d), 0x21 | 0x80);
    EXPECT_EQ(sensor_is_flip_image_hor_axis(), 1);
    EXPECT_EQ(sensor_whitelevel(), 780u * 4);
    EXPECT_EQ(sensor_blacklevel(), 0x64u * 4);

    start(false);
    EXPECT_EQ(sensor_testpattern(6), 0);
    EXPECT_EQ(spi().bytes(), (Bytes{0x81, 0x00, 0x3b, 17, 0x81, 0x00, 0x3c, 11}));
    spi().clear_bytes();
    EXPECT_EQ(sensor_flip_image_hor_axis(1), 0);
    EXPECT_TRUE(spi().bytes().empty()); // applied with the next defaults
    // On the IMX172 the flip changes the timing immediately, one line less back porch, while
    // register 0x001a waits for the next sensor_set_default().
    EXPECT_EQ(sensor_get_frontend_timing()->ver_backporch, 30);
    EXPECT_EQ(sensor_set_default(), 0);
    EXPECT_EQ(spi().reg(0x001a), 1);
    EXPECT_EQ(sensor_flip_image_hor_axis(0), 0);
    EXPECT_EQ(sensor_get_frontend_timing()->ver_backporch, 31);
}

TEST_F(Sensor, BothDriversForgetTheirDeviceOnExit)
{
    for (bool imx121 : {true, false}) {
        start(imx121);
        EXPECT_TRUE(spi().device_open());
        EXPECT_EQ(sensor_exit(), 0);
        EXPECT_FALSE(spi().device_open());
        evlog::Capture log;
        // The setter still returns 0 after exit; the lost device shows up just in the log.
        EXPECT_EQ(sensor_setgain(900, 0), 0);
        std::string expected = imx121 ? "imx121" : "imx172";
        expected += ": Invalid file descriptor\n";
        EXPECT_EQ(log.lines().front(), expected);
    }
}

TEST_F(Sensor, StopSwitchesTheFrontEndOff)
{
    start(true);
    frontend_sensor_enable(1);
    sensor_stop();
    EXPECT_EQ(word(mempmap.cam0.front_end) & 1, 0u);
    // Stopping sleeps exactly once, for 1 unit, and leaves bit 0 of the first front-end word
    // clear.
    EXPECT_EQ(clock->sleeps, std::vector<unsigned>{1});
}

} // namespace
