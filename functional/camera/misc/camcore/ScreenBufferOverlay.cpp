#include "camcore/ScreenBufferOverlay.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include <glib.h>

#include "eventlog/eventlog.h"
#include "fpga/fpga.h"
#include "kv/require/require.h"
#include "kvpath/sysroot.h"

namespace {

// One per program: every text shape measures and draws through these.
FT_Library fontLibrary = nullptr;
std::map<unsigned, FT_Face> font_cache;
std::map<std::pair<unsigned, unsigned>, FT_BitmapGlyph> glyph_cache;

constexpr size_t AREA_WORDS = static_cast<size_t>(overlay::AREA_STRIDE) * overlay::AREA_HEIGHT;

FT_Face get_font(unsigned size)
{
    const auto hit = font_cache.find(size);
    if (hit != font_cache.end())
        return hit->second;
    if (!fontLibrary)
        return nullptr;
    const std::string path = kvpath::sysroot_path(ScreenBufferOverlay::FONT_FILE);
    FT_Face face = nullptr;
    const FT_Error error = FT_New_Face(fontLibrary, path.c_str(), 0, &face);
    if (error == FT_Err_Unknown_File_Format) {
        eventlog("Error - unknown font file format\n");
        return nullptr;
    }
    if (error) {
        eventlog("Error loading font face\n");
        return nullptr;
    }
    if (size == 0 || FT_Set_Pixel_Sizes(face, 0, size)) {
        FT_Done_Face(face);
        return nullptr;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    font_cache.emplace(size, face);
    return face;
}

FT_BitmapGlyph get_glyph(FT_Face face, unsigned size, unsigned code_point)
{
    const auto key = std::make_pair(size, code_point);
    const auto hit = glyph_cache.find(key);
    if (hit != glyph_cache.end())
        return hit->second;
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, code_point), FT_LOAD_DEFAULT)) {
        eventlog("Could not load glyph for char %u, size: %u\n", code_point, size);
        return nullptr;
    }
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(face->glyph, &glyph)) {
        eventlog("Could not copy glyph for char %u, size: %u\n", code_point, size);
        return nullptr;
    }
    if (FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1)) {
        FT_Done_Glyph(glyph);
        eventlog("Could not create bitmap for char %u, size: %u\n", code_point, size);
        return nullptr;
    }
    auto* bitmap = reinterpret_cast<FT_BitmapGlyph>(glyph);
    glyph_cache.emplace(key, bitmap);
    return bitmap;
}

uint32_t blend(uint32_t colour, uint32_t background, unsigned g)
{
    uint32_t out = background & 0xFF000000u;
    for (int shift = 0; shift <= 16; shift += 8) {
        const unsigned fg = (colour >> shift) & 0xFF;
        const unsigned bg = (background >> shift) & 0xFF;
        out |= (((256 - g) * bg + g * fg) / 256) << shift;
    }
    return out;
}

} // namespace

