/*
 * Answers what a sensor sees in a grid cell and supplies the formulas around it: blackbody
 * chromaticity, lighting flicker and lens focus. Everything is computed from the arguments, with
 * no state kept between calls.
 */
#include "scene/scene.h"

#include <algorithm>
#include <cmath>

namespace scene {

// The reference points into this Scene, so it must not be kept across a change to `regions` or
// beyond the Scene's life.
const Surface& Scene::at(int sensor, int x, int y) const
{
    // Searched from the back, so the first hit is the front region.
    for (auto it = regions.rbegin(); it != regions.rend(); ++it)
        if ((it->sensors >> sensor & 1u) && x >= it->x && x < it->x + it->width && y >= it->y && y < it->y + it->height)
            return it->surface;
    return background;
}

// Only the radiance is set; depth and colour stay at Surface's defaults, 3 m and equal weights.
Region patch(int x, int y, int width, int height, double radiance, unsigned sensors)
{
    Region region;
    region.x = x;
    region.y = y;
    region.width = width;
    region.height = height;
    region.surface.radiance = radiance;
    region.sensors = sensors;
    return region;
}

bool valid(const Region& region)
{
    return region.width >= 1 && region.height >= 1 && region.x >= 0 && region.y >= 0 &&
           region.x + region.width <= GRID_WIDTH && region.y + region.height <= GRID_HEIGHT;
}

Chromaticity planckian(double kelvin)
{
    // Temperatures outside the fit's range get the value at its nearer end: 1000 K is treated as
    // 1667 K.
    const double t = std::clamp(kelvin, 1667.0, 25000.0);
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double x = t <= 4000 ? -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910
                               : -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    const double x2 = x * x;
    const double x3 = x2 * x;
    double y;
    if (t <= 2222)
        y = -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683;
    else if (t <= 4000)
        y = -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867;
    else
        y = 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
    return {x, y};
}

double flicker_gain(const Scene& scene, double end_s, double integration_s)
{
    if (scene.mains_hz <= 0 || integration_s <= 0)
        return 1.0;
    // Light 1 + a cos(w t), averaged over the window.
    const double w = 2.0 * M_PI * 2.0 * scene.mains_hz;
    const double start = end_s - integration_s;
    // The integral of the cosine in closed form; over whole periods both sines are equal and the
    // gain is 1.
    return 1.0 + scene.flicker_depth * (std::sin(w * end_s) - std::sin(w * start)) / (w * integration_s);
}

double focus_position(int sensor, double depth)
{
    // Thin-lens: the focus travel from infinity grows with 1/depth.
    const double d = std::max(depth, 0.5);
    // For a tele lens 2 m gives 119 - 16 / 2 = 111. Depths under 0.5 m count as 0.5 m, which also
    // keeps zero out of the division.
    return sensor == 0 ? 167.0 - 9.0 / d : 119.0 - 16.0 / d;
}

} // namespace scene
