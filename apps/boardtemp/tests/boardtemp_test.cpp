#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testsupport/progrun.h"
#include "tumbel_testing/board_test.h"

namespace {

constexpr uint32_t TEMP_SENSE = 0x500890;
constexpr const char* ADT7411 = "/sys/devices/platform/i2c_davinci.1/i2c-1/1-004b/temp1_input";
constexpr const char* LM73 = "/sys/devices/platform/i2c_davinci.1/i2c-1/1-0048/temp1_input";
constexpr const char* SENSOR_BOARD = "/sys/devices/platform/ocores-i2c.2/i2c-2/2-004b/temp1_input";

class Boardtemp : public tumbeltest::BoardTest {
protected:
    void sensor(const char* path, const std::optional<std::string>& content)
    {
        const std::string real = tumbeltest::sysroot().path(path);
        ::unlink(real.c_str());
        if (content)
            tumbeltest::sysroot().write(path, *content);
    }
    void fpga(uint32_t status, uint32_t measured)
    {
        board().window().write(TEMP_SENSE + 4, status);
        board().window().write(TEMP_SENSE + 8, measured);
    }
    progrun::Result run() { return progrun::run({progrun::bin("boardtemp")}); }
};

TEST_F(Boardtemp, ReportsEachReadingOnItsOwnLine)
{
    struct Case {
        std::optional<std::string> adt, lm73, sensor_board;
        uint32_t status, measured;
        std::string out;
    };
    const Case cases[] = {
        {"45250\n", "0x10\n", "-1500\n", 2, 170,
         "Main Board, ADT7411:   45.2 C\nMain Board, LM73:      0.0 C\nMain Board, FPGA:      42 C\n\n"
         "Sensor Board, ADT7411: -1.5 C\n"},
        // No newline, no file, an octal reading and a temperature below zero.
        {"45250", std::nullopt, "-500\n", 2, 100,
         "Main Board, ADT7411:   Error\nMain Board, LM73:      Error\nMain Board, FPGA:      -28 C\n\n"
         "Sensor Board, ADT7411: -0.5 C\n"},
        {"", "010000\n", "999\n", 0, 170,
         "Main Board, ADT7411:   Error\nMain Board, LM73:      4.0 C\nMain Board, FPGA:      Error: Read done not "
         "set\n\n"
         "Sensor Board, ADT7411: 0.9 C\n"},
        // A register word that reads as the bottom of an int wraps.
        {"1\n", "2\n", "3\n", 2, 0x80000000u,
         "Main Board, ADT7411:   0.0 C\nMain Board, LM73:      0.0 C\nMain Board, FPGA:      2147483520 C\n\n"
         "Sensor Board, ADT7411: 0.0 C\n"},
        {"1\n", "2\n", std::nullopt, 1, 170,
         "Main Board, ADT7411:   0.0 C\nMain Board, LM73:      0.0 C\nMain Board, FPGA:      Error: Read timeout\n\n"
         "Sensor Board, ADT7411: Error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        sensor(ADT7411, c.adt);
        sensor(LM73, c.lm73);
        sensor(SENSOR_BOARD, c.sensor_board);
        fpga(c.status, c.measured);
        board().window().write(TEMP_SENSE, 0);
        const auto r = run();
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, c.out);
        // A conversion was started; one that never set its done bit was aborted.
        EXPECT_EQ(board().window().read(TEMP_SENSE), c.status == 0 ? 2u : 1u);
    }
}

TEST_F(Boardtemp, ExtremeReadingsKeepAllTheirDigits)
{
    struct Case {
        const char* reading;
        const char* shown;
    };
    const Case cases[] = {
        {"-9223372036854775808\n", "-9223372036854775.8 C"},
        {"9223372036854775807\n", "9223372036854775.8 C"},
        {"2147483648000\n", "2147483648.0 C"},
        {"-2147483649999\n", "-2147483649.9 C"},
        {"4294967296500\n", "4294967296.5 C"},
        // Beyond a long strtol saturates: the value read is not known.
        {"-9223372036854775809\n", "Error"},
        {"-99999999999999999999\n", "Error"},
        {"99999999999999999999\n", "Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reading);
        sensor(ADT7411, "1000\n");
        sensor(LM73, "2000\n");
        sensor(SENSOR_BOARD, c.reading);
        fpga(2, 170);
        const auto r = run();
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, std::string("Main Board, ADT7411:   1.0 C\nMain Board, LM73:      2.0 C\n"
                                     "Main Board, FPGA:      42 C\n\nSensor Board, ADT7411: ") +
                             c.shown + "\n");
    }
}

TEST_F(Boardtemp, AnUnmappableWindowStillReportsTheSensorBoard)
{
    sensor(ADT7411, "1000\n");
    sensor(LM73, "2000\n");
    sensor(SENSOR_BOARD, "3000\n");
    const std::string uio = tumbeltest::sysroot().path("/sys/class/uio/uio0/name");
    tumbeltest::sysroot().write("/sys/class/uio/uio0/name", "something_else\n");
    const auto r = run();
    EXPECT_EQ(r.exit_status, 0);
    // The library's event log shares standard output (a pipe here): its
    // message stands where it was written, between the report's lines.
    EXPECT_EQ(r.out, "Main Board, ADT7411:   1.0 C\nMain Board, LM73:      2.0 C\n"
                     "Failed to obtain uionum for fpga_emif_registers\n"
                     "Main Board, FPGA:       Error, fpgareg_init() failed\n\nSensor Board, ADT7411: 3.0 C\n");
}

// Each failed reading has its line and the rest still count; a report in
// which nothing at all could be read fails.
TEST_F(Boardtemp, FailsOnlyWhenNoReadingAtAll)
{
    struct Case {
        std::optional<std::string> sensor_board;
        uint32_t status;
        int exit_status;
    };
    const Case cases[] = {
        {std::nullopt, 1, 1}, // FPGA read timeout
        {std::nullopt, 0, 1}, // FPGA done bit not set
        {"3000\n", 1, 0},
        {std::nullopt, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << " " << c.sensor_board.value_or("(none)"));
        sensor(ADT7411, std::nullopt);
        sensor(LM73, "no newline");
        sensor(SENSOR_BOARD, c.sensor_board);
        fpga(c.status, 170);
        const auto r = run();
        EXPECT_EQ(r.exit_status, c.exit_status) << r.out;
    }
}

TEST_F(Boardtemp, AnUnmappableWindowAndNoSensorFails)
{
    tumbeltest::sysroot().write("/sys/class/uio/uio0/name", "something_else\n");
    const auto r = run();
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.out.find("Sensor Board, ADT7411: Error\n"), std::string::npos) << r.out;
}

} // namespace
