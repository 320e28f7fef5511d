#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "boardtest/board_test.h"
#include "camcore/KorvaneOverlay.h"
#include "camcore/ScreenBufferOverlay.h"
#include "eventlog/capture.h"
#include "fpga/fpga.h"
#include "kvpath/sysroot.h"

namespace {

using overlay::AREA_HEIGHT;
using overlay::AREA_STRIDE;
using overlay::AREA_WIDTH;
using Pixels = std::set<std::pair<int, int>>;

constexpr unsigned RED = overlay::rgb(255, 0, 0, 255);

// A drawing area of its own, with the stride's spare columns and guard rows
// above and below it, so that a write outside the area shows.
struct Area {
    static constexpr int GUARD_ROWS = 64;
    std::vector<uint32_t> words =
        std::vector<uint32_t>(static_cast<size_t>(AREA_STRIDE) * (AREA_HEIGHT + 2 * GUARD_ROWS), 0);
    uint32_t* data() { return words.data() + static_cast<size_t>(GUARD_ROWS) * AREA_STRIDE; }
    uint32_t at(int x, int y) const { return words[static_cast<size_t>(y + GUARD_ROWS) * AREA_STRIDE + x]; }
    // Every written word, as (x, y) of the area; the spare columns and the
    // guard rows come out as x >= 1920, y < 0 or y >= 1080.
    Pixels written() const
    {
        Pixels out;
        for (size_t i = 0; i < words.size(); ++i)
            if (words[i] != 0)
                out.emplace(static_cast<int>(i % AREA_STRIDE), static_cast<int>(i / AREA_STRIDE) - GUARD_ROWS);
        return out;
    }
};

TEST(OverlayPixel, RgbPutsRedLowAndAlphaHigh)
{
    static_assert(overlay::rgb(255, 255, 255, 200) == 0xC8FFFFFFu);
    static_assert(overlay::rgb(1, 2, 3, 4) == 0x04030201u);
}

TEST(OverlayShapes, DrawExactlyTheirPixelsInsideTheArea)
{
    auto rect = [](int x, int y, int w, int h, int style) { return new overlay::Rectangle(x, y, w, h, RED, style); };
    auto row = [](int y, int x0, int x1) {
        Pixels p;
        for (int x = x0; x <= x1; ++x)
            p.emplace(x, y);
        return p;
    };
    const struct {
        const char* name;
        overlay::Shape* shape;
        Pixels expected;
    } cases[] = {
        {"filled, clipped on the left", rect(-5, 3, 10, 1, 0), row(3, 0, 4)},
        {"filled, clipped at the bottom", rect(100, 1079, 3, 3, 0), row(1079, 100, 102)},
        {"outline of one pixel", rect(7, 8, 1, 1, 1), {{7, 8}}},
        {"outline 3 x 3",
         rect(10, 10, 3, 3, 1),
         {{10, 10}, {11, 10}, {12, 10}, {10, 11}, {12, 11}, {10, 12}, {11, 12}, {12, 12}}},
        {"outline clipped at the right edge", rect(1918, 0, 4, 2, 1), {{1918, 0}, {1919, 0}, {1918, 1}, {1919, 1}}},
        {"zero width", rect(10, 10, 0, 5, 0), {}},
        {"negative height", rect(10, 10, 5, -1, 1), {}},
        {"far outside", rect(-100000, -100000, 10, 10, 0), {}},
        {"outline wholly above", rect(100, -50, 10, 10, 1), {}},
        {"outline wholly below", rect(100, 1085, 10, 10, 1), {}},
        {"outline just below", rect(100, 1080, 10, 10, 1), {}},
        {"outline wholly left", rect(-50, 100, 10, 10, 1), {}},
        {"outline wholly right", rect(1925, 1000, 10, 100, 1), {}},
        {"outline just right", rect(1920, 100, 10, 10, 1), {}},
        {"outline straddling the top", rect(100, -2, 3, 4, 1), {{100, 0}, {102, 0}, {100, 1}, {101, 1}, {102, 1}}},
        {"outline straddling the bottom",
         rect(100, 1078, 3, 4, 1),
         {{100, 1078}, {101, 1078}, {102, 1078}, {100, 1079}, {102, 1079}}},
        {"outline straddling the left", rect(-2, 100, 4, 3, 1), {{0, 100}, {1, 100}, {1, 101}, {0, 102}, {1, 102}}},
        {"outline straddling the right",
         rect(1918, 100, 4, 3, 1),
         {{1918, 100}, {1919, 100}, {1918, 101}, {1918, 102}, {1919, 102}}},
        {"outline around the whole area", rect(-1, -1, 1922, 1082, 1), {}},
        {"triangle with its closing edge", new overlay::Polygon({{0, 0}, {10, 0}, {10, 10}}, RED),
         [] {
             Pixels p;
             for (int i = 0; i <= 10; ++i) {
                 p.emplace(i, 0);
                 p.emplace(10, i);
                 p.emplace(i, i);
             }
             return p;
         }()},
        {"single corner", new overlay::Polygon({{5, 6}}, RED), {{5, 6}}},
        {"no corners", new overlay::Polygon({}, RED), {}},
        {"line leaving the area",
         new overlay::Polygon({{1917, 1077}, {1923, 1083}}, RED),
         {{1917, 1077}, {1918, 1078}, {1919, 1079}}},
        {"shallow line", new overlay::Polygon({{0, 0}, {4, 1}}, RED), {{0, 0}, {1, 0}, {2, 0}, {3, 1}, {4, 1}, {2, 1}}},
    };
    for (const auto& c : cases) {
        Area area;
        c.shape->draw(area.data());
        EXPECT_EQ(area.written(), c.expected) << c.name;
        delete c.shape;
    }
}

// Text needs the font, which the simulated board lays out under the root,
// and the framebuffer the overlay paints.
class ScreenBufferOverlayTest : public boardtest::BoardTest {
protected:
    uint32_t shown(int x, int y) const { return fpga_overlay_framebuffer()[(y + 1) * FPGA_OVERLAY_WIDTH + x]; }
    void set_shown(int x, int y, uint32_t v) { fpga_overlay_framebuffer()[(y + 1) * FPGA_OVERLAY_WIDTH + x] = v; }
};

TEST_F(ScreenBufferOverlayTest, UpdatesPaintLayersInOrderOneRowIntoTheFramebuffer)
{
    ScreenBufferOverlay screen;
    overlay::Layer& below = screen.createLayer();
    overlay::Layer& above = screen.createLayer();
    above.add(new overlay::Rectangle(10, 0, 2, 1, overlay::rgb(0, 0, 255, 255), 0));
    below.add(new overlay::Rectangle(0, 0, 11, 1, RED, 0));
    fpga_overlay_framebuffer()[3] = 0xABCDEF01; // the row above the area
    above.repaint();
    EXPECT_EQ(shown(9, 0), RED);
    EXPECT_EQ(shown(10, 0), overlay::rgb(0, 0, 255, 255)); // the later layer on top
    EXPECT_EQ(shown(12, 0), 0u);
    EXPECT_EQ(fpga_overlay_framebuffer()[3], 0xABCDEF01u);

    // A layer emptied and repainted blanks what it drew.
    below.clear();
    above.clear();
    set_shown(500, 500, 1);
    below.repaint();
    EXPECT_EQ(shown(9, 0), 0u);
    EXPECT_EQ(shown(500, 500), 0u);
}

TEST_F(ScreenBufferOverlayTest, UpdatesAfterAClearWithNothingToShowLeaveTheFramebuffer)
{
    ScreenBufferOverlay screen;
    overlay::Layer& layer = screen.createLayer();
    layer.add(new overlay::Rectangle(0, 0, 5, 5, RED, 0));
    layer.repaint();
    EXPECT_TRUE(screen.needs_update());
    screen.clear();
    EXPECT_EQ(shown(2, 2), 0u);
    EXPECT_TRUE(layer.getShapes().empty());
    EXPECT_FALSE(screen.needs_update());
    // Someone else's pixel (an OSD window) survives updates with nothing to show.
    set_shown(100, 100, 0x12345678);
    screen.update();
    layer.repaint();
    EXPECT_EQ(shown(100, 100), 0x12345678u);
    // Drawing again replaces the whole area.
    layer.add(new overlay::Rectangle(0, 0, 1, 1, RED, 0));
    layer.repaint();
    EXPECT_EQ(shown(100, 100), 0u);
    EXPECT_EQ(shown(0, 0), RED);
}

TEST_F(ScreenBufferOverlayTest, TextBoxIsPaintedAroundTheMeasuredText)
{
    ScreenBufferOverlay screen;
    const unsigned bg = overlay::rgb(255, 255, 255, 200);
    const overlay::Text text({100, 100}, "Hil", overlay::rgb(64, 64, 64, 255), bg, 24, 0);
    EXPECT_EQ(text.height(), 30u);
    EXPECT_GT(text.width(), 20u);
    EXPECT_LT(text.width(), 60u);
    Area area;
    text.draw(area.data());
    const int end = 100 + static_cast<int>(text.width()) + 3; // exclusive
    EXPECT_EQ(area.at(97, 100), bg);
    EXPECT_EQ(area.at(96, 100), 0u);
    EXPECT_EQ(area.at(end - 1, 129), bg);
    EXPECT_EQ(area.at(end, 129), 0u);
    EXPECT_EQ(area.at(100, 130), 0u);
    // Fully covered glyph pixels blend the colour into the box and keep the
    // box's alpha: (1 x 255 + 255 x 64) / 256 = 64.
    bool dark = false;
    for (int y = 100; y < 130; ++y)
        for (int x = 100; x < end; ++x)
            dark = dark || area.at(x, y) == overlay::rgb(64, 64, 64, 200);
    EXPECT_TRUE(dark);

    // Rounded corners of radius 4: the box starts 4 + 3 pixels left of the text.
    Area rounded;
    overlay::Text({100, 100}, "Hil", overlay::rgb(64, 64, 64, 255), bg, 24, 4).draw(rounded.data());
    EXPECT_EQ(rounded.at(93, 100), 0u); // the corner itself
    EXPECT_EQ(rounded.at(94, 101), 0u); // (4-1)^2 + (4-1)^2 > 16
    EXPECT_EQ(rounded.at(95, 101), bg); // (4-2)^2 + (4-1)^2 <= 16
    EXPECT_EQ(rounded.at(97, 100), bg); // 4 from the side edge
    EXPECT_EQ(rounded.at(93, 104), bg); // 4 from the top
    EXPECT_EQ(rounded.at(93, 129), 0u); // the bottom corner
}

TEST_F(ScreenBufferOverlayTest, GlyphsTakeTheColourAlphaAsTheirCeiling)
{
    ScreenBufferOverlay screen;
    Area area;
    overlay::Text({50, 50}, "I", overlay::rgb(10, 20, 30, 128), 0, 40, 0).draw(area.data());
    const Pixels drawn = area.written();
    ASSERT_FALSE(drawn.empty());
    unsigned highest = 0;
    for (const auto& [x, y] : drawn) {
        const uint32_t p = area.at(x, y);
        EXPECT_EQ(p & 0x00FFFFFFu, 0x1E140Au);
        highest = std::max(highest, p >> 24);
    }
    EXPECT_EQ(highest, 128u);
    // No background: nothing but glyph pixels; the baseline is 40 below.
    for (const auto& [x, y] : drawn)
        EXPECT_TRUE(y >= 50 && y < 90) << x << "," << y;
}

TEST_F(ScreenBufferOverlayTest, InvalidUtf8DrawsTheBoxButNoGlyphs)
{
    ScreenBufferOverlay screen;
    const unsigned bg = overlay::rgb(255, 255, 255, 200);
    evlog::Capture log;
    Area area;
    overlay::Text({10, 10}, "ab\xff", overlay::rgb(0, 0, 0, 255), bg, 24, 0).draw(area.data());
    EXPECT_TRUE(log.contains("Not a valid UTF-8 string: ab\xff\n"));
    for (const auto& [x, y] : area.written())
        EXPECT_EQ(area.at(x, y), bg);
    EXPECT_EQ(area.at(7, 10), bg);
    // Unmeasurable: one pixel wide, so the box spans 3 + 1 + 3 columns.
    EXPECT_EQ(area.written().size(), 7u * 30u);
}

TEST_F(ScreenBufferOverlayTest, MissingFontDrawsNoTextButShapesStillDraw)
{
    ScreenBufferOverlay screen;
    std::filesystem::remove(kvpath::sysroot_path(ScreenBufferOverlay::FONT_FILE));
    evlog::Capture log;
    overlay::Layer& layer = screen.createLayer();
    layer.add(new overlay::Text({10, 10}, "A", overlay::rgb(0, 0, 0, 255), 0, 13, 0));
    layer.add(new overlay::Rectangle(0, 0, 1, 1, RED, 0));
    layer.repaint();
    EXPECT_TRUE(log.contains("Error loading font face\n"));
    EXPECT_EQ(shown(0, 0), RED);
    for (int y = 10; y < 30; ++y)
        for (int x = 10; x < 30; ++x)
            ASSERT_EQ(shown(x, y), 0u);
}

} // namespace
