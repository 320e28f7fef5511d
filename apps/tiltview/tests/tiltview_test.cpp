#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "boardtest/board_test.h"
#include "ipp/ipp.h"
#include "osd_simple/osd_text.h"
#include "osd_simple/osd_window.h"
#include "testsupport/progrun.h"
#include "testsupport/sysroot_fixture.h"

extern "C" int debug_log_progress(unsigned n);

namespace {

using Tiltview = boardtest::BoardTest;

// The line as tiltview must draw it, rendered here with the same library.
std::string expected_pixels(const char* text)
{
    osd_window* window = osd_window_allocate(0, 1010, 512, 27);
    osd_window_fill(window, 0x80000000u);
    osd_draw_text(window, 2, 2, text, 18, 0xFFFFFFFFu, 0);
    std::string pixels(reinterpret_cast<const char*>(osd_window_get_data(window)), 512u * 27u * 4u);
    osd_window_free(window);
    return pixels;
}

std::string drawn_pixels(board::Board& board)
{
    std::string pixels;
    for (int row = 1010; row < 1010 + 27; ++row)
        pixels.append(reinterpret_cast<const char*>(board.overlay().pixels() + row * 1924), 512u * 4u);
    return pixels;
}

// Waits, a bounded number of short turns, until the overlay shows `text`.
bool shows(board::Board& board, const char* text)
{
    const std::string want = expected_pixels(text);
    for (int turn = 0; turn < 2000; ++turn) {
        if (drawn_pixels(board) == want)
            return true;
        ::usleep(1000);
    }
    return false;
}

TEST_F(Tiltview, DrawsTheTiltOfTheSelectedSensorUntilTheSelectionIsImpossible)
{
    // At 1000 counts per g the simulated chip reads a 1 degree tilt as 0.974.
    board().accelerometer().set_tilt(1.0, 1.0);
    ipp_sensor_select(0, 2);
    progrun::Child child({progrun::bin("tiltview")});
    EXPECT_TRUE(shows(board(), "Roll: 0.97 Pitch: 0.97 -- Center: roll 0.97 pitch -0.03 --"));

    ipp_sensor_select(0, 1);
    EXPECT_TRUE(shows(board(), "Roll: 0.97 Pitch: 0.97 -- Left: roll 3.82 pitch 3.57 --"));

    ipp_sensor_select(0, 4);
    const auto r = child.wait();
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "tiltview: Unexpected sensor number 4\n");
    EXPECT_EQ(r.out, "");
    // Nothing is cleaned up: the last line stays.
    EXPECT_EQ(drawn_pixels(board()), expected_pixels("Roll: 0.97 Pitch: 0.97 -- Left: roll 3.82 pitch 3.57 --"));
}

TEST_F(Tiltview, AnAccelerometerThatStopsEndsItWithoutAMessage)
{
    ipp_sensor_select(0, 0);
    progrun::Child child({progrun::bin("tiltview")});
    ASSERT_TRUE(shows(board(), "Roll: 0.00 Pitch: 0.00 -- Omvar: roll 0.00 pitch 5.00 --"));
    board().accelerometer().fail_reads();
    const auto r = child.wait();
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "");
}

TEST_F(Tiltview, BootProgressGoesToTheSecondScratchRegister)
{
    const std::pair<unsigned, std::string> cases[] = {{111, "1\n"}, {112, "2\n"}, {120, "10\n"}, {200, "63\n"}};
    for (const auto& [n, text] : cases) {
        EXPECT_EQ(debug_log_progress(n), 0);
        EXPECT_EQ(board().hwmon().scratch2(), text) << n;
    }
}

TEST(TiltviewAlone, NoAccelerometerEndsWithItsMessage)
{
    testsupport::TempSysroot empty;
    const auto r = progrun::run({progrun::bin("tiltview")});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "tiltview: Unable to open accelerometer 'default'\n");
}

} // namespace
