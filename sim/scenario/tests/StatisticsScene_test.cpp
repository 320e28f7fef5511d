#include "scenario/StatisticsScene.h"

#include <gtest/gtest.h>

#include "director/Framing.h"
#include "director/ProductProfiles.h"
#include "scenario/ScenarioPlayer.h"

namespace scenario {
namespace {

using namespace std::chrono_literals;

// The board's sensors in its order: W R C L.
std::vector<director::CameraTraits const*> boardCameras()
{
    auto const& config = director::korvaneConfig();
    return {&config.getCameraById('W'), &config.getCameraById('R'), &config.getCameraById('C'),
            &config.getCameraById('L')};
}

TEST(StatisticsScene, FacesLieWhereTheDetectorFindsThem)
{
    Scenario const s = parseScenario("duration 20\nface_noise 0\nface_miss 0\n"
                                     "person near\n  seat -0.3 1.5 1.3\n"
                                     "person far\n  seat -0.8 4 1.47\n"
                                     "person late\n  enter 10\n  seat 1.5 3 1.2\n",
                                     "room.scn");
    scene::Scene room;
    room.regions.push_back(scene::patch(0, 0, 78, 10, 2.0)); // a window above everyone
    scene::Scene const seen = statisticsScene(s, 5, room);
    ASSERT_TRUE(seen.regions.size() > 1u);
    EXPECT_DOUBLE_EQ(seen.regions.front().surface.radiance, 2.0) << "the room stays behind the faces";
    for (scene::Region const& r : seen.regions)
        EXPECT_TRUE(scene::valid(r));

    // On the wide sensor the cell where the detector finds a face shows that
    // face at its distance; the far face sits right behind the near one.
    ScenarioPlayer const player(s, 1);
    director::CameraTraits const& wide = *boardCameras()[0];
    auto const faces = player.faces(5s, wide);
    ASSERT_EQ(faces.size(), 2u);
    auto cellOf = [&](director::StandardCoordinate const& p) {
        director::SensorPosition const c = p.toSensorPosition(director::Framing::fullOverview(wide));
        return seen.at(0, static_cast<int>(78 * c.x * 0.5f + 39), static_cast<int>(78 * c.y * 0.5f + 22.5f));
    };
    float const near = s.facePosition(s.people[0], 5).distance();
    EXPECT_DOUBLE_EQ(cellOf(faces[0].getPosition()).radiance, faceRadiance);
    EXPECT_NEAR(cellOf(faces[0].getPosition()).depth, near, 1e-6);
    EXPECT_NEAR(faces[0].getPosition().distance(), near, 0.25 * near);
    EXPECT_NEAR(cellOf(s.facePosition(s.people[1], 5)).depth, near, 1e-6);

    // The late comer on the right shows on the right camera once present,
    // never on the left one.
    auto onSensor = [](scene::Scene const& sc, int sensor) {
        int n = 0;
        for (scene::Region const& r : sc.regions)
            n += r.surface.radiance == faceRadiance && (r.sensors >> sensor & 1u);
        return n;
    };
    scene::Scene const later = statisticsScene(s, 15, room);
    EXPECT_EQ(onSensor(later, 0), 3);
    EXPECT_EQ(onSensor(later, 1) - onSensor(seen, 1), 1);
    EXPECT_EQ(onSensor(later, 3), onSensor(seen, 3));
}

} // namespace
} // namespace scenario
