/*
 * Renders text with FreeType and blends it, glyph by glyph, into an overlay window. The text
 * functions either open the font for that one call or take an osd_font that the caller keeps open;
 * both ways end in draw_text, which places the glyphs and hands each bitmap to osd_draw_bitmap.
 * Clipping is left to the window's pixel functions. A message box is measured, allocated, drawn,
 * copied to the display and freed in one call, so the display must be bound beforehand.
 */
#include "osd_simple/osd_text.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include "eventlog/eventlog.h"
#include "kvpath/sysroot.h"
#include "osd_glyph.h"
#include "osd_simple/osd_display.h"

namespace {

int floor_div(int a, int b)
{
    // C++ division truncates towards zero, so an inexact result with operands of opposite sign is
    // lowered by one: -7 / 2 gives -3, less 1 is -4.
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

} // namespace

// The font at one pixel size; whatever was acquired is released with the
// object.
struct osd_font {
public:
    explicit osd_font(int size) : size_(size)
    {
        if (FT_Init_FreeType(&library_)) {
            // The handles are nulled on failure because the destructor releases whatever is not
            // null.
            library_ = nullptr;
            eventlog("Error init freetype font\n");
            return;
        }
        const std::string path = kvpath::sysroot_path(OSD_FONT_PATH);
        const FT_Error error = FT_New_Face(library_, path.c_str(), 0, &face_);
        if (error) {
            face_ = nullptr;
            if (error == FT_Err_Unknown_File_Format)
                eventlog("Error - unknown font file format\n");
            else
                eventlog("Error loading font face\n");
            return;
        }
        // Zero and negative sizes are refused before the cast, which would turn -1 into a huge
        // unsigned size.
        if (size <= 0 || FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(size)))
            return;
        ok_ = true;
    }
    ~osd_font()
    {
        // The face belongs to the library, and FT_Done_FreeType destroys the faces still open in
        // it, so the face has to go first.
        if (face_)
            FT_Done_Face(face_);
        if (library_)
            FT_Done_FreeType(library_);
    }
    osd_font(const osd_font&) = delete;
    osd_font& operator=(const osd_font&) = delete;

    bool ok() const { return ok_; }
    FT_Face face() const { return face_; }
    int size() const { return size_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    int size_ = 0;
    bool ok_ = false;
};

namespace {

using Font = osd_font;

int draw_text(osd_window* window, const Font& font, int x, int y, const char* text, uint32_t colour, int rotation,
              bool shadow)
{
    FT_Face face = font.face();
    const int size = font.size();
    // A font shared between texts keeps the last text's transform.
    FT_Set_Transform(face, nullptr, nullptr);
    const int offset = size <= 9 ? 1 : 2;
    int x0 = x;
    // For upright text this is the baseline: bitmap_top counts upwards from it, so y is roughly
    // the top of the text.
    int y0 = y + size;
    if (rotation == 90 || rotation == 180) {
        FT_Matrix matrix;
        if (rotation == 90) {
            // In 16.16 fixed point 0xFFFF is just under 1, so (x, y) becomes (y, -x), a clockwise
            // quarter turn. FreeType turns the advance as well: it comes out pointing along
            // negative y, and the sign flip at the end of the loop moves the pen down the window.
            matrix = FT_Matrix{0, 0xFFFF, -0xFFFF, 0};
            x0 = size > 50 ? x - size : x - 60;
            y0 = y + floor_div(floor_div(y, 2), 35);
        } else {
            matrix = FT_Matrix{-0xFFFF, 0, 0, -0xFFFF};
            x0 = x - 100;
            y0 = y - size;
        }
        // The translation goes in unchanged, so FreeType reads it as 1/64
        // pixel: the overlays were laid out with that shift.
        FT_Vector delta{x0, y0};
        FT_Set_Transform(face, &matrix, &delta);
    }
    int pen_x = x0;
    int pen_y = y0;
    // Bytes are read unsigned so that those above 127 become codes 128 to 255, not negative ones.
    // A glyph that fails to load is skipped without moving the pen.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (FT_Load_Char(face, *p, FT_LOAD_RENDER))
            continue;
        const FT_GlyphSlot slot = face->glyph;
        // The shadow goes first so that its own glyph covers it.
        if (shadow)
            osd_draw_bitmap(window, &slot->bitmap, pen_x + slot->bitmap_left + 1, pen_y - slot->bitmap_top + offset,
                            colour & 0xFF000000u);
        osd_draw_bitmap(window, &slot->bitmap, pen_x + slot->bitmap_left, pen_y - slot->bitmap_top, colour);
        pen_x += static_cast<int>(slot->advance.x >> 6);
        const int advance_y = static_cast<int>(slot->advance.y >> 6);
        pen_y += rotation == 90 ? -advance_y : advance_y;
    }
    return 0;
}

// The width of the text box: the glyph advances plus a margin; 11 when the
// font or a glyph is missing.
int message_width(const char* text, int size)
{
    Font font(size);
    if (!font.ok())
        return 11;
    int width = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (FT_Load_Char(font.face(), *p, FT_LOAD_DEFAULT))
            return 11;
        width += static_cast<int>(font.face()->glyph->advance.x >> 6);
    }
    return width + 12;
}

} // namespace

