#include "board/picture.h"

#include <png.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <unistd.h>

namespace board {

PictureRenderer::PictureRenderer(const Pipeline& pipeline, const Statistics& statistics, const Overlay& overlay)
    : pipeline_(pipeline), statistics_(statistics), overlay_(overlay)
{
}

Picture PictureRenderer::scene() const
{
    Picture picture;
    const int sensor = static_cast<int>(pipeline_.sensor());
    if (sensor < 0 || sensor >= scene::NUM_SENSORS)
        return picture;
    int grey[scene::GRID_HEIGHT][scene::GRID_WIDTH];
    for (int y = 0; y < scene::GRID_HEIGHT; ++y)
        for (int x = 0; x < scene::GRID_WIDTH; ++x)
            grey[y][x] = statistics_.level(sensor, x, y) / 4;
    // The crop is affine: three source points give every other one.
    const Pipeline::Point origin = pipeline_.source_of(0, 1);
    const Pipeline::Point right = pipeline_.source_of(1, 1);
    const Pipeline::Point down = pipeline_.source_of(0, 2);
    const double ux = right.x - origin.x, uy = right.y - origin.y;
    const double vx = down.x - origin.x, vy = down.y - origin.y;
    for (int y = 0; y < Picture::HEIGHT; ++y) {
        for (int x = 0; x < Picture::WIDTH; ++x) {
            const double sx = origin.x + x * ux + y * vx;
            const double sy = origin.y + x * uy + y * vy;
            if (!(sx >= 0 && sx < Pipeline::INPUT_WIDTH && sy >= 0 && sy < Pipeline::INPUT_HEIGHT))
                continue; // outside the sensor: black
            const int cx = static_cast<int>(sx * scene::GRID_WIDTH / Pipeline::INPUT_WIDTH);
            const int cy = static_cast<int>(sy * scene::GRID_HEIGHT / Pipeline::INPUT_HEIGHT);
            uint8_t* p = picture.at(x, y);
            p[0] = p[1] = p[2] = static_cast<uint8_t>(std::min(grey[cy][cx], 255));
        }
    }
    return picture;
}

Picture PictureRenderer::output() const
{
    Picture picture = scene();
    const uint32_t* area = overlay_.pixels() + static_cast<size_t>(Pipeline::OUTPUT_WIDTH);
    for (int y = 0; y < Picture::HEIGHT; ++y) {
        for (int x = 0; x < Picture::WIDTH; ++x) {
            const uint32_t word = area[static_cast<size_t>(y) * static_cast<size_t>(Pipeline::OUTPUT_WIDTH) + x];
            const unsigned a = word >> 24;
            if (a == 0)
                continue;
            uint8_t* p = picture.at(x, y);
            for (int c = 0; c < 3; ++c) {
                const unsigned over = (word >> (8 * c)) & 0xFF;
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
    const std::string temporary = path + ".tmp";
    std::unique_ptr<FILE, FileCloser> file(std::fopen(temporary.c_str(), "wb"));
    if (!file) {
        *error = temporary + ": " + std::strerror(errno);
        return false;
    }
    std::vector<png_const_bytep> rows(Picture::HEIGHT);
    for (int y = 0; y < Picture::HEIGHT; ++y)
        rows[static_cast<size_t>(y)] = picture.at(0, y);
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
