#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iomanip>
#include <limits>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "aaa-stats/aaa_stats.h"
#include "command_board_test.h"
#include "exposure_korvane/exposure_korvane.h"
#include "focus_common/focus_logger.h"
#include "focus_korvane/FocusOffsetCalculator.h"
#include "focus_korvane/focus_korvane.h"
#include "kvshell/image_commands.h"
#include "sensor/sensor.h"
#include "wb_korvane/wb_korvane.h"

namespace {

using imagetest::CommandBoardTest;

class ConsoleFocusCommand : public CommandBoardTest {
protected:
    void TearDown() override
    {
        focus_korvane_stop();
        focus_logger_debug_log_to_file_stop();
        focus_logger_debug_print_set_level(0);
        CommandBoardTest::TearDown();
    }
};

TEST_F(ConsoleFocusCommand, PosMovesTheBoardsMotorAndPrintsEveryLensWithItsRange)
{
    EXPECT_EQ(run(com_focus, "focus pos 1 120"), 1);
    step_frames(30);
    EXPECT_EQ(board().lens_motors().position("focus1"), 120);
    EXPECT_NE(output().find("Current focus position:\n"), std::string::npos);
    for (int lens = 0; lens < 4; ++lens)
        EXPECT_NE(output().find(std::to_string(lens) + ": focus pos: "), std::string::npos) << lens;
    EXPECT_NE(output().find(", [0, 255]\n"), std::string::npos);

    EXPECT_EQ(run(com_focus, "focus pos 77"), 1);
    step_frames(30);
    for (int lens = 0; lens < 4; ++lens)
        EXPECT_EQ(board().lens_motors().position("focus" + std::to_string(lens)), 77) << lens;
    // What the board reports now is what the command prints.
    EXPECT_EQ(run(com_focus, "focus pos"), 1);
    EXPECT_NE(output().find("2: focus pos: 77, [0, 255]\n"), std::string::npos) << output();
}

// The ends of each range are taken and the values just outside refused; a
// word that is not wholly a decimal number is refused too, and a refused
// command moves no motor.
TEST_F(ConsoleFocusCommand, PosTakesTheEndsOfTheMotorRangeAndRefusesTheRest)
{
    struct Case {
        const char* line;
        int result;
        int position; // of focus1 afterwards
    };
    const Case cases[] = {
        {"focus pos 1 0", 1, 0},       {"focus pos 1 255", 1, 255},  {"focus pos 0 50", 1, 255},
        {"focus pos 3 50", 1, 255},    {"focus pos 1 -1", -5, 255},  {"focus pos 1 256", -5, 255},
        {"focus pos -1 50", -5, 255},  {"focus pos 4 50", -5, 255},  {"focus pos 1 12abc", -5, 255},
        {"focus pos 1 0x10", -5, 255}, {"focus pos 1x 10", -5, 255}, {"focus pos 99999999999", -5, 255},
        {"focus pos 256", -5, 255},    {"focus pos 010", 1, 10},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(com_focus, c.line), c.result) << c.line;
        if (c.result < 0) {
            EXPECT_EQ(output(), "usage : \nfocus pos [[lens] pos]\nSet focus motor position for lens manually\n")
                << c.line;
        }
        step_frames(30);
        EXPECT_EQ(board().lens_motors().position("focus1"), c.position) << c.line;
    }
}

TEST_F(ConsoleFocusCommand, LensAndLevelNumbersAreRefusedOutsideTheirRange)
{
    for (const char* line : {"focus single 4", "focus single -1", "focus single 1x", "focus start 4", "focus start 0x1",
                             "focus sweep sum far 1000 0", "focus sweep sum far 1e", "focus sweep sum far 10 2x"}) {
        EXPECT_EQ(run(com_focus, line), -5) << line;
        EXPECT_EQ(output().rfind("usage :", 0), 0u) << line << ": " << output();
    }
    // Refused before the focuser was started.
    EXPECT_FALSE(focus_korvane_is_started());
    EXPECT_EQ(run(com_focus, "focus start 3"), 1);
    EXPECT_TRUE(focus_korvane_is_started());
    EXPECT_EQ(run(com_focus, "focus single 0"), 1);
}

