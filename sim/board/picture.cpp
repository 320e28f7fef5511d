/*
 * Draws what the camera would show and saves it as a PNG. The PictureRenderer constructor copies
 * all it needs from the pipeline, the statistics and the overlay: the crop geometry, one finished
 * colour per surface and pipeline half, and the overlay's pixels. scene() then maps each picture
 * pixel back to the sensor and picks the colour there, and output() blends the overlay on top.
 * Neither reads the hardware state again, so both show the moment of construction. save_png()
 * replaces the target file in one step.
 */
#include "board/picture.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace board {

namespace {

// White in levels above black, the scale on which exposures become shares from 0 to 1.
constexpr double WHITE = 1023.0 - Statistics::BLACK;

// The output's 8-bit value of a linear share of white: the pipeline's
// display gamma, so that a face exposed at a sixth of white shows mid-grey.
uint8_t encoded(double linear)
{
    // A sixth gives 255 x 0.443, which rounds to 113. The clamp keeps digital gains above unity
    // from overflowing the byte.
    return static_cast<uint8_t>(std::lround(255.0 * std::pow(std::clamp(linear, 0.0, 1.0), 1.0 / 2.2)));
}

bool covers(const scene::Region& region, double gx, double gy)
{
    const double left = region.x, top = region.y;
    const double right = left + region.width, bottom = top + region.height;
    // The right and bottom edges are outside, so regions side by side never share a point. An
    // empty region also returns here, before the divisions by its width and height.
    if (gx < left || gx >= right || gy < top || gy >= bottom)
        return false;
    const double dx = (gx - (left + right) / 2) / (region.width / 2.0);
    switch (region.outline) {
    case scene::Outline::Box: return true;
    case scene::Outline::Round: {
        const double dy = (gy - (top + bottom) / 2) / (region.height / 2.0);
        return dx * dx + dy * dy <= 1.0;
    }
    case scene::Outline::Shoulders: {
        // dy runs from 0 at the bottom edge to 1 at the top, which makes the shape the upper half
        // of an ellipse. Halfway up, points with |dx| up to about 0.87 are inside.
        const double dy = (bottom - gy) / region.height;
        return dx * dx + dy * dy <= 1.0;
    }
    }
    return true;
}

} // namespace

PictureRenderer::PictureRenderer(const Pipeline& pipeline, const Statistics& statistics, const Overlay& overlay)
    : origin_(pipeline.source_of(0, 1)), right_(pipeline.source_of(1, 1)), down_(pipeline.source_of(0, 2))
{
    // Picture row 0 is output row 1, here as in the source_of() points above. Both have to skip
    // the same row or the overlay shifts against the scene.
    const uint32_t* area = overlay.pixels() + static_cast<size_t>(Pipeline::OUTPUT_WIDTH);
    overlay_.reserve(static_cast<size_t>(Picture::WIDTH) * Picture::HEIGHT);
    for (int y = 0; y < Picture::HEIGHT; ++y) {
        const uint32_t* row = area + static_cast<size_t>(y) * static_cast<size_t>(Pipeline::OUTPUT_WIDTH);
        overlay_.insert(overlay_.end(), row, row + Picture::WIDTH);
    }
    const int sensor = static_cast<int>(pipeline.sensor());
    // The overlay is already copied at this point, so output() can still blend it when no valid
    // sensor is selected.
    if (sensor < 0 || sensor >= scene::NUM_SENSORS)
        return;
    sensor_ = sensor;
    // Each surface as the sensor exposes it (radiance x integration x gain,
    // in the sensor's colour response and clipped at its white), then through the digital
    // gains of the pipeline's half that shows it.
    const double gain = statistics.levels_per_radiance(sensor);
    exposed_ = gain > 0;
    const scene::Scene seen = statistics.current_scene();
    const scene::Colour white = statistics.white(sensor);
    auto tone = [&](const scene::Surface& surface, int half) {
        const scene::Colour& c = surface.colour;
        const scene::Colour& l = seen.illuminant;
        const double level = surface.radiance * gain / WHITE;
        // Clipping comes before the digital gains, as on a real sensor: a share of 1.3 becomes
        // 1.0, and a gain of 0.5 then shows it at 0.5, not 0.65.
        auto raw = [&](double share) { return std::min(level * share, 1.0); };
        const scene::Colour out = pipeline.render(
            scene::Colour{raw(c.r * l.r * white.r), raw(c.g * l.g * white.g), raw(c.b * l.b * white.b)}, half);
        return Tone{encoded(out.r), encoded(out.g), encoded(out.b)};
    };
    // tones_[half][r] belongs to regions_[r], so the tones must be added in this same order.
    regions_ = seen.regions;
    for (int half = 0; half < 2; ++half) {
        background_[static_cast<size_t>(half)] = tone(seen.background, half);
        for (const scene::Region& region : regions_)
            tones_[static_cast<size_t>(half)].push_back(tone(region.surface, half));
    }
    if (!exposed_)
        for (int y = 0; y < scene::GRID_HEIGHT; ++y)
            for (int x = 0; x < scene::GRID_WIDTH; ++x)
                grey_.push_back(statistics.level(sensor, x, y) / 4);
}

