#include <unistd.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "board/audio_chips.h"
#include "board/hwmon.h"
#include "board/top_level.h"
#include "command_board_test.h"
#include "defpix/defpix.h"
#include "ledcontrol/ledcontrol.h"
#include "sensor/sensor.h"
#include "subproduct/korvanesubproduct.h"
#include "testsupport/special_files.h"

namespace {

using imagetest::CommandBoardTest;

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

using ConsoleCameraStatus = CommandBoardTest;

TEST_F(ConsoleCameraStatus, ReportsWhatTheBoardHolds)
{
    board().hwmon().set_reading("board_id", 3);
    board().hwmon().set_reading("board_rev", 1);
    board().hwmon().set_reading("power_mb_12V0_mV", 12000);
    board().hwmon().set_reading("power_mb_12V0_mA", 1000);
    board().hwmon().set_reading("power_mb_12V0_mW", 14350);
    board().hwmon().set_reading("power_mb_1V2_mV", 1200);
    board().hwmon().set_reading("power_mb_1V2_mA", 500);
    board().hwmon().set_reading("power_mb_A3V0_mV", 0);
    board().hwmon().set_reading("power_sb2_5V0_mA", 300);
    board().hwmon().remove_reading("fan2");
    board().lens_motors().remove("iris2");
    board().audio_chips().chip(board::AudioChips::PCM9211).pages[0][52] = 1;
    // On a board the attributes are sysfs files: real ones of this machine
    // stand in for a number and a line of text.
    const std::string hwmon = board::Hwmon::DIRECTORY;
    const testsupport::RealAttributeLink bom(boardtest::shared_sysroot(), hwmon + "/board_bom");
    const testsupport::RealAttributeLink fan(boardtest::shared_sysroot(), hwmon + "/fan1");

    EXPECT_EQ(run(com_camera_status, "camera_status"), 0);
    const std::string& text = output();
    EXPECT_EQ(text.rfind("\nCamera status:\n Hardware identity:\n", 0), 0u);
    EXPECT_TRUE(contains(text, "  Main Board: product: 3, revision: B, bom: " + bom.value() + "\n")) << text;
    EXPECT_TRUE(contains(text, "  Sensor 1: on\n")) << text;
    EXPECT_TRUE(contains(text, " Motor iris2: Unable to connect, ")) << text;
    EXPECT_FALSE(contains(text, " Motor focus0:"));
    EXPECT_TRUE(contains(text, " HDMI ARC: Input 2\n"));
    EXPECT_TRUE(contains(text, " FPGA chip-ID: 0x00005a1720240907\n")) << text;
    EXPECT_TRUE(contains(text, "  uptime_mb: " + board().hwmon().reading("uptime_mb").substr(0, 5) + " minutes\n"));
    EXPECT_TRUE(contains(text, "  fan1: " + fan.value() + "\n")) << text;
    EXPECT_TRUE(contains(text, "  fan2: Failed\n"));
    EXPECT_TRUE(contains(text, "  temp_mb_fpga: 55500\n"));
    // The 12 V rail reports its own power, not volts times amps.
    EXPECT_TRUE(contains(text, "  12V: 12000mV 1000mA 14350mW\n")) << text;
    EXPECT_TRUE(contains(text, "  1V2: 1200mV 500mA 600mW\n"));
    EXPECT_TRUE(contains(text, "  Sensor 2 5V0: 300mA \n")) << text;
    EXPECT_FALSE(contains(text, "A3V0"));
}

TEST_F(ConsoleCameraStatus, ListsEveryRailOfTheMainAndSensorBoards)
{
    // Label and voltage attribute of each rail, in the order printed.
    std::vector<std::pair<std::string, std::string>> rails = {
        {"Core", "power_mb_0V9_core_mV"},
        {"12V", "power_mb_12V0_mV"},
        {"1V0_ETH", "power_mb_1V0_eth_mV"},
        {"1V2_HDMI", "power_mb_1V2_hdmi_mV"},
        {"1V2", "power_mb_1V2_mV"},
        {"1V8_ETH", "power_mb_1V8_eth_mV"},
        {"1V8", "power_mb_1V8_mV"},
        {"2V5", "power_mb_2V5_mV"},
        {"3V0_FPGA", "power_mb_3V0_fpga_mV"},
        {"3V0_HDMI", "power_mb_3V0_hdmi_mV"},
        {"3V0_STANDBY", "power_mb_3V0_standby_mV"},
        {"5V0", "power_mb_5V0_mV"},
        {"A3V0", "power_mb_A3V0_mV"},
        {"A5V0", "power_mb_A5V0_mV"},
        {"GXBL", "power_mb_gxbl_mV"},
        {"VCCL", "power_mb_vccl_hps_mV"},
        {"VCCRT", "power_mb_vccrt_gxbl_mV"},
        {"VXX", "power_mb_vxx_mV"},
    };
    for (int n = 1; n <= 4; ++n) {
        const std::string board = std::to_string(n);
        for (const auto& [name, attribute] : std::vector<std::pair<std::string, std::string>>{
                 {"1V1", "1V1"},
                 {"1V8_IO", "1V8_io"},
                 {"1V8_S", "1V8_s"},
                 {"2V9", "2V9"},
                 {"3V3", "3V3"},
                 {"5V0", "5V0"},
                 {"call LED", "ledc"},
                 {"focus MAP", "focus_map"},
                 {"focus MBP", "focus_mbp"},
                 {"iris MAP", "iris_map"},
                 {"iris MBP", "iris_mbp"},
             }) {
            if (name == "call LED" && n != 1)
                continue;
            rails.emplace_back("Sensor " + board + " " + name, "power_sb" + board + "_" + attribute + "_mV");
        }
    }
    ASSERT_EQ(rails.size(), 59u);
    for (const auto& rail : rails)
        board().hwmon().set_reading(rail.second, 1000);

    EXPECT_EQ(run(com_camera_status, "camera_status"), 0);
    const std::string& text = output();
    const std::string heading = " Voltages, currents and powers:\n";
    const size_t start = text.find(heading);
    ASSERT_NE(start, std::string::npos) << text;
    // Each line is "  <label>: " and the rail's values, the section ends
    // with an empty line.
    std::vector<std::string> printed;
    size_t at = start + heading.size();
    for (size_t end; (end = text.find('\n', at)) != std::string::npos && end > at; at = end + 1) {
        const std::string line = text.substr(at, end - at);
        const size_t colon = line.find(": ");
        ASSERT_EQ(line.rfind("  ", 0), 0u) << line;
        ASSERT_NE(colon, std::string::npos) << line;
        EXPECT_NE(line.find("mV"), std::string::npos) << line;
        printed.push_back(line.substr(2, colon - 2));
    }
    std::vector<std::string> expected;
    for (const auto& rail : rails)
        expected.push_back(rail.first);
    EXPECT_EQ(printed, expected) << text;
}

TEST_F(ConsoleCameraStatus, HardwareNamesTheProductAndRevision)
{
    set_korvane_subproduct(KORVANE_SUBPRODUCT_KORVANE);
    boardtest::shared_sysroot().write("/run/hwconfig/ver", "2\n");
    EXPECT_EQ(run(com_hardware, "hardware"), 1);
    EXPECT_EQ(output(),
              std::string("Product: Korvane\nRevision: ") + static_cast<char>('A' + get_product_rev()) + "\n");
}

using ConsoleDefectPixels = CommandBoardTest;

TEST_F(ConsoleDefectPixels, SaveAndLoadNeedTheAdministrator)
{
    const std::string file = "/config/defpix.cal";
    ::unlink(boardtest::shared_sysroot().path(file).c_str());
    remote_user(false);
    EXPECT_EQ(run(com_defpix, "defectpixelcal save " + file), -2);
    EXPECT_EQ(output(), "You are not authorized to run this command\n");
    EXPECT_FALSE(boardtest::shared_sysroot().exists(file));
    // Reading other commands stays open to everyone.
    EXPECT_EQ(run(com_defpix, "defectpixelcal settings"), 1);

    remote_user(true);
    EXPECT_EQ(run(com_defpix, "defectpixelcal save " + file), 1);
    EXPECT_EQ(boardtest::shared_sysroot().read(file).size(), 4 * sizeof(defpix_record));

    remote_user(false);
    defpix_set_enable(0);
    EXPECT_EQ(run(com_defpix, "defectpixelcal load " + file), -2);
    EXPECT_EQ(defpix_get_enable(), 0);
    remote_user(true);
    EXPECT_EQ(run(com_defpix, "defectpixelcal load " + file), 1);
    EXPECT_EQ(defpix_get_enable(), 1);
}

TEST_F(ConsoleDefectPixels, ShowSensorBriefPrintsTheHeadOnly)
{
    EXPECT_EQ(run(com_defpix, "defectpixelcal show-sensor 1 brief"), 1);
    EXPECT_TRUE(contains(output(), "\nThresholds:    "));
    EXPECT_TRUE(contains(output(), "\nCounts:        "));
    EXPECT_TRUE(contains(output(), "          WEST ("));
    EXPECT_FALSE(contains(output(), "Index"));
    EXPECT_EQ(run(com_defpix, "defectpixelcal show 1"), 1);
    EXPECT_FALSE(contains(output(), "Thresholds"));
    EXPECT_TRUE(contains(output(), "  Index  |  Offset  |  Location (Y, X)"));
}

TEST_F(ConsoleDefectPixels, VwinposMovesTheSensorsReadoutWindow)
{
    EXPECT_EQ(run(com_defpix, "defectpixelcal vwinpos 1 2 200"), 1);
    step_within_frame();
    EXPECT_EQ(sensor_get_vwinpos(1), 200);
    EXPECT_EQ(run(com_defpix, "defectpixelcal vwinpos 1 2"), 1);
    step_within_frame();
    EXPECT_EQ(sensor_get_vwinpos(1), 243);

    // Both ends of the readout start are taken; just outside, and words that
    // are not wholly decimal, leave the window where it was.
    struct Case {
        const char* line;
        int result;
        int position;
    };
    const Case cases[] = {
        {"defectpixelcal vwinpos 1 2 0", 1, 0},         {"defectpixelcal vwinpos 1 2 486", 1, 486},
        {"defectpixelcal vwinpos 1 2 -1", -8, 486},     {"defectpixelcal vwinpos 1 2 487", -8, 486},
        {"defectpixelcal vwinpos 1 2 200abc", -8, 486}, {"defectpixelcal vwinpos 1 2 0x10", -8, 486},
        {"defectpixelcal vwinpos 1 2x 200", -8, 486},   {"defectpixelcal vwinpos 0x1 2 200", -8, 486},
        {"defectpixelcal vwinpos 1 2 010", 1, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(com_defpix, c.line), c.result) << c.line;
        step_within_frame();
        EXPECT_EQ(sensor_get_vwinpos(1), c.position) << c.line;
    }
}

TEST_F(ConsoleDefectPixels, WithoutSubCommandTheTableIsPrinted)
{
    EXPECT_EQ(run(com_defpix, "defectpixelcal"), 2);
    EXPECT_EQ(output().rfind(" -- Defect Pixel Calibration/Correction Commands --\n      calibrate            : ", 0),
              0u)
        << output();
}

class ConsoleNoiseReduction : public CommandBoardTest, public kvshell::NoiseReductionConsole {
protected:
    void SetUp() override
    {
        CommandBoardTest::SetUp();
        hooks().noise_reduction = this;
        install_hooks();
    }
    bool has_controller(int ipp) override { return ipp == 0 || ipp == 1; }
    void dump(int ipp, console_output* channel) override { con_out(channel, "controller %d\n", ipp); }
    void set_refocus(int ipp, bool on) override { calls.emplace_back(ipp, on ? 1 : 0, -1.0f); }
    int set_modifier(int ipp, unsigned row, unsigned step, float value) override
    {
        calls.emplace_back(ipp, static_cast<int>(row * 100 + step), value);
        return row < 13 && step < 10 ? 0 : -1;
    }
    void set_enabled(int ipp, bool on) override { calls.emplace_back(ipp, on ? 1 : 0, -2.0f); }
    std::vector<std::tuple<int, int, float>> calls;
};

TEST_F(ConsoleNoiseReduction, SubCommandsReachTheControllerOfThePipeline)
{
    EXPECT_EQ(run(com_nr_command, "noise-reduction info 1"), 1);
    EXPECT_EQ(output(), "controller 1\n");
    EXPECT_EQ(run(com_nr_command, "noise-reduction set-modifier 0 3 0x9 1.5"), 1);
    EXPECT_EQ(run(com_nr_command, "noise-reduction set-modifier 0 13 0 1"), -1);
    EXPECT_EQ(run(com_nr_command, "noise-reduction refocus 1 enable"), 1);
    EXPECT_EQ(run(com_nr_command, "noise-reduction disable 0"), 1);
    // Not wholly numbers: refused before the controller is asked.
    for (const char* line : {"noise-reduction set-modifier 0 3 0x9 1.5zz", "noise-reduction set-modifier 0 3zz 0 1",
                             "noise-reduction set-modifier 0 3 0x9zz 1", "noise-reduction set-modifier 0 3 0 0x1",
                             "noise-reduction set-modifier 0 3 0 -0.001", "noise-reduction set-modifier 0 3 0 nan",
                             "noise-reduction set-modifier 0 99999999999 0 1", "noise-reduction enable 0x0",
                             "noise-reduction enable 0abc"})
        EXPECT_EQ(run(com_nr_command, line), -8) << line;
    const std::vector<std::tuple<int, int, float>> expected = {
        {0, 309, 1.5f}, {0, 1300, 1.0f}, {1, 1, -1.0f}, {0, 0, -2.0f}};
    EXPECT_EQ(calls, expected);
}

TEST_F(ConsoleNoiseReduction, WithoutControllersEveryPipelineIsRefused)
{
    hooks().noise_reduction = nullptr;
    install_hooks();
    EXPECT_EQ(run(com_nr_command, "noise-reduction info 0"), -8);
    EXPECT_EQ(output(), "");
}

using ConsoleDriverCommands = CommandBoardTest;

TEST_F(ConsoleDriverCommands, VideoFormatSwitchesTheFrontEndRate)
{
    EXPECT_EQ(run(com_videoformat, "video-format set 3"), 1);
    EXPECT_EQ(output(), "Current frame rate is: 30\n");
    EXPECT_TRUE(sensor_is_frontend_30p_enabled());
    EXPECT_EQ(run(com_videoformat, "video-format set 60"), 1);
    EXPECT_FALSE(sensor_is_frontend_30p_enabled());
    EXPECT_EQ(run(com_videoformat, "video-format get"), 1);
    EXPECT_EQ(output(), "Current frame rate is: 60\n");
    EXPECT_EQ(run(com_videoformat, "video-format set 45"), 1);
    EXPECT_EQ(output(), "usage : \nvideo-format set [30|60]\nsets the frame rate\n");
    EXPECT_FALSE(sensor_is_frontend_30p_enabled());
}

TEST_F(ConsoleDriverCommands, StatusbarShowsAndHidesThePartsThroughItsHook)
{
    std::vector<std::pair<kvshell::StatusbarPart, bool>> seen;
    hooks().statusbar = [&](kvshell::StatusbarPart part, bool show) { seen.emplace_back(part, show); };
    install_hooks();
    EXPECT_EQ(run(com_statusbar, "statusbar show fpga"), 1);
    EXPECT_EQ(run(com_statusbar, "statusbar hide"), 1);
    EXPECT_EQ(run(com_statusbar, "statusbar hide lens"), -3);
    EXPECT_EQ(output().rfind("statusbar show|hide [fpga|main|sgi|paired]\n\nList of statusbar sub commands:\n", 0), 0u);
    const std::vector<std::pair<kvshell::StatusbarPart, bool>> expected = {{kvshell::StatusbarPart::Fpga, true},
                                                                           {kvshell::StatusbarPart::All, false}};
    EXPECT_EQ(seen, expected);
}

TEST_F(ConsoleDriverCommands, SysLedQueuesKnownNamesAndRefusesOthers)
{
    ASSERT_NE(ledInit(), 0);
    EXPECT_EQ(run(com_sysLed, "sys-led led red fast"), 1);
    EXPECT_EQ(output(), "Led red set to mode fast OK.\n");
    EXPECT_EQ(run(com_sysLed, "sys-led led red blink"), -5);
    EXPECT_EQ(output(), "Invalid led name or state (red, blink).\n");
    EXPECT_EQ(run(com_sysLed, "sys-led states nowhere"), 1);
    EXPECT_EQ(output(), "Led state nowhere set ERROR.\n");
    EXPECT_EQ(run(com_sysLed, "sys-led states idle"), 1);
    EXPECT_EQ(output(), "Led state idle set OK.\n");
    ledExit();
    EXPECT_EQ(run(com_sysLed, "sys-led"), 1);
    EXPECT_EQ(output().rfind("usage: sys-led <states boot|idle|standby|", 0), 0u);
    EXPECT_TRUE(contains(output(), "|missedcallidle>\n               <led status|alarm|"));
}

// Argument errors of every group, as the console answers them.
struct ArgumentCase {
    int (*command)(const command_arg*);
    const char* line;
    int result;
};

class ConsoleArgumentErrors : public CommandBoardTest, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ConsoleArgumentErrors, AreRefusedWithTheirResult)
{
    EXPECT_EQ(run(GetParam().command, GetParam().line), GetParam().result) << output();
}

INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleArgumentErrors,
    ::testing::Values(
        ArgumentCase{com_focus, "focus", -1}, ArgumentCase{com_focus, "focus ?", 2},
        ArgumentCase{com_focus, "focus pos 1 2 3", -5}, ArgumentCase{com_focus, "focus osd maybe", -5},
        ArgumentCase{com_focus, "focus sweep most", -5}, ArgumentCase{com_focus, "focus brenvik x", -5},
        ArgumentCase{com_focus, "focus info x 0", 1}, ArgumentCase{com_focus, "focus mode help", 2},
        ArgumentCase{com_exposure, "exposure mode sideways", -5}, ArgumentCase{com_exposure, "exposure debug none", -5},
        ArgumentCase{com_exposure, "exposure dump", -5}, ArgumentCase{com_exposure, "exposure brenvik", -5},
        ArgumentCase{com_defpix, "defectpixelcal show-sensor 5", -8},
        ArgumentCase{com_defpix, "defectpixelcal show-sensor 0", -8},
        ArgumentCase{com_defpix, "defectpixelcal show-sensor 1x", -8},
        ArgumentCase{com_defpix, "defectpixelcal show-sensor 0x1", -8},
        ArgumentCase{com_defpix, "defectpixelcal enable now", -8},
        ArgumentCase{com_defpix, "defectpixelcal vwinpos 1 2 487", -8},
        ArgumentCase{com_defpix, "defectpixelcal vwinpos 3 1", -8},
        ArgumentCase{com_defpix, "defectpixelcal vwinpos 1 0", -8}, ArgumentCase{com_defpix, "defectpixelcal save", -8},
        ArgumentCase{com_nr_command, "noise-reduction info 2", -8},
        ArgumentCase{com_nr_command, "noise-reduction info x", -8}, ArgumentCase{com_nr_command, "noise-reduction", 2},
        ArgumentCase{com_nr_command, "noise-reduction bogus 0", 2},
        ArgumentCase{com_videoformat, "video-format rate", -1}, ArgumentCase{com_videoformat, "video-format", 1},
        ArgumentCase{com_sysLed, "sys-led states", 1}, ArgumentCase{com_sysLed, "sys-led led red", 2},
        ArgumentCase{com_sysLed, "sys-led blink red", -5},
        ArgumentCase{com_white_balance, "white-balance rgb-dump 9", -5},
        ArgumentCase{com_lfd_command, "video-lfd enable now", -5}, ArgumentCase{com_lfd_command, "video-lfd help", 2}));

} // namespace
