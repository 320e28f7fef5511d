// The output picture of image pipeline 0 as a person in front of the screen
// sees it: the scene through the pipeline's current sensor, crop and roll,
// with the overlay framebuffer blended on top, and saved as PNG.
//
// The scene is drawn as the sensor exposes it, at the gain and integration
// time of this frame: each surface in its colour, clipped at the sensor's
// white, through the digital gains of the pipeline half that shows it and
// gamma-encoded for display, each region of the 78 x 45 grid drawn in its
// outline. A sensor that shows
// its test pattern or has no power is drawn as its statistics cells read.
// The picture is the overlay's 1920 x 1080 drawing area, which starts one
// row into the 1924 x 1084 output.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board/overlay.h"
#include "board/pipeline.h"
#include "board/statistics.h"

namespace board {

struct Picture {
    static constexpr int WIDTH = 1920;
    static constexpr int HEIGHT = 1080;
    // Red, green, blue per pixel, row by row.
    std::vector<uint8_t> rgb = std::vector<uint8_t>(static_cast<size_t>(WIDTH) * HEIGHT * 3, 0);
    const uint8_t* at(int x, int y) const { return &rgb[(static_cast<size_t>(y) * WIDTH + x) * 3]; }
    uint8_t* at(int x, int y) { return &rgb[(static_cast<size_t>(y) * WIDTH + x) * 3]; }
};

// A picture as the board shows it at construction. The renderer copies what
// it draws then, in a few milliseconds, and drawing, which takes the better
// part of a second, reads only that copy: taken between two steps, a
// picture holds up neither the board's clock, which a driver loading a new
// crop waits on, nor the drivers' port writes.
class PictureRenderer {
public:
    PictureRenderer(const Pipeline& pipeline, const Statistics& statistics, const Overlay& overlay);
    // The scene alone.
    Picture scene() const;
    // The scene with the overlay: red in bits 0-7 of an overlay pixel, green
    // 8-15, blue 16-23 and its opacity in 24-31.
    Picture output() const;

private:
    using Tone = std::array<uint8_t, 3>;

    int sensor_ = -1;
    // Whether the sensor follows an exposure; without one (no power, or the
    // test pattern) the levels of its statistics cells are drawn as grey.
    bool exposed_ = false;
    std::vector<int> grey_;
    std::vector<scene::Region> regions_;
    // Per pipeline half (west, east): the background's and each region's tone.
    std::array<Tone, 2> background_{};
    std::array<std::vector<Tone>, 2> tones_;
    // The input pixels output pixels (0, 1), (1, 1) and (0, 2) show: the
    // crop is affine, so three give every other one.
    Pipeline::Point origin_, right_, down_;
    // The overlay's drawing area, a picture's rows.
    std::vector<uint32_t> overlay_;
};

// Written to a temporary file beside `path` and renamed over it, so that a
// reader never sees half a picture. False with `error` set on failure.
bool save_png(const Picture& picture, const std::string& path, std::string* error);

} // namespace board