namespace overlay {

Rectangle::Rectangle(int x, int y, int width, int height, unsigned colour, Style style)
    : x_(x), y_(y), width_(width), height_(height), colour_(colour), style_(style)
{
}

void Rectangle::draw(uint32_t* area) const
{
    if (width_ <= 0 || height_ <= 0)
        return;
    // Clipped to the area first, so that huge sizes cost no more than the area.
    const long left = std::max<long>(x_, 0);
    const long top = std::max<long>(y_, 0);
    const long right = std::min<long>(static_cast<long>(x_) + width_, AREA_WIDTH);
    const long bottom = std::min<long>(static_cast<long>(y_) + height_, AREA_HEIGHT);
    if (style_ == 0) {
        for (long y = top; y < bottom; ++y)
            for (long x = left; x < right; ++x)
                area[y * AREA_STRIDE + x] = colour_;
        return;
    }
    // Each edge is drawn only where it lies inside the area: an edge beyond
    // one side of it would land in the stride's spare columns, in another
    // row or outside the buffer.
    const long first_x = x_;
    const long first_y = y_;
    const long last_x = first_x + width_ - 1;
    const long last_y = first_y + height_ - 1;
    for (const long y : {first_y, last_y})
        if (y >= 0 && y < AREA_HEIGHT)
            for (long x = left; x < right; ++x)
                area[y * AREA_STRIDE + x] = colour_;
    for (const long x : {first_x, last_x})
        if (x >= 0 && x < AREA_WIDTH)
            for (long y = top; y < bottom; ++y)
                area[y * AREA_STRIDE + x] = colour_;
}

Polygon::Polygon(std::vector<Point> corners, unsigned colour) : corners_(std::move(corners)), colour_(colour) {}

namespace {

void line(uint32_t* area, Point from, Point to, unsigned colour)
{
    // In long: corners far outside the area must not overflow the steps.
    long x = from.x;
    long y = from.y;
    const long dx = std::labs(static_cast<long>(to.x) - from.x);
    const long dy = std::labs(static_cast<long>(to.y) - from.y);
    const long sx = from.x < to.x ? 1 : -1;
    const long sy = from.y < to.y ? 1 : -1;
    long error = (dx >= dy ? dx : -dy) / 2;
    for (;;) {
        if (x >= 0 && x < AREA_WIDTH && y >= 0 && y < AREA_HEIGHT)
            area[y * AREA_STRIDE + x] = colour;
        if (x == to.x && y == to.y)
            break;
        const long e = error;
        if (e > -dx) {
            error -= dy;
            x += sx;
        }
        if (e < dy) {
            error += dx;
            y += sy;
        }
    }
}

} // namespace

void Polygon::draw(uint32_t* area) const
{
    for (size_t i = 0; i < corners_.size(); ++i)
        line(area, corners_[i == 0 ? corners_.size() - 1 : i - 1], corners_[i], colour_);
}

Text::Text(Point position, const std::string& text, unsigned colour, unsigned background, unsigned size,
           unsigned radius)
    : position_(position), text_(text), colour_(colour), background_(background), size_(size), width_(1),
      height_(size * 5 / 4), radius_(radius)
{
    FT_Face face = get_font(size);
    if (!face || !g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return;
    unsigned long advance = 0;
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
        const FT_BitmapGlyph glyph = get_glyph(face, size, g_utf8_get_char(p));
        if (glyph)
            advance += static_cast<unsigned long>(glyph->root.advance.x);
    }
    width_ = static_cast<unsigned>(advance >> 16);
}

void Text::draw(uint32_t* area) const
{
    if (background_ != 0) {
        const long r = radius_;
        const long left = static_cast<long>(position_.x) - r - 3;
        const long end = static_cast<long>(position_.x) + r + width_ + 3;
        const long rows = height_;
        for (long row = 0; row < rows; ++row) {
            const long y = position_.y + row;
            if (y < 0 || y >= AREA_HEIGHT)
                continue;
            const long dy = std::min(row, rows - row);
            for (long x = std::max(left, 0L); x < std::min(end, static_cast<long>(AREA_WIDTH)); ++x) {
                const long dx = std::min(x - left, end - x);
                if (r > 0 && dx < r && dy < r && (r - dx) * (r - dx) + (r - dy) * (r - dy) > r * r)
                    continue;
                area[y * AREA_STRIDE + x] = background_;
            }
        }
    }
    draw_text(area, position_, text_, colour_, background_, size_);
}

void Text::draw_text(uint32_t* area, Point position, const std::string& text, unsigned colour, unsigned background,
                     unsigned size)
{
    FT_Face face = get_font(size);
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
        eventlog("Not a valid UTF-8 string: %s\n", text.c_str());
        return;
    }
    if (!face)
        return;
    long pen_x = position.x;
    long pen_y = static_cast<long>(position.y) + size;
    const unsigned alpha = colour >> 24;
    for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
        const FT_BitmapGlyph glyph = get_glyph(face, size, g_utf8_get_char(p));
        if (!glyph)
            continue;
        const FT_Bitmap& bitmap = glyph->bitmap;
        const long x0 = pen_x + glyph->left;
        const long y0 = pen_y - glyph->top;
        const unsigned stride = static_cast<unsigned>(std::abs(bitmap.pitch));
        for (unsigned k = 0; k < bitmap.rows; ++k) {
            // A negative pitch stores the bottom row first.
            const unsigned row = bitmap.pitch >= 0 ? k : bitmap.rows - 1 - k;
            const unsigned char* coverage = bitmap.buffer + static_cast<size_t>(row) * stride;
            for (unsigned i = 0; i < bitmap.width; ++i) {
                const long x = x0 + i;
                const long y = y0 + k;
                if (x < 0 || x >= AREA_WIDTH || y < 0 || y >= AREA_HEIGHT)
                    continue;
                const unsigned c = coverage[i];
                if (c == 0 && colour != 0)
                    continue;
                const unsigned g = std::min(c, alpha);
                uint32_t& pixel = area[y * AREA_STRIDE + x];
                pixel = background == 0 ? (g << 24 | (colour & 0x00FFFFFFu)) : blend(colour, background, g);
            }
        }
        pen_x += glyph->root.advance.x >> 16;
        pen_y += glyph->root.advance.y >> 16;
    }
}

void Layer::clear()
{
    for (Shape* shape : shapes_)
        delete shape;
    shapes_.clear();
}

void Layer::repaint()
{
    overlay_.update();
}

} // namespace overlay

ScreenBufferOverlay::ScreenBufferOverlay()
{
    if (FT_Init_FreeType(&fontLibrary)) {
        fontLibrary = nullptr;
        eventlog("Error init freetype font\n");
        KV_REQUIRE(false, "fontLibrary", "functional/camera/misc/camcore/ScreenBufferOverlay", __func__);
    }
}

ScreenBufferOverlay::~ScreenBufferOverlay()
{
    for (auto& [key, glyph] : glyph_cache)
        FT_Done_Glyph(reinterpret_cast<FT_Glyph>(glyph));
    glyph_cache.clear();
    for (auto& [size, face] : font_cache)
        FT_Done_Face(face);
    font_cache.clear();
    FT_Done_FreeType(fontLibrary);
    fontLibrary = nullptr;
    clear();
}

overlay::Layer& ScreenBufferOverlay::createLayer()
{
    return layers_.emplace_back(*this);
}

void ScreenBufferOverlay::update()
{
    if (!any_shapes() && cleared_)
        return;
    if (!back_buffer_) {
        back_buffer_ = std::make_unique<uint32_t[]>(AREA_WORDS);
        area_ = fpga_overlay_framebuffer() + overlay::AREA_STRIDE;
    }
    std::fill_n(back_buffer_.get(), AREA_WORDS, 0u);
    for (const overlay::Layer& layer : layers_) {
        for (const overlay::Shape* shape : layer.getShapes()) {
            shape->draw(back_buffer_.get());
            cleared_ = false;
        }
    }
    std::memcpy(area_, back_buffer_.get(), AREA_WORDS * sizeof(uint32_t));
}

void ScreenBufferOverlay::clear()
{
    for (overlay::Layer& layer : layers_)
        layer.clear();
    update();
    cleared_ = true;
}

bool ScreenBufferOverlay::needs_update() const
{
    return any_shapes() || !cleared_;
}

bool ScreenBufferOverlay::any_shapes() const
{
    return std::any_of(layers_.begin(), layers_.end(),
                       [](const overlay::Layer& layer) { return !layer.getShapes().empty(); });
}
