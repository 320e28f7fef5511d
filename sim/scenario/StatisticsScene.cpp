#include "scenario/StatisticsScene.h"

#include <algorithm>
#include <cmath>

#include "scenario/PinholeLens.h"

namespace scenario {

scene::Scene statisticsScene(Scenario const& scenario, double t, scene::Scene room)
{
    // The statistics grid spans the sensor's width; its rows take the same
    // cell size, about the sensor's centre.
    constexpr double cellsPerUnit = scene::GRID_WIDTH / 2.0;
    auto column = [&](double x) { return static_cast<int>(std::floor((x + 1) * cellsPerUnit)); };
    auto row = [&](double y) { return static_cast<int>(std::floor(scene::GRID_HEIGHT / 2.0 + y * cellsPerUnit)); };

    std::vector<scene::Region> faces;
    for (Person const& person : scenario.people) {
        if (!person.presentAt(t))
            continue;
        Point const face = person.positionAt(t);
        for (int i = 0; i < scene::NUM_SENSORS; ++i) {
            PinholeLens const lens = PinholeLens::board(i);
            auto const centre = lens.project(face, scenario.room);
            if (!centre)
                continue;
            double const half = 0.5 * lens.widthOnSensor(face, scenario.room, faceWidth);
            int const left = std::max(0, column(centre->x - half));
            int const top = std::max(0, row(centre->y - half));
            int const right = std::min(scene::GRID_WIDTH - 1, column(centre->x + half));
            int const bottom = std::min(scene::GRID_HEIGHT - 1, row(centre->y + half));
            if (right < left || bottom < top)
                continue;
            scene::Region region;
            region.x = left;
            region.y = top;
            region.width = right - left + 1;
            region.height = bottom - top + 1;
            double const rise = face.height - scenario.room.cameraHeight;
            region.surface =
                scene::Surface{faceRadiance, std::sqrt(face.x * face.x + face.y * face.y + rise * rise), faceColour};
            region.sensors = 1u << i;
            faces.push_back(region);
        }
    }
    // Later regions lie in front: the farthest faces go first.
    std::stable_sort(faces.begin(), faces.end(),
                     [](scene::Region const& a, scene::Region const& b) { return a.surface.depth > b.surface.depth; });
    room.regions.insert(room.regions.end(), faces.begin(), faces.end());
    return room;
}

} // namespace scenario
