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

class PictureRenderer {
public:
    PictureRenderer(const Pipeline& pipeline, const Statistics& statistics, const Overlay& overlay);
    // The scene alone.
    Picture scene() const;
    // The scene with the overlay: red in bits 0-7 of an overlay pixel, green
    // 8-15, blue 16-23 and its opacity in 24-31.
    Picture output() const;

private:
    const Pipeline& pipeline_;
    const Statistics& statistics_;
    const Overlay& overlay_;
};

// Written to a temporary file beside `path` and renamed over it, so that a
// reader never sees half a picture. False with `error` set on failure.
bool save_png(const Picture& picture, const std::string& path, std::string* error);

} // namespace board