Picture PictureRenderer::scene() const
{
    Picture picture;
    if (sensor_ < 0)
        return picture;
    // source_of() is a rotation, a scale and a shift, so the steps for one pixel right and one
    // pixel down describe the whole picture.
    const double ux = right_.x - origin_.x, uy = right_.y - origin_.y;
    const double vx = down_.x - origin_.x, vy = down_.y - origin_.y;
    for (int y = 0; y < Picture::HEIGHT; ++y) {
        for (int x = 0; x < Picture::WIDTH; ++x) {
            const double sx = origin_.x + x * ux + y * vx;
            const double sy = origin_.y + x * uy + y * vy;
            if (!(sx >= 0 && sx < Pipeline::INPUT_WIDTH && sy >= 0 && sy < Pipeline::INPUT_HEIGHT))
                continue; // outside the sensor: black
            const double gx = sx * scene::GRID_WIDTH / Pipeline::INPUT_WIDTH;
            const double gy = sy * scene::GRID_HEIGHT / Pipeline::INPUT_HEIGHT;
            uint8_t* p = picture.at(x, y);
            if (!exposed_) {
                const int cell =
                    grey_[static_cast<size_t>(static_cast<int>(gy) * scene::GRID_WIDTH + static_cast<int>(gx))];
                p[0] = p[1] = p[2] = static_cast<uint8_t>(std::min(cell, 255));
                continue;
            }
            // Chosen by the place on the sensor, not in the picture, so with a roll the border
            // between the halves runs at a slant.
            const size_t half = sx < Pipeline::INPUT_WIDTH / 2 ? 0 : 1;
            const Tone* shown = &background_[half];
            // Searched from the last region back: where regions overlap, the later one hides the
            // earlier.
            for (size_t r = regions_.size(); r-- > 0;) {
                const scene::Region& region = regions_[r];
                if ((region.sensors >> sensor_ & 1u) && covers(region, gx, gy)) {
                    shown = &tones_[half][r];
                    break;
                }
            }
            std::copy(shown->begin(), shown->end(), p);
        }
    }
    return picture;
}

Picture PictureRenderer::output() const
{
    Picture picture = scene();
    for (int y = 0; y < Picture::HEIGHT; ++y) {
        for (int x = 0; x < Picture::WIDTH; ++x) {
            // Alpha is the top byte and red the lowest, so byte c of the word matches channel c of
            // the picture.
            const uint32_t word = overlay_[static_cast<size_t>(y) * Picture::WIDTH + static_cast<size_t>(x)];
            const unsigned a = word >> 24;
            if (a == 0)
                continue;
            uint8_t* p = picture.at(x, y);
            for (int c = 0; c < 3; ++c) {
                const unsigned over = (word >> (8 * c)) & 0xFF;
                // Adding 127 rounds to nearest. An overlay value of 200 at alpha 128 over 100
                // gives (25600 + 12700 + 127) / 255 = 150, and alpha 255 gives the overlay value
                // exactly.
                p[c] = static_cast<uint8_t>((over * a + p[c] * (255 - a) + 127) / 255);
            }
        }
    }
    return picture;
}

namespace {

struct FileCloser {
    void operator()(FILE* file) const
    {
        if (file)
            std::fclose(file);
    }
};

// libpng reports errors by longjmp: nothing with a destructor lives here.
bool write_png(FILE* file, png_const_bytep* rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    // An error in any later libpng call jumps back to this test with a nonzero value, and the
    // structures are freed here.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, Picture::WIDTH, Picture::HEIGHT, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Pictures are taken every few seconds while the camera runs.
    png_set_compression_level(png, 3);
    png_write_info(png, info);
    png_write_rows(png, const_cast<png_bytepp>(rows), Picture::HEIGHT);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool save_png(const Picture& picture, const std::string& path, std::string* error)
{
    // Written next to the target so that rename() stays within one file system and swaps the file
    // whole: a reader finds the old picture or the new one, never a part.
    const std::string temporary = path + ".tmp";
    std::unique_ptr<FILE, FileCloser> file(std::fopen(temporary.c_str(), "wb"));
    if (!file) {
        *error = temporary + ": " + std::strerror(errno);
        return false;
    }
    std::vector<png_const_bytep> rows(Picture::HEIGHT);
    for (int y = 0; y < Picture::HEIGHT; ++y)
        rows[static_cast<size_t>(y)] = picture.at(0, y);
    // The data must be on the disk before the rename, or a power cut could leave the new name on
    // an incomplete file.
    if (!write_png(file.get(), rows.data()) || std::fflush(file.get()) != 0 || fsync(fileno(file.get())) != 0) {
        *error = temporary + ": cannot write the picture";
        file.reset();
        unlink(temporary.c_str());
        return false;
    }
    file.reset();
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        *error = path + ": " + std::strerror(errno);
        unlink(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace board
