#include "scene/scene.h"

#include <algorithm>
#include <cmath>

namespace scene {

const Surface& Scene::at(int sensor, int x, int y) const
{
    for (auto it = regions.rbegin(); it != regions.rend(); ++it)
        if ((it->sensors >> sensor & 1u) && x >= it->x && x < it->x + it->width && y >= it->y && y < it->y + it->height)
            return it->surface;
    return background;
}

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

double focus_position(int sensor, double depth)
{
    // Thin-lens: the focus travel from infinity grows with 1/depth.
    const double d = std::max(depth, 0.5);
    return sensor == 0 ? 167.0 - 9.0 / d : 119.0 - 16.0 / d;
}

} // namespace scene
