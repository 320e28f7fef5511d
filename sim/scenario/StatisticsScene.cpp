#include "scenario/StatisticsScene.h"

#include <algorithm>
#include <cmath>

#include "director/CameraTraits.h"
#include "director/Framing.h"
#include "director/Trigonometry.h"

namespace scenario {

scene::Scene statisticsScene(Scenario const& scenario, double t,
                             std::vector<director::CameraTraits const*> const& cameras, scene::Scene room)
{
    struct Face {
        double distance;
        scene::Region region;
    };
    std::vector<Face> faces;
    auto const cols = static_cast<float>(scene::GRID_WIDTH);
    auto const rows = static_cast<float>(scene::GRID_HEIGHT);
    std::size_t const sensors = std::min<std::size_t>(cameras.size(), scene::NUM_SENSORS);
    for (Person const& person : scenario.people) {
        if (!person.presentAt(t))
            continue;
        director::StandardCoordinate const face = scenario.facePosition(person, t);
        for (std::size_t i = 0; i < sensors; ++i) {
            director::CameraTraits const* camera = cameras[i];
            if (!camera)
                continue;
            director::SensorPosition const centre = face.toSensorPosition(director::Framing::fullOverview(*camera));
            if (!centre.withinBounds(camera->sensorAspectRatio()))
                continue;
            // As on the motion grid: sensor y is in units of half the width.
            float const half = 0.5f * director::detail::calcFaceWidthOnSensor(face, *camera);
            auto const left = static_cast<int>(std::floor(cols * (centre.x - half) * 0.5f + cols * 0.5f));
            auto const right = static_cast<int>(std::floor(cols * (centre.x + half) * 0.5f + cols * 0.5f));
            auto const top = static_cast<int>(std::floor(cols * (centre.y - half) * 0.5f + rows * 0.5f));
            auto const bottom = static_cast<int>(std::floor(cols * (centre.y + half) * 0.5f + rows * 0.5f));
            scene::Region region;
            region.x = std::clamp(left, 0, scene::GRID_WIDTH - 1);
            region.y = std::clamp(top, 0, scene::GRID_HEIGHT - 1);
            region.width = std::clamp(right, 0, scene::GRID_WIDTH - 1) - region.x + 1;
            region.height = std::clamp(bottom, 0, scene::GRID_HEIGHT - 1) - region.y + 1;
            region.surface = scene::Surface{faceRadiance, face.distance(), faceColour};
            region.sensors = 1u << i;
            faces.push_back(Face{face.distance(), region});
        }
    }
    // Later regions lie in front: the farthest faces go first.
    std::stable_sort(faces.begin(), faces.end(), [](Face const& a, Face const& b) { return a.distance > b.distance; });
    for (Face const& f : faces)
        room.regions.push_back(f.region);
    return room;
}

} // namespace scenario