TEST_F(ConsoleFocusCommand, ExposureAndWhiteBalanceModesComeBackOnEveryPath)
{
    exposureSetMode(0);
    wb_korvane_set_mode(WB_MODE_AUTO);
    for (const char* line : {"focus pos 1 100", "focus mode x", "focus nonsense", "focus debug ?"}) {
        run(com_focus, line);
        EXPECT_EQ(exposureGetMode(), 0) << line;
        EXPECT_EQ(wb_korvane_get_mode(), WB_MODE_AUTO) << line;
    }
    // White balance is switched and restored on the event loop.
    EXPECT_GE(posted(), 8);
}

TEST_F(ConsoleFocusCommand, WhiteBalanceComesBackWhenTheEventLoopAnswersLate)
{
    wb_korvane_set_mode(WB_MODE_AUTO);
    set_idle_event_loop(false);
    EXPECT_EQ(run(com_focus, "focus mode"), 1);
    EXPECT_NE(output().find("Timed out waiting for the event loop\n"), std::string::npos);
    // Nothing touched white balance from the console task.
    EXPECT_EQ(pending_jobs(), 2u);
    EXPECT_EQ(wb_korvane_get_mode(), WB_MODE_AUTO);
    run_event_loop();
    set_idle_event_loop(true);
    EXPECT_EQ(wb_korvane_get_mode(), WB_MODE_AUTO);
}

TEST_F(ConsoleFocusCommand, ModeTakesAnyLeadingPartOfItsWords)
{
    EXPECT_EQ(run(com_focus, "focus mode a"), 1);
    EXPECT_TRUE(focus_korvane_is_started());
    EXPECT_EQ(output(), "Current focus mode is Auto\n");
    // Two pipelines: the tele lenses follow the centre lens.
    EXPECT_TRUE(focus_korvane_get_brenvik_mode());

    EXPECT_EQ(run(com_focus, "focus mode x"), -5);
    EXPECT_EQ(output(), "usage : \nfocus mode [auto|manual]\nset focus mode\n");
    EXPECT_TRUE(focus_korvane_is_started());

    EXPECT_EQ(run(com_focus, "focus mode MAN"), 1);
    EXPECT_FALSE(focus_korvane_is_started());
    EXPECT_EQ(run(com_focus, "focus mode"), 1);
    EXPECT_EQ(output(), "Current focus mode is Manual\n");
}

TEST_F(ConsoleFocusCommand, DebugLevelNeedsDigitsAndLevelZeroStopsTheLogFile)
{
    EXPECT_EQ(run(com_focus, "focus debug abc"), -5);
    EXPECT_EQ(run(com_focus, "focus debug 99999999999999999999"), -5);
    EXPECT_EQ(run(com_focus, "focus debug 2x"), -5);
    EXPECT_EQ(run(com_focus, "focus debug 0x2"), -5);
    EXPECT_EQ(focus_logger_debug_print_get_level(), 0);
    EXPECT_EQ(run(com_focus, "focus debug 2"), 1);
    EXPECT_EQ(output(), "New focus debug level = 2\n");
    EXPECT_EQ(focus_logger_debug_print_get_level(), 2);
    EXPECT_EQ(run(com_focus, "focus debug 0"), 1);
    EXPECT_EQ(focus_logger_debug_print_get_level(), 0);
    // The file copy ended with level 0: later lines do not reach it.
    const std::string before = boardtest::shared_sysroot().read("/tmp/focus.log");
    focus_logger_debug_print(0, "after the stop\n");
    EXPECT_EQ(boardtest::shared_sysroot().read("/tmp/focus.log"), before);
}

TEST_F(ConsoleFocusCommand, OffsetCalibrationWhileOneRunsIsRefused)
{
    FocusOffsetCalculator* calculator = FocusOffsetCalculator::getInstance();
    ASSERT_TRUE(calculator->start({true, 0, 0.0f}));
    EXPECT_EQ(run(com_focus, "focus offset timing"), -1);
    EXPECT_EQ(output(), "Calibration busy, try again later!\n");
    EXPECT_EQ(run(com_focus, "focus offset"), -1);
    EXPECT_EQ(output(), "Calibration busy, try again later!\n");
    while (!calculator->isDone())
        calculator->step();
}

