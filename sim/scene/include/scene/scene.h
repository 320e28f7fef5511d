// A synthetic scene as the four sensors see it, on the 78 x 45 statistics
// grid: a background and rectangular regions (a wall, a window, a face),
// each with its radiance, its distance from the camera and its colour, lit
// by one illuminant. The board simulator renders the FPGA statistics from it.
#pragma once

#include <vector>

namespace scene {

constexpr int GRID_WIDTH = 78;
constexpr int GRID_HEIGHT = 45;
constexpr int NUM_SENSORS = 4;

// Linear weights of the three colour channels.
struct Colour {
    double r = 1.0;
    double g = 1.0;
    double b = 1.0;
};

// What one cell shows: radiance in sensor levels per millisecond at 0 dB,
// depth in metres.
struct Surface {
    double radiance = 1.0;
    double depth = 3.0;
    Colour colour;
};

struct Region {
    // Cells, inclusive of x and y; at least one cell wide and high.
    int x = 0;
    int y = 0;
    int width = 1;
    int height = 1;
    Surface surface;
    // Bit i set: sensor i sees the region.
    unsigned sensors = 0xF;
};

struct Scene {
    Surface background;
    Colour illuminant;
    // Later regions lie in front of earlier ones.
    std::vector<Region> regions;

    // The surface of cell (x, y) as sensor `sensor` sees it.
    const Surface& at(int sensor, int x, int y) const;
};

// A grey region at the background's depth.
Region patch(int x, int y, int width, int height, double radiance, unsigned sensors = 0xF);

// A region with no cells, or reaching outside the grid.
bool valid(const Region& region);

// The focus motor position (in steps) at which `sensor`'s lens is sharp on
// a surface at `depth` metres: smaller positions focus nearer. The tele
// lenses (1..3) go from about 101 at 0.9 m to 119 at infinity, the wide lens
// (0), with its greater depth of field, from about 158 to 167.
double focus_position(int sensor, double depth);

} // namespace scene
