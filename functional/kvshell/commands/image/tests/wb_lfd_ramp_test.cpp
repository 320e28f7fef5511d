#include <unistd.h>

#include <array>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "aaa-stats/aaa_stats.h"
#include "command_board_test.h"
#include "commands_internal.h"
#include "lfd/lfd.h"
#include "sensor/sensor.h"
#include "wb_korvane/wb_korvane.h"

namespace {

using imagetest::CommandBoardTest;
using namespace kvshell::detail;

class ConsoleWhiteBalanceCommand : public CommandBoardTest {
protected:
    std::vector<uint32_t> words(const char* logical)
    {
        const std::string bytes = boardtest::shared_sysroot().read(logical);
        std::vector<uint32_t> out(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
        return out;
    }
};

TEST_F(ConsoleWhiteBalanceCommand, SettersChangeWhiteBalanceOnTheEventLoopOnly)
{
    wb_korvane_set_mode(WB_MODE_AUTO);
    set_idle_event_loop(false);
    EXPECT_EQ(run(com_white_balance, "white-balance mode 1"), -1);
    EXPECT_EQ(output(), "Timed out waiting for the event loop\n");
    EXPECT_EQ(wb_korvane_get_mode(), WB_MODE_AUTO);
    run_event_loop();
    EXPECT_EQ(wb_korvane_get_mode(), WB_MODE_MANUAL);

    set_idle_event_loop(true);
    EXPECT_EQ(run(com_white_balance, "white-balance index 7"), 1);
    EXPECT_EQ(wb_korvane_get_manual_index(), 7);
    EXPECT_EQ(run(com_white_balance, "white-balance sensor-color-matrix 2 3"), 1);
    EXPECT_EQ(wb_korvane_get_color_matrix_index(2), 3);
    EXPECT_EQ(run(com_white_balance, "white-balance sensor-color-matrix"), 1);
    EXPECT_NE(output().find("Sensor 3 matrix 3\n"), std::string::npos) << output();
}

TEST_F(ConsoleWhiteBalanceCommand, WrongArgumentCountsOnlyPrintTheUsage)
{
    wb_korvane_set_mode(WB_MODE_AUTO);
    EXPECT_EQ(run(com_white_balance, "white-balance mode"), 1);
    EXPECT_EQ(output(), "usage : \nwhite-balance mode <mode>\nmode: auto-0, manual-1, bypass-2\n"
                        "switch to automatic or manual mode for white balance\n");
    EXPECT_EQ(run(com_white_balance, "white-balance debug maybe"), 1);
    EXPECT_EQ(output(), "Error, parameter must be on or off\n");
    EXPECT_EQ(run(com_white_balance, "white-balance ?"), 2);
    EXPECT_EQ(run(com_white_balance, "white-balance whatever"), 1);
    EXPECT_EQ(output().rfind("List of white-balance sub commands:\n", 0), 0u);
    EXPECT_EQ(wb_korvane_get_mode(), WB_MODE_AUTO);
}

// A word that is not wholly a decimal number gets the usage and reaches no
// setter; the mask alone may be hexadecimal, as its usage writes it.
TEST_F(ConsoleWhiteBalanceCommand, NumbersAreWholeDecimalWordsAndARefusedOneChangesNothing)
{
    wb_korvane_set_mode(WB_MODE_MANUAL);
    wb_korvane_set_manual_index(4);
    wb_korvane_set_manual_tint(1, 0);
    wb_korvane_set_color_matrix(2, 1);
    const int smart = wb_korvane_get_smart();
    for (const char* line :
         {"white-balance mode 0abc", "white-balance mode 0x0", "white-balance index 7abc", "white-balance index 0x7",
          "white-balance index 99999999999", "white-balance index", "white-balance tint 1 2x",
          "white-balance tint 1 0x2", "white-balance sensor-color-matrix 2 3.5", "white-balance smart 0x3zz",
          "white-balance smart 3abc", "white-balance osd 1x", "white-balance osd 4", "white-balance osd 1 2x"}) {
        EXPECT_EQ(run(com_white_balance, line), 1) << line;
        EXPECT_EQ(output().rfind("usage : ", 0), 0u) << line << ": " << output();
    }
    EXPECT_EQ(wb_korvane_get_mode(), WB_MODE_MANUAL);
    EXPECT_EQ(wb_korvane_get_manual_index(), 4);
    EXPECT_EQ(wb_korvane_get_color_matrix_index(2), 1);
    EXPECT_EQ(wb_korvane_get_smart(), smart);

    EXPECT_EQ(run(com_white_balance, "white-balance index 010"), 1);
    EXPECT_EQ(wb_korvane_get_manual_index(), 10);
    EXPECT_EQ(run(com_white_balance, "white-balance smart 0x3"), 1);
    EXPECT_EQ(wb_korvane_get_smart(), 3);
    wb_korvane_set_smart(smart);
}

TEST_F(ConsoleWhiteBalanceCommand, RgbDumpWritesTheSensorsSumsAsTheStatisticsHoldThem)
{
    EXPECT_EQ(run(com_white_balance, "white-balance rgb-dump 2"), 1);
    EXPECT_NE(output().find("wb stat dump h:45 w:78 cellsize:4096 statSs:12 sensor:2\n"), std::string::npos)
        << output();
    const std::vector<uint32_t> dump = words("/tmp/rgb.dat");
    ASSERT_EQ(dump.size(), 3u + 3u * AAA_GRID_CELLS);
    EXPECT_EQ(dump[0], 45u);
    EXPECT_EQ(dump[1], 78u);
    EXPECT_EQ(dump[2], 3u);
    // Nothing stepped since: the board's frame is the dumped one.
    for (int cell : {0, 77, 1000, AAA_GRID_CELLS - 1}) {
        wbstat_cell expected{};
        wbstat_get_single_rgb(cell % 78, cell / 78, 1, &expected);
        EXPECT_EQ(dump[static_cast<size_t>(3 + 3 * cell)], expected.red) << cell;
        EXPECT_EQ(dump[static_cast<size_t>(3 + 3 * cell + 1)], expected.green) << cell;
        EXPECT_EQ(dump[static_cast<size_t>(3 + 3 * cell + 2)], expected.blue) << cell;
    }
    const std::string ratios = boardtest::shared_sysroot().read("/tmp/grgb.dat");
    EXPECT_EQ(ratios.size(), 8u + 4u * AAA_GRID_CELLS);
}

TEST_F(ConsoleWhiteBalanceCommand, RgbDumpWithoutArgumentsWritesNoCellsAndTooManyFramesAreRefused)
{
    EXPECT_EQ(run(com_white_balance, "white-balance rgb-dump"), 1);
    EXPECT_EQ(boardtest::shared_sysroot().read("/tmp/rgb.dat"), "");
    EXPECT_EQ(run(com_white_balance, "white-balance rgb-dump 1 /tmp/x.dat 3601"), -5);
    EXPECT_EQ(output(), "Max number of dumped frames is 3600\n");
    EXPECT_EQ(run(com_white_balance, "white-balance rgb-dump 1 /tmp/x.dat 1 extra"), -5);
}

TEST_F(ConsoleWhiteBalanceCommand, ADumpToANamedFileNeedsTheAdministrator)
{
    const char* const line = "white-balance rgb-dump 1 /config/named.dat";
    ::unlink(boardtest::shared_sysroot().path("/config/named.dat").c_str());
    remote_user(false);
    EXPECT_EQ(run(com_white_balance, line), -2);
    EXPECT_EQ(output(), "You are not authorized to run this command\n");
    EXPECT_FALSE(boardtest::shared_sysroot().exists("/config/named.dat"));
    // The default file is no choice of the user's.
    EXPECT_EQ(run(com_white_balance, "white-balance rgb-dump 1"), 1);

    remote_user(true);
    EXPECT_EQ(run(com_white_balance, line), 1);
    EXPECT_TRUE(boardtest::shared_sysroot().exists("/config/named.dat"));
}

TEST(ConsoleRgbDumpSpace, LongDumpsAreCountedBeyondThirtyTwoBits)
{
    const uint64_t bytes = rgb_dump_bytes(3600, 78, 45);
    EXPECT_EQ(bytes, 16ull * 3600 * (12 * 78 * 45 + 1));
    EXPECT_GT(bytes, 0x7FFFFFFFull);
    // A 2 GiB file system, empty: the dump does not fit, though its size
    // read as a 32-bit int is negative.
    const uint64_t blocks = (2ull << 30) / 4096;
    EXPECT_FALSE(rgb_dump_fits(bytes, 4096, blocks, blocks));
    EXPECT_TRUE(rgb_dump_fits(rgb_dump_bytes(10, 78, 45), 4096, blocks, blocks));
    // A tenth of the device stays free after the write.
    EXPECT_FALSE(rgb_dump_fits(100, 1, 109, 100));
    EXPECT_TRUE(rgb_dump_fits(100, 1, 110, 100));
}

TEST(ConsoleGrgbRatios, CellsAtOrBelowBlackGetNoRatio)
{
    // E = 1024 pixels of each colour, black 50.
    const uint32_t black = 50 * 1024;
    GrgbRatios dark = grgb_ratios(black, 4 * black, black + 2048, 4096, 50);
    EXPECT_EQ(dark.gr, 0);
    EXPECT_EQ(dark.gb, 0);
    // r = 100, g = 150, b = 50.
    GrgbRatios lit = grgb_ratios(black + 102400, 2 * black + 2 * 153600, black + 51200, 4096, 50);
    EXPECT_DOUBLE_EQ(lit.r, 100.0);
    EXPECT_DOUBLE_EQ(lit.g, 150.0);
    EXPECT_EQ(lit.gr, 21); // 150 * 200 / 1400
    EXPECT_EQ(lit.gb, 25); // 150 * 200 / 1200
    // A nearly black red channel gives a ratio past 16 bits: kept at the top.
    GrgbRatios steep = grgb_ratios(black + 1, 2 * black + 2 * 10000000u, black + 51200, 4096, 50);
    EXPECT_EQ(steep.gr, 65535);
}

using ConsoleLfdCommand = CommandBoardTest;

TEST_F(ConsoleLfdCommand, ResetSelectsSixtyHertzAndInfoReportsIt)
{
    video_light_set_frequency(0);
    EXPECT_EQ(run(com_lfd_command, "video-lfd reset"), 1);
    EXPECT_EQ(video_light_get_frequency(), 1);
    EXPECT_EQ(run(com_lfd_command, "video-lfd"), 1);
    EXPECT_NE(output().find(std::string("light frequency is set to: ") + video_light_get_frequency_as_str(1) + "\n"),
              std::string::npos)
        << output();
    EXPECT_EQ(run(com_lfd_command, "video-lfd debug_level 3"), 1);
    EXPECT_EQ(output(), "Set lfd debug level to 3\n");
    EXPECT_EQ(lfd_get_debug_level(), 3);
    lfd_set_debug_level(0);
    for (const char* line : {"video-lfd debug_level 5x", "video-lfd debug_level 0x5", "video-lfd debug_level"}) {
        EXPECT_EQ(run(com_lfd_command, line), -5) << line;
        EXPECT_EQ(output().rfind("usage : \nvideo-lfd <enable", 0), 0u) << line;
        EXPECT_EQ(lfd_get_debug_level(), 0) << line;
    }
    EXPECT_EQ(run(com_lfd_command, "video-lfd sideways"), -5);
    EXPECT_EQ(output().rfind("usage : \nvideo-lfd <enable", 0), 0u);
}

class ConsoleRampCommand : public CommandBoardTest {
protected:
    void SetUp() override
    {
        CommandBoardTest::SetUp();
        hooks().ramp = [this](int x, int y, int z) { modes.push_back({x, y, z}); };
        install_hooks();
        set_idle_event_loop(false);
    }
    std::vector<std::array<int, 3>> modes;
};

TEST_F(ConsoleRampCommand, PostsTheModesAndReturnsAtOnce)
{
    EXPECT_EQ(run(com_ramp, "ramp 1 0 -1"), 1);
    EXPECT_TRUE(modes.empty());
    ASSERT_EQ(pending_jobs(), 1u);
    run_event_loop();
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0], (std::array<int, 3>{0, 2, 1}));
    EXPECT_EQ(run(com_ramp, "ramp -7 010 0"), 1);
    run_event_loop();
    EXPECT_EQ(modes[1], (std::array<int, 3>{1, 0, 2}));
}

TEST_F(ConsoleRampCommand, RefusesTrailingTextAndWrongCounts)
{
    for (const char* line :
         {"ramp 1x 0 0", "ramp 1 0", "ramp 1 0 0 0", "ramp a b c", "ramp 0x10 0 0", "ramp 1 0 99999999999"}) {
        EXPECT_EQ(run(com_ramp, line), -5) << line;
        EXPECT_EQ(output(), "usage : \nramp <-1|0|1> <-1|0|1> <-1|0|1>\n") << line;
    }
    EXPECT_EQ(run(com_ramp, "ramp help"), 2);
    EXPECT_EQ(pending_jobs(), 0u);
}

} // namespace