TEST_F(ConsoleFocusCommand, AFailedOffsetCalibrationStoresNoSample)
{
    const char* const samples = "/config/sysconfig/focusoffset";
    ::unlink(boardtest::shared_sysroot().path(samples).c_str());
    board().lens_motors().remove("focus3");
    EXPECT_EQ(run(com_focus, "focus offset"), -1);
    EXPECT_NE(output().find("Calibration failed!\n"), std::string::npos) << output();
    EXPECT_EQ(focus_offset_analyzer_get_offset(), (std::pair<float, float>{0.0f, 0.0f}));
    EXPECT_FALSE(boardtest::shared_sysroot().exists(samples) && !boardtest::shared_sysroot().read(samples).empty());
}

// Once the camera is stopping, every command that runs for longer than a
// moment ends at its next step instead of running on into the teardown.
TEST_F(ConsoleFocusCommand, LongCommandsStopAtTheirNextStepOnceReleased)
{
    struct Case {
        const char* line;
        int (*command)(const command_arg*);
        // Where the command ends; a sweep leaves its reason in its file.
        const char* last_line;
    };
    const Case cases[] = {
        {"exposure dump 100000000", com_exposure, "Stopped: the camera is shutting down\n"},
        {"focus sweep sum far 100000 3", com_focus, "Result will be written to /tmp/sweep.dat\n"},
        {"white-balance rgb-dump 1 /tmp/rgb.dat 3600", com_white_balance, "Stopped: the camera is shutting down\n"},
        {"focus offset", com_focus, "Stopped: the camera is shutting down\n"},
        {"focus offset timing", com_focus, "Stopped: the camera is shutting down\n"},
    };
    const char* const samples = "/config/sysconfig/focusoffset";
    ::unlink(boardtest::shared_sysroot().path(samples).c_str());
    FocusOffsetCalculator* calculator = FocusOffsetCalculator::getInstance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        kvshell::image_commands_release();
        EXPECT_EQ(run(c.command, c.line), -1);
        EXPECT_NE(output().find(c.last_line), std::string::npos) << output();
        // A calibration cut short stores nothing; the next one may start.
        EXPECT_EQ(focus_offset_analyzer_get_offset(), (std::pair<float, float>{0.0f, 0.0f}));
        while (!calculator->isDone())
            calculator->step();
        install_hooks();
    }
    EXPECT_NE(boardtest::shared_sysroot().read("/tmp/sweep.dat").find("Sweep stopped\n"), std::string::npos);
}

TEST_F(ConsoleFocusCommand, DumpPrintsTheBoardsContrastAndLeavesTheFocuserAsItWas)
{
    focus_korvane_start();
    focus_korvane_set_panorama_mode(1);
    EXPECT_EQ(run(com_focus, "focus dump"), 1);
    EXPECT_TRUE(focus_korvane_is_started());
    EXPECT_TRUE(focus_korvane_get_brenvik_mode());
    EXPECT_EQ(output().rfind("\nHigh res:\n\nSensor 0:\n", 0), 0u);
    focusstat cells[AAA_NUM_SENSORS] = {};
    const grid_section one{3, 0, 1, 1};
    ASSERT_EQ(focusstat_get_all(&one, cells), 0);
    const focusstat& cell = cells[0];
    char expected[32];
    const size_t low = output().find("\n\nLow res:\n\nSensor 0:\n");
    ASSERT_NE(low, std::string::npos);
    // Sensor 0's first row starts after its header; cell 3 is the fourth.
    const size_t high_row = output().find("Sensor 0:\n") + 10;
    std::snprintf(expected, sizeof expected, "%8u, ", cell.hires_value);
    EXPECT_EQ(output().substr(high_row + 3 * 10, 10), expected);
    const size_t low_row = low + std::strlen("\n\nLow res:\n\nSensor 0:\n");
    std::snprintf(expected, sizeof expected, "%8u, ", cell.lores_value);
    EXPECT_EQ(output().substr(low_row + 3 * 10, 10), expected);
}

using ConsoleExposureCommand = CommandBoardTest;

