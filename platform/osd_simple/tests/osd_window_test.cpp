/*
 * Exercises the window drawing and the display binding pixel by pixel. The shapes are
 * table-driven: each entry draws into a fresh 7 by 7 window, and the result is turned into rows of
 * text and compared with the expected picture. The display fixture binds a small framebuffer
 * before each of its tests and releases it afterwards, because the binding is global and a
 * leftover one would make the next osd_display_init fail. The last test relies on no display being
 * bound when it starts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "eventlog/capture.h"
#include "osd_simple/osd_display.h"
#include "osd_simple/osd_window.h"

namespace {

constexpr uint32_t C = 0xFF00FF00;

// A small window drawn as a picture: '#' for a set pixel, '.' for 0.
std::vector<std::string> picture(const osd_window* window)
{
    std::vector<std::string> rows;
    for (int y = 0; y < window->height; ++y) {
        std::string row;
        for (int x = 0; x < window->width; ++x)
            row += osd_window_get_pixel(window, x, y) == 0 ? '.' : '#';
        rows.push_back(row);
    }
    return rows;
}

struct Shape {
    const char* name;
    void (*draw)(osd_window*);
    std::vector<std::string> expected;
};

class PrimitiveTest : public ::testing::TestWithParam<Shape> {};

TEST_P(PrimitiveTest, DrawsExactlyThesePixels)
{
    osd_window* window = osd_window_allocate(0, 0, 7, 7);
    ASSERT_NE(window, nullptr);
    GetParam().draw(window);
    // A failed EXPECT carries on, so the window is freed even when the picture differs.
    EXPECT_EQ(picture(window), GetParam().expected);
    osd_window_free(window);
}

// The expected rows fix the rounding and the clipping. line_leaving_window runs from column -3 to
// 10 and shows columns 0 to 6; filled_square covers 5 to 8 both ways and keeps a 2 by 2 corner;
// shallow_line drops 2 rows over 7 columns, in runs of 2, 3 and 2. The last argument names each
// case after its shape, so names must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Shapes, PrimitiveTest,
    ::testing::Values(Shape{"single_point_line",
                            [](osd_window* w) { osd_window_plot_line(w, 5, 5, 5, 5, C); },
                            {".......", ".......", ".......", ".......", ".......", ".....#.", "......."}},
                      Shape{"diagonal_backwards",
                            [](osd_window* w) { osd_window_plot_line(w, 4, 4, 0, 0, C); },
                            {"#......", ".#.....", "..#....", "...#...", "....#..", ".......", "......."}},
                      Shape{"shallow_line",
                            [](osd_window* w) { osd_window_plot_line(w, 0, 1, 6, 3, C); },
                            {".......", "##.....", "..###..", ".....##", ".......", ".......", "......."}},
                      Shape{"line_leaving_window",
                            [](osd_window* w) { osd_window_plot_line(w, -3, 2, 10, 2, C); },
                            {".......", ".......", "#######", ".......", ".......", ".......", "......."}},
                      Shape{"square_outline",
                            [](osd_window* w) { osd_window_plot_square(w, 1, 1, 4, 3, C); },
                            {".......", ".####..", ".#..#..", ".####..", ".......", ".......", "......."}},
                      Shape{"filled_square",
                            [](osd_window* w) { osd_window_fill_square(w, 5, 5, 4, 4, C); },
                            {".......", ".......", ".......", ".......", ".......", ".....##", ".....##"}},
                      Shape{"circle_outline",
                            [](osd_window* w) { osd_window_plot_circle(w, 3, 3, 2, C); },
                            {".......", "..###..", ".#...#.", ".#...#.", ".#...#.", "..###..", "......."}},
                      Shape{"filled_circle",
                            [](osd_window* w) { osd_window_fill_circle(w, 3, 3, 2, C); },
                            {".......", "..###..", ".#####.", ".#####.", ".#####.", "..###..", "......."}},
                      Shape{"filled_circle_radius_zero",
                            [](osd_window* w) { osd_window_fill_circle(w, 3, 3, 0, C); },
                            {".......", ".......", ".......", "...#...", ".......", ".......", "......."}},
                      Shape{"crosshair_odd_length",
                            [](osd_window* w) { osd_window_plot_crosshair(w, 3, 3, 5, C); },
                            {".......", "...#...", "...#...", ".#####.", "...#...", "...#...", "......."}},
                      Shape{"pixel_left_of_window",
                            [](osd_window* w) { osd_window_set_pixel(w, -1, 0, C); },
                            {".......", ".......", ".......", ".......", ".......", ".......", "......."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OsdWindow, PixelsOutsideReadAsZeroAndFillCoversAll)
{
    osd_window* window = osd_window_allocate(2, 3, 3, 2);
    osd_window_fill(window, 0x12345678);
    EXPECT_EQ(osd_window_get_pixel(window, 2, 1), 0x12345678u);
    // Position (3, 0) would be index 3, the first pixel of row 1 and filled, so reading it as 0
    // proves the check on x.
    EXPECT_EQ(osd_window_get_pixel(window, 3, 0), 0u);
    EXPECT_EQ(osd_window_get_pixel(window, 0, -1), 0u);
    osd_window_clear(window);
    EXPECT_EQ(osd_window_get_pixel(window, 2, 1), 0u);
    EXPECT_EQ(osd_window_get_start_x(window), 2);
    EXPECT_EQ(osd_window_get_start_y(window), 3);
    osd_window_free(window);
    osd_window_free(nullptr);
}

TEST(OsdWindow, BorrowedBufferOutlivesItsWindow)
{
    uint32_t buffer[4] = {};
    // The buffer lives on the stack, so the window has to be released with osd_window_free_fb;
    // osd_window_free would pass the buffer to free.
    osd_window* window = osd_window_use_fb(buffer, 0, 0, 2, 2);
    osd_window_set_pixel(window, 1, 1, C);
    osd_window_free_fb(window);
    // Pixel (1, 1) of a window 2 wide is element 1 * 2 + 1 = 3.
    EXPECT_EQ(buffer[3], C);

    evlog::Capture log;
    EXPECT_EQ(osd_window_use_fb(nullptr, 0, 0, 2, 2), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"osd_window: Failed to malloc osd data buffer\n"});
}

class DisplayTest : public ::testing::Test {
protected:
    static constexpr int W = 6;
    static constexpr int H = 4;
    void SetUp() override
    {
        framebuffer_.assign(W * H, BACKGROUND);
        ASSERT_EQ(osd_display_init(framebuffer_.data(), W, H, 4), 0);
    }
    // The result is ignored, as a test may already have released the display.
    void TearDown() override { osd_display_exit(); }
    uint32_t at(int x, int y) const { return framebuffer_[static_cast<size_t>(y * W + x)]; }

    // Differs from 0 and from C, so cleared, drawn and untouched pixels can be told apart.
    static constexpr uint32_t BACKGROUND = 0xFF111111;
    std::vector<uint32_t> framebuffer_;
};

TEST_F(DisplayTest, ColourKeyIsTransparentAndZeroClears)
{
    osd_window* window = osd_window_allocate(1, 1, 3, 1);
    osd_window_set_pixel(window, 0, 0, OSD_COLOUR_KEY);
    // One pixel holds the key, one the value next to it and the third stays 0; only the exact key
    // lets the background through.
    osd_window_set_pixel(window, 1, 0, OSD_COLOUR_KEY + 1);
    EXPECT_EQ(osd_display_draw_window(window), 1);
    EXPECT_EQ(at(1, 1), BACKGROUND);
    EXPECT_EQ(at(2, 1), OSD_COLOUR_KEY + 1);
    EXPECT_EQ(at(3, 1), 0u);
    EXPECT_EQ(at(4, 1), BACKGROUND);
    osd_window_free(window);
}

TEST_F(DisplayTest, WindowPartlyOutsideWritesOnlyItsVisiblePart)
{
    // Both positions leave a 2 by 2 part visible: (4, 2) keeps columns 4 and 5 of rows 2 and 3,
    // (-1, -1) keeps columns 0 and 1 of rows 0 and 1. That is why 4 pixels are expected.
    for (auto [x, y] : {std::pair{4, 2}, std::pair{-1, -1}}) {
        framebuffer_.assign(W * H, BACKGROUND);
        osd_window* window = osd_window_allocate(x, y, 3, 3);
        osd_window_fill(window, C);
        osd_display_draw_window(window);
        int written = 0;
        for (int row = 0; row < H; ++row)
            for (int column = 0; column < W; ++column) {
                const bool inside = column >= x && column < x + 3 && row >= y && row < y + 3;
                EXPECT_EQ(at(column, row), inside ? C : BACKGROUND) << column << "," << row;
                written += inside;
            }
        EXPECT_EQ(written, 4);
        osd_window_free(window);
    }
}

TEST_F(DisplayTest, SecondBindingIsRefusedAndFirstKept)
{
    uint32_t other[4] = {};
    EXPECT_EQ(osd_display_init(other, 2, 2, 4), -1);
    EXPECT_EQ(osd_get_display()->framebuffer, framebuffer_.data());
    // Clearing through the first binding reaches (5, 3), the last of 6 by 4 pixels; with the
    // refused 2 by 2 size it would stop after four.
    osd_display_clear();
    EXPECT_EQ(at(5, 3), 0u);
    EXPECT_EQ(osd_display_exit(), 0);
    EXPECT_EQ(osd_display_exit(), -1);
    // Releasing the display leaves the cleared pixels as they were.
    EXPECT_EQ(framebuffer_[0], 0u);
}

TEST(OsdDisplayDeath, UnboundDisplayAndNullWindowStopTheProgram)
{
    // EXPECT_DEATH matches its pattern against the dying process's stderr, so the log has to go
    // there.
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    EXPECT_DEATH(osd_display_clear(), "platform/osd_simple/osd_display.*Assertion `osd_is_init'");
    // The display is unbound as well, yet the message names window, because that is checked first.
    EXPECT_DEATH(osd_display_draw_window(nullptr), "Assertion `window'");
    EXPECT_DEATH(osd_window_fill(nullptr, 0), "platform/osd_simple/osd_window.*Assertion `window'");
}

} // namespace
