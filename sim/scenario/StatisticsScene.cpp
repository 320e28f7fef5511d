/*
 * Builds the scene the statistics sensors look at: a room's background and regions, with the
 * people present at a given time painted over it. Each person is projected through each board
 * lens, and a lens that sees the face adds a round face region and, where rows remain below it, a
 * shoulders region, both limited to that sensor. Bodies and faces are gathered apart, sorted by
 * depth and appended to the room's own regions.
 */
#include "scenario/StatisticsScene.h"

#include <algorithm>
#include <cmath>

#include "scenario/PinholeLens.h"

namespace scenario {

scene::Scene meetingRoom()
{
    scene::Scene room;
    room.background = scene::Surface{10.0, 5.0, scene::Colour{0.95, 1.0, 1.05}};
    room.kelvin = 4000;
    // The table fills the full width from row 38 to the bottom, nearer than the background: depth
    // 1.5 against 5.
    scene::Region table = scene::patch(0, 38, scene::GRID_WIDTH, scene::GRID_HEIGHT - 38, 4.0);
    table.surface.depth = 1.5;
    table.surface.colour = scene::Colour{1.3, 0.95, 0.65};
    room.regions.push_back(table);
    return room;
}

// The room is taken by value, so the caller's copy gains no people.
scene::Scene statisticsScene(Scenario const& scenario, double t, scene::Scene room)
{
    // The statistics grid spans the sensor's width; its rows take the same
    // cell size, about the sensor's centre.
    constexpr double cellsPerUnit = scene::GRID_WIDTH / 2.0;
    // An x of -1 gives column 0 and an x of 1 gives GRID_WIDTH, one past the last, so results are
    // clamped before use.
    auto column = [&](double x) { return static_cast<int>(std::floor((x + 1) * cellsPerUnit)); };
    auto row = [&](double y) { return static_cast<int>(std::floor(scene::GRID_HEIGHT / 2.0 + y * cellsPerUnit)); };

    std::vector<scene::Region> faces;
    std::vector<scene::Region> bodies;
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
            // Clamping turns a face wholly outside the grid into an inverted range, which is
            // dropped here.
            if (right < left || bottom < top)
                continue;
            scene::Region region;
            region.x = left;
            region.y = top;
            // Both edges are inclusive: columns 10 to 13 make a width of 4.
            region.width = right - left + 1;
            region.height = bottom - top + 1;
            double const rise = face.height - scenario.room.cameraHeight;
            // Depth is the straight distance from the camera's reference point, not from the lens,
            // so a person sorts alike on all sensors.
            region.surface =
                scene::Surface{faceRadiance, std::sqrt(face.x * face.x + face.y * face.y + rise * rise), faceColour};
            region.sensors = 1u << i;
            region.outline = scene::Outline::Round;
            faces.push_back(region);
            // Shoulders about two and a half faces wide, from the chin down.
            scene::Region body = region;
            // Three quarters of the face width, rounded up: a face 4 cells wide reaches 3 to each
            // side, 10 in all.
            int const reach = (3 * region.width + 3) / 4;
            body.x = std::max(0, left - reach);
            body.y = std::min(scene::GRID_HEIGHT - 1, bottom + 1);
            body.width = std::min(scene::GRID_WIDTH - 1, right + reach) - body.x + 1;
            body.height = std::min(scene::GRID_HEIGHT - body.y, 2 * region.height);
            body.outline = scene::Outline::Shoulders;
            body.surface.radiance = bodyRadiance;
            body.surface.colour = bodyColour;
            // A face that touches the last row leaves no room for a body.
            if (bottom + 1 < scene::GRID_HEIGHT)
                bodies.push_back(body);
        }
    }
    // Later regions lie in front: the farthest go first.
    auto farthestFirst = [](scene::Region const& a, scene::Region const& b) {
        return a.surface.depth > b.surface.depth;
    };
    std::stable_sort(bodies.begin(), bodies.end(), farthestFirst);
    std::stable_sort(faces.begin(), faces.end(), farthestFirst);
    // Bodies go in before faces, so even a nearer person's shoulders never cover a face.
    room.regions.insert(room.regions.end(), bodies.begin(), bodies.end());
    room.regions.insert(room.regions.end(), faces.begin(), faces.end());
    return room;
}

} // namespace scenario