TEST_F(ConsoleExposureCommand, ManualSetsEveryLensOnTheBoardAndReportsIt)
{
    exposureSetMode(3);
    EXPECT_EQ(run(com_exposure, "exposure manual 40 6 20"), 1);
    for (int lens = 0; lens < 4; ++lens) {
        EXPECT_EQ(board().lens_motors().position("iris" + std::to_string(lens)), 40) << lens;
        EXPECT_NEAR(sensor_get_analog_gain(lens), 6.0, 0.5) << lens;
    }
    EXPECT_NE(output().find("Current settings: \n0: iris: 40, [0, 800]\n   gain: "), std::string::npos) << output();
    EXPECT_NE(output().find("3: iris: 40, [0, 800]\n"), std::string::npos);

    EXPECT_EQ(run(com_exposure, "exposure manual 2 300 3 10"), 1);
    step_frames(60);
    EXPECT_EQ(board().lens_motors().position("iris2"), 300);
    EXPECT_EQ(board().lens_motors().position("iris1"), 40);
}

TEST_F(ConsoleExposureCommand, ManualRefusesALensOutOfRangeAndValuesThatAreNotNumbers)
{
    EXPECT_EQ(run(com_exposure, "exposure manual 5 1 2 3"), -5);
    EXPECT_EQ(output(), "usage : \nexposure manual [[lens] <iris> <gain> <inttime>]\nset manual exposure settings\n");
    EXPECT_EQ(run(com_exposure, "exposure manual 10 nan 20"), -5);
    EXPECT_EQ(run(com_exposure, "exposure manual 10 6 inf"), -5);
    EXPECT_EQ(board().lens_motors().position("iris0"), 0);
}

// Each value of "exposure manual" is the whole word, in decimal, within what
// it sets: lens 0..3, the iris motor's range, the sensor's gain range, a time
// that is not negative. A refused line moves no iris and changes no gain.
TEST_F(ConsoleExposureCommand, ManualTakesTheEndsOfEachRangeAndARefusedValueChangesNothing)
{
    const float low = sensor_min_analog_gain(), high = sensor_max_analog_gain();
    // As many digits as give the float back.
    auto word = [](float value) {
        std::ostringstream text;
        text << std::setprecision(std::numeric_limits<float>::max_digits10) << value;
        return text.str();
    };
    const std::string lo = word(low), hi = word(high);
    const std::string below = word(low - 0.01f), above = word(high + 0.01f);
    EXPECT_EQ(run(com_exposure, "exposure manual 100 " + lo + " 10"), 1);
    const float gain = sensor_get_analog_gain(0);
    struct Case {
        std::string line;
        int result;
    };
    const Case cases[] = {
        // The line of the report: hexadecimal and trailing text.
        {"exposure manual 0 0x10zz 1.5abc 0.01xyz", -5},
        {"exposure manual 0 0x10 " + lo + " 10", -5},
        {"exposure manual 0 16 1.5abc 10", -5},
        {"exposure manual 0 16 " + lo + " 0.01xyz", -5},
        {"exposure manual 0 99999999999 " + lo + " 10", -5},
        {"exposure manual 0x1 16 " + lo + " 10", -5},
        {"exposure manual 0 -1 " + lo + " 10", -5},
        {"exposure manual 0 801 " + lo + " 10", -5},
        {"exposure manual -1 16 " + lo + " 10", -5},
        {"exposure manual 4 16 " + lo + " 10", -5},
        {"exposure manual 16 " + below + " 10", -5},
        {"exposure manual 16 " + above + " 10", -5},
        {"exposure manual 16 " + lo + " -0.001", -5},
        {"exposure manual 16 " + lo + " 1e", -5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(com_exposure, c.line), c.result) << c.line;
        EXPECT_EQ(output(),
                  "usage : \nexposure manual [[lens] <iris> <gain> <inttime>]\nset manual exposure settings\n")
            << c.line;
        step_frames(30);
        for (int lens = 0; lens < 4; ++lens) {
            EXPECT_EQ(board().lens_motors().position("iris" + std::to_string(lens)), 100) << c.line << " " << lens;
            EXPECT_EQ(sensor_get_analog_gain(lens), gain) << c.line << " " << lens;
        }
    }
    EXPECT_EQ(run(com_exposure, "exposure manual 0 0 " + hi + " 0"), 1);
    EXPECT_EQ(run(com_exposure, "exposure manual 3 800 " + lo + " 10"), 1);
    step_frames(60);
    EXPECT_EQ(board().lens_motors().position("iris0"), 0);
    EXPECT_EQ(board().lens_motors().position("iris3"), 800);
    EXPECT_GT(sensor_get_analog_gain(0), sensor_get_analog_gain(3));
}

