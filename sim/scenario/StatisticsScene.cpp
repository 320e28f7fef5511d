#include "scenario/StatisticsScene.h"

#include <algorithm>

#include "director/CameraTraits.h"
#include "director/Framing.h"
#include "director/MotionAnalyzer.h"
#include "director/Trigonometry.h"

namespace scenario {

scene::Scene statisticsScene(Scenario const& scenario, double t,
                             std::vector<director::CameraTraits const*> const& cameras, scene::Scene room)
{
    std::vector<scene::Region> faces;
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
            // The statistics grid lies over the sensor as the motion grid does.
            float const half = 0.5f * director::detail::calcFaceWidthOnSensor(face, *camera);
            auto const topLeft = director::detail::sensorPosToMotionBlock(centre.x - half, centre.y - half,
                                                                          scene::GRID_WIDTH, scene::GRID_HEIGHT);
            auto const bottomRight = director::detail::sensorPosToMotionBlock(centre.x + half, centre.y + half,
                                                                              scene::GRID_WIDTH, scene::GRID_HEIGHT);
            if (!topLeft || !bottomRight)
                continue;
            scene::Region region;
            region.x = topLeft->column;
            region.y = topLeft->row;
            region.width = bottomRight->column - region.x + 1;
            region.height = bottomRight->row - region.y + 1;
            region.surface = scene::Surface{faceRadiance, face.distance(), faceColour};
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