void osd_draw_bitmap(osd_window* window, const FT_Bitmap* bitmap, int x0, int y0, uint32_t colour)
{
    const unsigned stride = static_cast<unsigned>(std::abs(bitmap->pitch));
    const double colour_alpha = colour >> 24;
    for (unsigned k = 0; k < bitmap->rows; ++k) {
        // Rows are a pitch apart, which may be more than the width; a
        // negative pitch stores the bottom row first.
        const unsigned row = bitmap->pitch >= 0 ? k : bitmap->rows - 1 - k;
        const unsigned char* coverage = bitmap->buffer + static_cast<size_t>(row) * stride;
        for (unsigned i = 0; i < bitmap->width; ++i) {
            const unsigned a = coverage[i];
            if (a == 0)
                continue;
            const int x = x0 + static_cast<int>(i);
            const int y = y0 + static_cast<int>(k);
            const uint32_t d = osd_window_get_pixel(window, x, y);
            // Coverage is capped by the colour's alpha, not multiplied by it: with alpha 128,
            // coverage 200 becomes 128 and 60 stays 60.
            const double as = std::min<double>(a, colour_alpha) / 255.0;
            const double ad = (d >> 24) / 255.0;
            const double ao = as + ad * (1.0 - as);
            uint32_t out = static_cast<uint32_t>(ao * 255.0) << 24;
            // When both alphas are zero there is nothing to divide by, and the pixel becomes 0.
            if (ao > 0.0) {
                for (int shift = 16; shift >= 0; shift -= 8) {
                    const double cs = (colour >> shift) & 0xFF;
                    const double cd = (d >> shift) & 0xFF;
                    const double c = (cs / 255.0 * as + cd / 255.0 * ad * (1.0 - as)) / ao * 255.0;
                    out |= (static_cast<uint32_t>(c) & 0xFF) << shift;
                }
            }
            osd_window_set_pixel(window, x, y, out);
        }
    }
}

osd_font* osd_font_open(int size)
{
    auto* font = new (std::nothrow) osd_font(size);
    if (font && !font->ok()) {
        delete font;
        return nullptr;
    }
    return font;
}

void osd_font_close(osd_font* font)
{
    delete font;
}

int osd_draw_text(osd_window* window, int x, int y, const char* text, int size, uint32_t colour, int rotation)
{
    // Checked before the font is opened, so a null window returns 0 even when the font is missing.
    if (!window)
        return 0;
    const Font font(size);
    if (!font.ok())
        return -1;
    return draw_text(window, font, x, y, text, colour, rotation, true);
}

int osd_draw_text_no_shadow(osd_window* window, int x, int y, const char* text, int size, uint32_t colour, int rotation)
{
    if (!window)
        return 0;
    const Font font(size);
    if (!font.ok())
        return -1;
    return draw_text(window, font, x, y, text, colour, rotation, false);
}

int osd_draw_text_font(osd_window* window, const osd_font* font, int x, int y, const char* text, uint32_t colour,
                       int rotation)
{
    if (!window)
        return 0;
    if (!font)
        return -1;
    return draw_text(window, *font, x, y, text, colour, rotation, true);
}

void osd_draw_message_window(int x, int y, const char* text, int size, uint32_t colour)
{
    const int width = message_width(text, size);
    const int height = 4 + static_cast<int>(size * 1.4);
    // Clearing the low two bits rounds x down to a multiple of four, 7 to 4. With a missing font a
    // blank box is still shown, as the result of osd_draw_text is ignored.
    osd_window* window = osd_window_allocate(x & ~3, y, width, height);
    if (!window)
        return;
    osd_draw_text(window, 2, 2, text, size, colour, 0);
    osd_display_draw_window(window);
    osd_window_free(window);
}
