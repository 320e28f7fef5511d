#include "scenario/PinholeLens.h"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "director/Framing.h"
#include "director/ProductProfiles.h"
#include "director/Trigonometry.h"

namespace scenario {
namespace {

// The stand-ins' own view of the room and the director's geometry agree on
// where a face falls on each sensor and how wide it is there, so that a
// fault in either projection shows. The director's lenses bend the picture
// a little towards the edges, which a pinhole does not: the allowances, for
// where a face falls and for how wide it is drawn there, grow from the
// centre outwards.
TEST(PinholeLens, AgreesWithTheDirectorOnEverySensor)
{
    struct Case {
        char id;
        double hfov;
        // Allowed distance, and allowed share of error in a face's width,
        // per unit of distance from the centre.
        double bend;
        double width;
    };
    const Case cases[] = {
        {'W', 78.3, 0.1, 0.2}, {'R', 47.3, 0.08, 0.1}, {'C', 47.3, 0.1, 0.14}, {'L', 47.3, 0.08, 0.13}};
    Scenario s = parseScenario("duration 1\nperson p\n  seat 0 2 1.3\n", "lens.scn");
    for (int i = 0; i < 4; ++i) {
        const Case& c = cases[i];
        director::CameraTraits const& camera = director::korvaneConfig().getCameraById(c.id);
        director::Framing const view = director::Framing::fullOverview(camera);
        PinholeLens const lens = PinholeLens::board(i);
        EXPECT_NEAR(lens.horizontalFov(), c.hfov, 0.1) << c.id;
        int compared = 0;
        double worst = 0, worstWidth = 0;
        for (double x = -3; x <= 3; x += 0.25)
            for (double y : {1.0, 1.5, 2.5, 4.0, 6.0})
                for (double h : {0.9, 1.3, 1.7}) {
                    Point const p{x, y, h};
                    s.people[0].path = {Waypoint{0, p}};
                    director::StandardCoordinate const face = s.facePosition(s.people[0], 0);
                    director::SensorPosition const theirs = face.toSensorPosition(view);
                    auto const mine = lens.project(p, s.room);
                    if (!mine || std::fabs(mine->x) > 0.8 || !theirs.withinBounds(camera.sensorAspectRatio()))
                        continue;
                    ++compared;
                    double const off = std::hypot(mine->x - theirs.x, mine->y - theirs.y);
                    worst = std::max(worst, (off - 0.02) / std::hypot(mine->x, mine->y));
                    double const width = lens.widthOnSensor(p, s.room, 0.12);
                    double const widthOff =
                        std::fabs(width / director::detail::calcFaceWidthOnSensor(face, camera) - 1);
                    worstWidth = std::max(worstWidth, (widthOff - 0.03) / std::hypot(mine->x, mine->y));
                }
        EXPECT_GT(compared, 100) << c.id;
        EXPECT_LT(worst, c.bend) << c.id;
        EXPECT_LT(worstWidth, c.width) << c.id;
    }
}

// A face is drawn as wide as its two sides fall apart on the sensor: off
// the axis a pinhole spreads them by the slope of the tangent, so a face
// 40 degrees aside is drawn 1.7 times as wide as one straight ahead at the
// same distance.
TEST(PinholeLens, DrawsAFaceAsWideAsItsSidesFallApart)
{
    Room const room;
    constexpr double focal = 0.004, sensor = 0.008, face = 0.12;
    PinholeLens const straight(PinholeLens::Mount{}, focal, sensor, 16.0 / 9.0);
    for (double degrees : {0.0, 15.0, -30.0, 40.0}) {
        for (double distance : {1.5, 4.0}) {
            double const angle = degrees * M_PI / 180;
            Point const p{distance * std::sin(angle), distance * std::cos(angle), room.cameraHeight};
            double const half = std::atan(face / 2 / distance);
            double const expected = focal / (sensor / 2) * (std::tan(angle + half) - std::tan(angle - half));
            EXPECT_NEAR(straight.widthOnSensor(p, room, face), expected, 1e-9)
                << degrees << " degrees, " << distance << " m";
        }
    }
}

// Outside the field of view or behind the lens nothing is seen.
TEST(PinholeLens, SeesOnlyWhatIsInFront)
{
    Room const room;
    PinholeLens const centre = PinholeLens::board(2);
    EXPECT_TRUE(centre.project({0, 3, room.cameraHeight}, room));
    EXPECT_FALSE(centre.project({0, -1, room.cameraHeight}, room));
    EXPECT_FALSE(centre.project({1.5, 2, room.cameraHeight}, room)) << "37 degrees to the right";
    EXPECT_TRUE(PinholeLens::board(1).project({1.5, 2, room.cameraHeight}, room)) << "the right lens sees it";
    EXPECT_FALSE(PinholeLens::board(3).project({1.5, 2, room.cameraHeight}, room)) << "the left lens does not";
    EXPECT_THROW(PinholeLens::board(4), std::out_of_range);
}

} // namespace
} // namespace scenario