TEST_F(ConsoleExposureCommand, AMotorThatCannotBeOpenedEndsTheReport)
{
    board().lens_motors().remove("iris2");
    EXPECT_EQ(run(com_exposure, "exposure manual"), -1);
    EXPECT_NE(output().find("Unable to open motor iris2\n"), std::string::npos);
}

TEST_F(ConsoleExposureCommand, DumpWritesFourLinesPerFrameOfWhatTheStatisticsHold)
{
    ::unlink(boardtest::shared_sysroot().path("/tmp/exposure.dat").c_str());
    EXPECT_EQ(run(com_exposure, "exposure dump 2"), 1);
    const std::string dump = boardtest::shared_sysroot().read("/tmp/exposure.dat");
    std::istringstream lines(dump);
    std::vector<std::string> rows;
    for (std::string row; std::getline(lines, row);)
        rows.push_back(row);
    ASSERT_EQ(rows.size(), 8u);
    for (const std::string& row : rows)
        EXPECT_EQ(row.size(), 9u * AAA_GRID_CELLS);
    // The last frame is still the board's current one.
    for (int sensor = 0; sensor < 4; ++sensor) {
        expstat cell{};
        expstat_get_single_lightval(5, 0, sensor, &cell);
        char expected[16];
        std::snprintf(expected, sizeof expected, "%8u,", cell.exposure_value);
        EXPECT_EQ(rows[static_cast<size_t>(4 + sensor)].substr(5 * 9, 9), expected) << sensor;
    }
    struct stat status {};
    ASSERT_EQ(stat(boardtest::shared_sysroot().path("/tmp/exposure.dat").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// When the camera stops, a dump in progress ends at once, and so does every
// wait for the event loop, which no longer runs.
TEST_F(ConsoleExposureCommand, ReleasedCommandsStopInsteadOfWaiting)
{
    const std::string file = boardtest::shared_sysroot().path("/tmp/exposure.dat");
    ::unlink(file.c_str());
    int result = 0;
    std::thread console([&] { result = run(com_exposure, "exposure dump 100000000"); });
    while (::access(file.c_str(), F_OK) != 0)
        std::this_thread::yield();
    kvshell::image_commands_release();
    console.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(output(), "Stopped: the camera is shutting down\n");

    set_idle_event_loop(false);
    wb_korvane_set_mode(WB_MODE_AUTO);
    EXPECT_EQ(run(com_focus, "focus mode"), 1);
    EXPECT_NE(output().find("The event loop has ended\n"), std::string::npos) << output();
    EXPECT_EQ(pending_jobs(), 0u);
    set_idle_event_loop(true);
}

TEST_F(ConsoleExposureCommand, DumpNeverFollowsALinkInTmp)
{
    const std::string victim = boardtest::shared_sysroot().path("/config/victim");
    boardtest::shared_sysroot().write("/config/victim", "keep\n");
    const std::string link = boardtest::shared_sysroot().path("/tmp/exposure.dat");
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(victim.c_str(), link.c_str()), 0);
    EXPECT_EQ(run(com_exposure, "exposure dump 1"), -1);
    EXPECT_EQ(output(), "Error opening file!\n");
    EXPECT_EQ(boardtest::shared_sysroot().read("/config/victim"), "keep\n");
    ::unlink(link.c_str());
}

TEST_F(ConsoleExposureCommand, ModeAndAlgorithmAnswerWithTheStateTheyLeave)
{
    EXPECT_EQ(run(com_exposure, "exposure mode m"), 1);
    EXPECT_EQ(output(), "Current exposure mode is Manual\n");
    EXPECT_EQ(exposureGetMode(), 3);
    EXPECT_EQ(run(com_exposure, "exposure algorithm FACE"), 1);
    EXPECT_EQ(output(), "Current exposure algorithm is Face\n");
    EXPECT_EQ(exposureGetAlgorithm(), EXPOSURE_ALGORITHM_FACE);
    EXPECT_EQ(run(com_exposure, "exposure"), 1);
    EXPECT_EQ(output().rfind("List of exposure sub commands:\n", 0), 0u);
    EXPECT_EQ(run(com_exposure, "exposure nonsense"), -1);
    EXPECT_EQ(output(), "");
}

} // namespace
