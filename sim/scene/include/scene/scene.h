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

// How a region's outline is drawn in a picture; the statistics take its
// box of cells alone.
enum class Outline {
    Box,
    // The ellipse within the box: a head.
    Round,
    // The upper half of an ellipse standing on the box's bottom edge, as
    // wide and twice as high as the box: shoulders.
    Shoulders,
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
    Outline outline = Outline::Box;
};

struct Scene {
    Surface background;
    Colour illuminant;
    // The illuminant's colour temperature in kelvin, on the Planckian locus;
    // 0 leaves its colour to `illuminant` alone. The board renders the white
    // of a set temperature through each sensor's colour response.
    double kelvin = 0;
    // The mains frequency of the lighting: 0 for steady light; at 50 or 60 Hz
    // the light level flickers at twice that, by `flicker_depth` of its mean.
    int mains_hz = 0;
    double flicker_depth = 0.5;
    // Later regions lie in front of earlier ones.
    std::vector<Region> regions;

    // The surface of cell (x, y) as sensor `sensor` sees it.
    const Surface& at(int sensor, int x, int y) const;
};

// CIE 1931 chromaticity.
struct Chromaticity {
    double x = 0;
    double y = 0;
};

// The chromaticity of a blackbody at `kelvin` (1667..25000 K): the cubic
// fit to the Planckian locus of the CIE 1931 observer (Kim et al.).
Chromaticity planckian(double kelvin);

// The mean light level, relative to steady light, that a sensor row
// integrates over the `integration_s` seconds up to `end_s` under `scene`'s
// lighting. Integrating whole flicker periods gives 1.
double flicker_gain(const Scene& scene, double end_s, double integration_s);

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
