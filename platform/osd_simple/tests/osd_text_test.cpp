/*
 * Checks the text drawing against glyphs rendered directly by FreeType, and against itself where
 * two calls should agree. Each test gets a temporary sysroot and fonts from its fixture, draws
 * into memory and reads the pixels back. The failure checks delete or overwrite the camera font in
 * that sysroot. Expected positions repeat the layout arithmetic of the drawing code, so a change
 * to the baseline, the margin or the box height has to be made in both places.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "board/fonts.h"
#include "eventlog/capture.h"
#include "osd_glyph.h"
#include "osd_simple/osd_display.h"
#include "osd_simple/osd_text.h"
#include "testsupport/sysroot_fixture.h"

namespace {

// FreeType's own rendering of a glyph, independent of the overlay code.
class Reference {
public:
    explicit Reference(int size)
    {
        EXPECT_EQ(FT_Init_FreeType(&library_), 0);
        EXPECT_EQ(FT_New_Face(library_, board::Fonts::STAND_IN, 0, &face_), 0);
        FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(size));
    }
    ~Reference()
    {
        FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    // The returned slot belongs to the face and is overwritten by the next load, so a caller must
    // finish with one glyph before asking for another.
    FT_GlyphSlot render(char c)
    {
        EXPECT_EQ(FT_Load_Char(face_, static_cast<unsigned char>(c), FT_LOAD_RENDER), 0);
        return face_->glyph;
    }
    // Drops the 26.6 fraction per glyph, as message_width does, so that sums of advances agree
    // exactly.
    int advance(char c)
    {
        EXPECT_EQ(FT_Load_Char(face_, static_cast<unsigned char>(c), FT_LOAD_DEFAULT), 0);
        return static_cast<int>(face_->glyph->advance.x >> 6);
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

using WindowPtr = std::unique_ptr<osd_window, decltype(&osd_window_free)>;
// The deleter is osd_window_free because osd_window_allocate gives the window a buffer of its own.
WindowPtr make_window(int width, int height)
{
    return WindowPtr(osd_window_allocate(0, 0, width, height), &osd_window_free);
}

class OsdTextTest : public ::testing::Test {
protected:
    testsupport::TempSysroot root_;
    board::Fonts fonts_;
};

// White text over a transparent window: the alpha of each pixel is the
// glyph's coverage, the colour white. Glyphs of "Hil" do not overlap.
TEST_F(OsdTextTest, TextMatchesFreeTypeCoveragePixelByPixel)
{
    constexpr int size = 24;
    constexpr int x = 3;
    constexpr int y = 1;
    auto window = make_window(80, 40);
    ASSERT_EQ(osd_draw_text_no_shadow(window.get(), x, y, "Hil", size, 0xFFFFFFFF, 0), 0);

    Reference font(size);
    std::vector<int> expected(80 * 40, 0);
    int pen = x;
    for (char c : std::string("Hil")) {
        FT_GlyphSlot glyph = font.render(c);
        for (unsigned k = 0; k < glyph->bitmap.rows; ++k)
            for (unsigned i = 0; i < glyph->bitmap.width; ++i) {
                const int px = pen + glyph->bitmap_left + static_cast<int>(i);
                // y + size is the baseline. With y = 1 and size = 24 that is row 25, so a glyph
                // whose bitmap_top is 17 would start at row 8.
                const int py = y + size - glyph->bitmap_top + static_cast<int>(k);
                expected[static_cast<size_t>(py * 80 + px)] =
                    glyph->bitmap.buffer[k * static_cast<unsigned>(glyph->bitmap.pitch) + i];
            }
        pen += static_cast<int>(glyph->advance.x >> 6);
    }
    int covered = 0;
    for (int py = 0; py < 40; ++py)
        for (int px = 0; px < 80; ++px) {
            const uint32_t pixel = osd_window_get_pixel(window.get(), px, py);
            const int want = expected[static_cast<size_t>(py * 80 + px)];
            // Over a transparent pixel the resulting alpha is the coverage itself; the tolerance
            // of 1 allows for the blend cutting off fractions.
            EXPECT_NEAR(static_cast<int>(pixel >> 24), want, 1) << px << "," << py;
            if (want) {
                ++covered;
                EXPECT_GE(pixel & 0xFF, 254u);
                EXPECT_GE((pixel >> 16) & 0xFF, 254u);
            }
        }
    // Keeps the comparison from passing on a window and a reference that are both nearly empty.
    EXPECT_GT(covered, 50);
}

// A bitmap whose rows are padded beyond its width must be read by its
// pitch; reading by width skews every row after the first.
TEST_F(OsdTextTest, GlyphWithPitchWiderThanWidthIsDrawnUnskewed)
{
    Reference font(30);
    FT_GlyphSlot glyph = font.render('g');
    // A reference into the glyph slot, so nothing else may be rendered through font until the last
    // comparison.
    const FT_Bitmap& source = glyph->bitmap;
    ASSERT_GT(source.rows, 2u);
    // Five spare bytes per row, filled with 0x77: read by width, the second row would begin in
    // this padding and show it as coverage.
    const int pitch = static_cast<int>(source.width) + 5;
    std::vector<unsigned char> padded(source.rows * static_cast<unsigned>(pitch), 0x77);
    for (unsigned k = 0; k < source.rows; ++k)
        for (unsigned i = 0; i < source.width; ++i)
            padded[k * static_cast<unsigned>(pitch) + i] = source.buffer[k * static_cast<unsigned>(source.pitch) + i];
    // The copy shares every setting with the glyph except pitch and buffer; the slot itself stays
    // unchanged for the comparison.
    FT_Bitmap bitmap = source;
    bitmap.pitch = pitch;
    bitmap.buffer = padded.data();

    auto window = make_window(static_cast<int>(source.width), static_cast<int>(source.rows));
    osd_draw_bitmap(window.get(), &bitmap, 0, 0, 0xFFFFFFFF);
    for (unsigned k = 0; k < source.rows; ++k)
        for (unsigned i = 0; i < source.width; ++i)
            EXPECT_NEAR(
                static_cast<int>(osd_window_get_pixel(window.get(), static_cast<int>(i), static_cast<int>(k)) >> 24),
                source.buffer[k * static_cast<unsigned>(source.pitch) + i], 1)
                << i << "," << k;
}

TEST_F(OsdTextTest, TextAlphaIsLimitedByColourAlphaAndBlendsOverOpaque)
{
    auto window = make_window(40, 40);
    // Opaque blue. Red at alpha 0x80 over it gives at most about 128 of red and leaves at least
    // about 127 of blue, so the limits below allow one for rounding.
    osd_window_fill(window.get(), 0xFF0000FF);
    osd_draw_text_no_shadow(window.get(), 2, 2, "I", 30, 0x80FF0000, 0);
    bool found = false;
    for (int py = 0; py < 40; ++py)
        for (int px = 0; px < 40; ++px) {
            const uint32_t pixel = osd_window_get_pixel(window.get(), px, py);
            // Over an opaque pixel the result stays opaque.
            EXPECT_EQ(pixel >> 24, 0xFFu);
            if (pixel != 0xFF0000FF) {
                found = true;
                // Half-transparent red over blue: neither channel saturates.
                EXPECT_LE((pixel >> 16) & 0xFF, 0x81u);
                EXPECT_GE(pixel & 0xFF, 0x7Eu);
            }
        }
    EXPECT_TRUE(found);
}

TEST_F(OsdTextTest, ShadowIsBlackBelowRightOfTheText)
{
    auto plain = make_window(40, 40);
    auto shadowed = make_window(40, 40);
    osd_draw_text_no_shadow(plain.get(), 2, 2, "I", 20, 0xFFFFFFFF, 0);
    osd_draw_text(shadowed.get(), 2, 2, "I", 20, 0xFFFFFFFF, 0);
    int shadow_only = 0;
    for (int py = 0; py < 40; ++py)
        for (int px = 0; px < 40; ++px) {
            const uint32_t a = osd_window_get_pixel(plain.get(), px, py);
            const uint32_t b = osd_window_get_pixel(shadowed.get(), px, py);
            // Pixels empty without the shadow but set with it can only come from the shadow, which
            // at size 20 lies 1 right and 2 down.
            if (a == 0 && b != 0) {
                ++shadow_only;
                EXPECT_EQ(b & 0x00FFFFFF, 0u) << px << "," << py;
            }
        }
    EXPECT_GT(shadow_only, 0);
}

// Turned text lands beside its start point: rotated a quarter turn the
// glyph of "I" is wider than high, rotated half a turn it stays upright.
TEST_F(OsdTextTest, RotatedTextIsTurned)
{
    struct Case {
        int rotation;
        bool wider_than_high;
    };
    // With size 40 the start (150, 150) becomes (90, 152) for 90 degrees, (50, 110) for 180 and
    // (150, 190) for 0, all well inside the window.
    for (const Case& c : {Case{90, true}, Case{180, false}, Case{0, false}}) {
        auto window = make_window(300, 300);
        ASSERT_EQ(osd_draw_text_no_shadow(window.get(), 150, 150, "I", 40, 0xFFFFFFFF, c.rotation), 0);
        // The bounds start inside out, so that the first pixel found sets them, and right stays
        // below left if nothing was drawn.
        int left = 300, right = -1, top = 300, bottom = -1;
        for (int py = 0; py < 300; ++py)
            for (int px = 0; px < 300; ++px)
                if (osd_window_get_pixel(window.get(), px, py) >> 24 > 128) {
                    left = std::min(left, px);
                    right = std::max(right, px);
                    top = std::min(top, py);
                    bottom = std::max(bottom, py);
                }
        ASSERT_GE(right, left) << c.rotation;
        EXPECT_EQ(right - left > bottom - top, c.wider_than_high) << c.rotation;
    }
}

// Many texts through one open font draw what one call per text draws, also
// after a turned text has left its transform on the shared face.
TEST_F(OsdTextTest, AnOpenFontDrawsTheSamePixelsAsOneCallPerText)
{
    struct Text {
        int x, y;
        const char* text;
        int rotation;
    };
    // An upright text follows each turned one, so a transform left on the shared face would show.
    const Text texts[] = {
        {5, 5, "12", 0}, {150, 150, "I", 90}, {40, 60, " 7", 0}, {200, 250, "Hi", 180}, {10, 200, "45", 0}};
    auto each = make_window(300, 300);
    for (const Text& t : texts)
        ASSERT_EQ(osd_draw_text(each.get(), t.x, t.y, t.text, 12, 0xFFFFFFFF, t.rotation), 0);
    auto shared = make_window(300, 300);
    osd_font* font = osd_font_open(12);
    ASSERT_NE(font, nullptr);
    for (const Text& t : texts)
        ASSERT_EQ(osd_draw_text_font(shared.get(), font, t.x, t.y, t.text, 0xFFFFFFFF, t.rotation), 0);
    osd_font_close(font);
    EXPECT_TRUE(std::equal(each->data, each->data + 300 * 300, shared->data));
    EXPECT_EQ(osd_draw_text_font(shared.get(), nullptr, 0, 0, "A", 0xFFFFFFFF, 0), -1);

    // The font is closed by now; with its file gone, opening must fail and log exactly one line.
    std::remove(root_.path(board::Fonts::CAMERA_FONT).c_str());
    evlog::Capture log;
    EXPECT_EQ(osd_font_open(12), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"Error loading font face\n"});
}

TEST_F(OsdTextTest, MissingOrBadFontDrawsNothingAndSaysWhy)
{
    struct Case {
        const char* content; // null: no file
        const char* line;
    };
    for (const Case& c : {Case{nullptr, "Error loading font face\n"},
                          Case{"not a font at all, just text", "Error - unknown font file format\n"}}) {
        // Each case starts without the file, and the second then writes one that is no font.
        std::remove(root_.path(board::Fonts::CAMERA_FONT).c_str());
        if (c.content)
            root_.write(board::Fonts::CAMERA_FONT, c.content);
        auto window = make_window(20, 20);
        evlog::Capture log;
        EXPECT_EQ(osd_draw_text(window.get(), 0, 0, "A", 12, 0xFFFFFFFF, 0), -1);
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
        for (int i = 0; i < 400; ++i)
            ASSERT_EQ(window->data[i], 0u);
    }
    // The font is still unreadable here, so the 0 shows that the null window is noticed before any
    // font is opened.
    EXPECT_EQ(osd_draw_text(nullptr, 0, 0, "A", 12, 0xFFFFFFFF, 0), 0);
}

TEST_F(OsdTextTest, MessageBoxIsSizedToTheTextAndDrawnOnTheDisplay)
{
    constexpr int W = 200;
    constexpr int H = 60;
    constexpr uint32_t BACKGROUND = 0xFF111111;
    std::vector<uint32_t> framebuffer(W * H, BACKGROUND);
    ASSERT_EQ(osd_display_init(framebuffer.data(), W, H, 4), 0);
    osd_draw_message_window(7, 3, "Hi", 20, 0xFFFFFFFF);
    // Releases the display so that the second osd_display_init below is accepted.
    osd_display_exit();

    Reference font(20);
    const int width = font.advance('H') + font.advance('i') + 12;
    // The 28 is 20 * 1.4, which makes the box 32 rows high, rows 3 to 34.
    const int height = 4 + 28;
    // The box starts on a multiple of four columns.
    for (int py = 0; py < H; ++py)
        for (int px = 0; px < W; ++px) {
            const bool inside = px >= 4 && px < 4 + width && py >= 3 && py < 3 + height;
            if (!inside) {
                ASSERT_EQ(framebuffer[static_cast<size_t>(py * W + px)], BACKGROUND) << px << "," << py;
            }
        }
    // The text starts 2 pixels in, so the corners hold untouched zeros, and these replace the
    // background because 0 is not the colour key.
    EXPECT_EQ(framebuffer[static_cast<size_t>(3 * W + 4)], 0u);
    EXPECT_EQ(framebuffer[static_cast<size_t>((3 + height - 1) * W + 4 + width - 1)], 0u);

    // Without a font the box is 11 pixels wide.
    std::remove(root_.path(board::Fonts::CAMERA_FONT).c_str());
    framebuffer.assign(W * H, BACKGROUND);
    osd_display_init(framebuffer.data(), W, H, 4);
    evlog::Capture log;
    osd_draw_message_window(0, 0, "Hi", 20, 0xFFFFFFFF);
    osd_display_exit();
    EXPECT_EQ(framebuffer[10], 0u);
    EXPECT_EQ(framebuffer[11], BACKGROUND);
}

} // namespace
