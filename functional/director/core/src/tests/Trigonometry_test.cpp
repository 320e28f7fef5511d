#include "director/Trigonometry.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "TestCameras.h"
#include "director/CameraPosition.h"
#include "director/MonotonicPolynomial.h"
#include "director/PolynomialDistortion.h"
#include "director/TableBasedProjection.h"
#include "director/TabularDistortion.h"

namespace director {
namespace {

using namespace detail;

constexpr float degrees = 57.29578f;

void expectVector(Vector3d const& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x(), x, 1e-5f);
    EXPECT_NEAR(v.y(), y, 1e-5f);
    EXPECT_NEAR(v.z(), z, 1e-5f);
}

TEST(Trigonometry, RoomAxes)
{
    // Straight ahead is -z, left is -x, up is +y.
    expectVector(toVector3d(SphericalCoordinate(0, 0, 2)), 0, 0, -2);
    expectVector(toVector3d(SphericalCoordinate(90, 0, 1)), -1, 0, 0);
    expectVector(toVector3d(SphericalCoordinate(0, 90, 1)), 0, 1, 0);
    expectVector(toVector3d(SphericalCoordinate(-30, 0, 2)), 1, 0, -1.7320508f);

    StandardCoordinate const ahead = toSpherical(Vector3d(0, 0, -3));
    EXPECT_NEAR(ahead.azimuth(), 0, 1e-5f);
    EXPECT_NEAR(ahead.elevation(), 0, 1e-5f);
    EXPECT_FLOAT_EQ(ahead.distance(), 3);
    // Behind the viewer folds to the front.
    StandardCoordinate const behind = toSpherical(Vector3d(0, 0, 3));
    EXPECT_NEAR(behind.azimuth(), 0, 1e-5f);
    EXPECT_FLOAT_EQ(behind.distance(), 3);

    StandardCoordinate const zero = toSpherical(Vector3d());
    EXPECT_TRUE(std::isnan(zero.azimuth()));
    EXPECT_TRUE(std::isnan(zero.elevation()));
    EXPECT_EQ(zero.distance(), 0.0f);
}

TEST(Trigonometry, SphericalRoundTrip)
{
    for (float az = -85; az <= 85; az += 17) {
        for (float el = -80; el <= 80; el += 16) {
            SphericalCoordinate const s(az, el, 2.5f);
            SphericalCoordinate const back = toVector3d(s).toSpherical();
            EXPECT_NEAR(back.azimuth(), az, 2e-3f) << az << "," << el;
            EXPECT_NEAR(back.elevation(), el, 2e-3f) << az << "," << el;
            EXPECT_NEAR(back.distance(), 2.5f, 1e-5f);
        }
    }
}

TEST(Trigonometry, Rotations)
{
    expectVector(rotate(Vector3d(1, 0, 0), 0, 0, 90), 0, 1, 0);
    expectVector(rotate(Vector3d(0, 0, -1), 0, 90, 0), -1, 0, 0);
    expectVector(rotate(Vector3d(0, 0, -1), 90, 0, 0), 0, 1, 0); // tilting up
    // Tilting up, then panning left about the room's vertical axis.
    Vector3d v(0, 0, -1);
    v.rotate(10, 0, 0);
    v.rotate(0, 30, 0);
    SphericalCoordinate const turned = v.toSpherical();
    EXPECT_NEAR(turned.azimuth(), 30, 1e-3f);
    EXPECT_NEAR(turned.elevation(), 10, 1e-3f);
    // Rotations keep lengths.
    Vector3d const w = rotate(Vector3d(0.3f, -1.2f, 2.0f), 17, -40, 123);
    EXPECT_NEAR(std::sqrt(w.x() * w.x() + w.y() * w.y() + w.z() * w.z()), std::sqrt(0.09f + 1.44f + 4.0f), 1e-5f);
}

TEST(Trigonometry, CameraViewpointTestsOnlyTheSidewaysOffset)
{
    CameraTraits const noSideways = fixtures::pinholeBuilder().offset({0.0005f, 0.3f, 0.2f}).build();
    StandardCoordinate const s(20, 5, 2);
    EXPECT_EQ(standardCoordinateToCameraCoordinate(s, noSideways), CameraCoordinate(20, 5, 2));

    CameraTraits const sideways = fixtures::pinholeBuilder().offset({0.5f, 0, 0}).build();
    EXPECT_EQ(standardCoordinateToCameraCoordinate(StandardCoordinate(20, 5, 0.09f), sideways),
              CameraCoordinate(20, 5, 0.09f));
    // Straight ahead of the reference point lies to the left of a camera
    // mounted to the right.
    CameraCoordinate const seen = standardCoordinateToCameraCoordinate(StandardCoordinate(0, 0, 2), sideways);
    EXPECT_NEAR(seen.azimuth(), std::atan(0.5f / 2) * degrees, 1e-3f);
    StandardCoordinate const back = seen.toStandardCoordinate(sideways);
    EXPECT_NEAR(back.azimuth(), 0, 1e-3f);
    EXPECT_NEAR(back.distance(), 2, 1e-5f);
}

TEST(Trigonometry, PinholeProjection)
{
    CameraTraits const camera = fixtures::pinholeBuilder().build();
    // The camera's own direction is the image centre.
    SensorPosition const centre = CameraCoordinate(0, 0, 3).toSensorPosition(camera);
    EXPECT_NEAR(centre.x, 0, 1e-6f);
    EXPECT_NEAR(centre.y, 0, 1e-6f);
    CameraCoordinate const back = centre.toCameraCoordinate(camera, 3);
    EXPECT_NEAR(back.azimuth(), 0, 1e-5f);
    EXPECT_NEAR(back.elevation(), 0, 1e-5f);
    EXPECT_NEAR(back.distance(), 3, 1e-5f);

    // Left is negative x and up is negative y.
    SensorPosition const upperLeft = CameraCoordinate(10, 5, 3).toSensorPosition(camera);
    EXPECT_LT(upperLeft.x, 0);
    EXPECT_LT(upperLeft.y, 0);

    // Half the horizontal field of view lands on the right edge.
    float const half = std::atan(camera.sensorWidth() / (2 * 0.004f)) * degrees;
    EXPECT_NEAR(CameraCoordinate(-half, 0, 3).toSensorPosition(camera).x, 1.0f, 1e-4f);
    EXPECT_NEAR(camera.fixedHfov(), 2 * half, 1e-4f);
    EXPECT_NEAR(calcHfov(camera, 2), 2 * std::atan(camera.sensorWidth() / (4 * 0.004f)) * degrees, 1e-4f);
    // The vertical field of view is that of the 16:9 output picture.
    EXPECT_NEAR(camera.fixedVfov(), 2 * std::atan(camera.sensorWidth() * 9 / 16 / (2 * 0.004f)) * degrees, 1e-4f);

    // A point in the camera plane cannot be projected.
    EXPECT_EQ(CameraCoordinate(90, 0, 3).toSensorPosition(camera), SensorPosition::FAR_OUTSIDE());
    EXPECT_FALSE(CameraCoordinate(90, 0, 3).toSensorPosition(camera).withinBounds(1.0f));
}

// Room -> camera -> sensor -> room through every lens model, for a wide
// camera off the reference point and a panned, tilted and rolled tele camera.
class RoomSensorRoundTrip : public ::testing::TestWithParam<int> {
protected:
    static Distortion const& lens(int which)
    {
        static MonotonicPolynomial const polynomial({0.0f, 1.0f, 0.0f, 0.1f}, Range(0.0f, 2.0f));
        static PolynomialDistortion const polynomialLens(polynomial);
        static TabularDistortion const tabularLens{
            TableBasedProjection(fixtures::fisheyeTable(), fixtures::fisheyeTableSize)};
        switch (which) {
        case 0: return Distortion::ZERO();
        case 1: return fixtures::wideLens();
        case 2: return polynomialLens;
        default: return tabularLens;
        }
    }
};

TEST_P(RoomSensorRoundTrip, WideCamera)
{
    CameraTraits const camera = fixtures::wideBuilder().distortion(lens(GetParam())).build();
    // The tabular model is limited by the resolution of its nine-entry table.
    float const tolerance = GetParam() == 3 ? 0.1f : 0.01f;
    for (float az = -30; az <= 30; az += 10) {
        for (float el = -21; el <= 11; el += 8) {
            for (float distance : {1.0f, 2.5f, 6.0f}) {
                StandardCoordinate const room(az, el, distance);
                SensorPosition const p = room.toSensorPosition(camera);
                ASSERT_TRUE(p.withinBounds(camera.sensorAspectRatio() * 0.8f)) << az << "," << el;
                float const cameraDistance = room.toCameraCoordinate(camera).distance();
                StandardCoordinate const back =
                    p.toCameraCoordinate(camera, cameraDistance).toStandardCoordinate(camera);
                EXPECT_NEAR(back.azimuth(), az, tolerance) << az << "," << el << "," << distance;
                EXPECT_NEAR(back.elevation(), el, tolerance) << az << "," << el << "," << distance;
                EXPECT_NEAR(back.distance(), distance, 1e-3f);
            }
        }
    }
}

TEST_P(RoomSensorRoundTrip, PannedTiltedAndRolledTeleCamera)
{
    CameraTraits const camera = fixtures::teleBuilder().distortion(lens(GetParam())).build();
    float const tolerance = GetParam() == 3 ? 0.1f : 0.005f;
    for (float az = -40; az <= -5; az += 5) {
        for (float el = -12; el <= 6; el += 3) {
            StandardCoordinate const room(az, el, 3.0f);
            SensorPosition const p = room.toSensorPosition(camera);
            float const cameraDistance = room.toCameraCoordinate(camera).distance();
            StandardCoordinate const back = p.toCameraCoordinate(camera, cameraDistance).toStandardCoordinate(camera);
            EXPECT_NEAR(back.azimuth(), az, tolerance) << az << "," << el;
            EXPECT_NEAR(back.elevation(), el, tolerance) << az << "," << el;
        }
    }
    // The camera's pointing direction is the image centre, whatever its roll.
    SensorPosition const centre = CameraCoordinate(-22.5f, -2.6f, 4).toSensorPosition(camera);
    EXPECT_NEAR(centre.x, 0, 1e-4f);
    EXPECT_NEAR(centre.y, 0, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(EveryLensModel, RoomSensorRoundTrip, ::testing::Values(0, 1, 2, 3));

TEST(Trigonometry, PanTiltZoomPositions)
{
    CameraTraits const camera = fixtures::pinholeBuilder().azimuth(-90, 90).elevation(-20, 20).build();
    CameraPosition const tilted(30, 10, 2, 1.5f);
    StandardCoordinate const target(30, 10, 4);
    SensorPosition const centre = target.toSensorPosition(camera, tilted);
    EXPECT_NEAR(centre.x, 0, 1e-5f);
    EXPECT_NEAR(centre.y, 0, 1e-5f);
    EXPECT_EQ(target.toPixelPosition(camera, tilted), PixelPosition(960, 540));
    SensorPosition const aside = StandardCoordinate(27, 12, 4).toSensorPosition(camera, tilted);
    CameraCoordinate const back = aside.toCameraCoordinate(camera, tilted, 4);
    EXPECT_NEAR(back.azimuth(), 27, 1e-3f);
    EXPECT_NEAR(back.elevation(), 12, 1e-3f);

    // The total zoom scales the picture: a degree to the right lands three
    // times as far out at zoom 2 x 1.5.
    CameraPosition const level(30, 0, 2, 1.5f);
    SensorPosition const beside = StandardCoordinate(29, 0, 4).toSensorPosition(camera, level);
    float const atZoom1 = std::tan(1.0f / degrees) * 2 * 0.004f / camera.sensorWidth();
    EXPECT_NEAR(beside.x, 3 * atZoom1, 1e-5f);
    EXPECT_NEAR(beside.y, 0, 1e-6f);
}

TEST(Trigonometry, FaceWidthsAndDistances)
{
    EXPECT_NEAR(calcFaceAngularWidth(0.06f / std::tan(0.5f / degrees)), 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(calcFaceDistanceFromAngularWidth(0), 0.06f);
    for (float distance : {0.5f, 1.0f, 3.0f, 8.0f}) {
        EXPECT_NEAR(calcFaceDistanceFromAngularWidth(calcFaceAngularWidth(distance)), distance, distance * 1e-4f);
    }
}

TEST(Trigonometry, WidthsFieldsOfViewAndZoom)
{
    CameraTraits const camera = fixtures::wideBuilder().build();
    // The full sensor width is the horizontal field of view.
    EXPECT_NEAR(pixelWidthToAngularWidth(camera, camera.xResolution(), 1), camera.fixedHfov(), 1e-3f);
    EXPECT_NEAR(pixelWidthToAngularWidth(camera, camera.xResolution(), 2), calcHfov(camera, 2), 1e-3f);
    // fovToZoomFactor undoes the pinhole field of view.
    float const f = 0.004f;
    float const w = 0.0072f;
    for (float zoom : {1.0f, 1.7f, 3.0f}) {
        float const fov = 2 * std::atan(w / (2 * f * zoom)) * degrees;
        EXPECT_NEAR(fovToZoomFactor(f, w, fov), zoom, 1e-4f);
    }
    EXPECT_FLOAT_EQ(calcConversationCloseupFov(40, 1), 40);
    EXPECT_LT(calcConversationCloseupFov(40, 2), 40);

    CameraTraits const zoom2 = fixtures::pinholeBuilder().maxZoom(2).build();
    EXPECT_FLOAT_EQ(calcZoomFactorCloseup(zoom2, 1.5f), 1.95f);
    EXPECT_FLOAT_EQ(calcZoomFactorCloseup(zoom2, 2.0f), 2.0f);
    EXPECT_FLOAT_EQ(calcReducedZoomFactorCloseup(zoom2, 1.0f), 1.3f * 0.9f);
    EXPECT_FLOAT_EQ(calcReducedZoomFactorCloseup(zoom2, 1.8f), 2.0f);
}

TEST(Trigonometry, LineIntersections)
{
    struct Case {
        SensorPosition a1, a2, b1, b2;
        bool crosses;
        SensorPosition at;
    };
    Case const cases[] = {
        {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, true, {0, 0}},        {{-1, -1}, {1, 1}, {-1, 1}, {1, -1}, true, {0, 0}},
        {{0, 0}, {1, 0}, {0.5f, 0}, {0.5f, 1}, true, {0.5f, 0}}, // at a segment's end
        {{-1, 0}, {1, 0}, {2, -1}, {2, 1}, false, {}},           // lines cross outside
        {{-1, 0}, {1, 0}, {-1, 0.5f}, {1, 0.5f}, false, {}},     // parallel
        {{0, 0}, {0.05f, 0}, {0, 0}, {0, 0.05f}, false, {}},     // too short to tell
    };
    for (auto const& c : cases) {
        SensorPosition const crossing = calcLineIntersection(c.a1, c.a2, c.b1, c.b2);
        EXPECT_EQ(crossing.isValid(), c.crosses) << c.b1.x << "," << c.b1.y;
        if (c.crosses) {
            EXPECT_EQ(crossing, c.at);
        }
    }
}

TEST(Trigonometry, VerticalRoomLinesLeanAwayFromTheCentre)
{
    CameraTraits const camera = fixtures::pinholeBuilder().rollCompensation(WideRollCompensation).build();
    EXPECT_NEAR(calcVerticalRoomLineAngle({0, 0}, camera, 0, 5), 0, 1e-4f);
    EXPECT_NEAR(calcVerticalRoomLineAngle({0, 0.3f}, camera, 10, 5), 0, 1e-3f);
    // A camera tilted down sees verticals converge below the picture: the
    // lean changes sign across the centre.
    float const left = calcVerticalRoomLineAngle({-0.8f, 0}, camera, -10, 5);
    float const right = calcVerticalRoomLineAngle({0.8f, 0}, camera, -10, 5);
    EXPECT_GT(std::fabs(left), 0.5f);
    EXPECT_NEAR(left, -right, 1e-3f);

    // Never beyond the camera's roll-compensation limit.
    CameraTraits const narrow = fixtures::wideBuilder().build();
    for (float x = -1; x <= 1; x += 0.25f) {
        for (float tilt : {-40.0f, -10.0f, 0.0f, 25.0f}) {
            float const angle = calcVerticalRoomLineAngle({x, 0.5f}, narrow, tilt, 5);
            EXPECT_LE(std::fabs(angle), 3.0f) << x << "," << tilt;
        }
    }
    CameraTraits const none = fixtures::pinholeBuilder().build();
    EXPECT_EQ(calcVerticalRoomLineAngle({0.8f, 0.4f}, none, -30, 5), 0.0f);
}

TEST(Trigonometry, SmallHelpers)
{
    float const r = 3.0f;
    EXPECT_FLOAT_EQ(sigmoidScore(0, r), 1);
    EXPECT_FLOAT_EQ(sigmoidScore(r / 2, r), 0);
    EXPECT_FLOAT_EQ(sigmoidScore(r, r), -1);
    EXPECT_GT(sigmoidScore(1e6f, r), -2);

    EXPECT_DOUBLE_EQ(moveTowards(0, 1, 2, 0.1), 0.2);
    EXPECT_DOUBLE_EQ(moveTowards(0.9995, 1, 0, 0), 1);
    EXPECT_DOUBLE_EQ(moveTowards(1, 0, 100, 1), 0);
    EXPECT_DOUBLE_EQ(moveTowards(1, 0.5, 0.1, 1), 0.9);

    CameraTraits const camera = fixtures::pinholeBuilder().build();
    EXPECT_TRUE(isCoordinateInsideImage({1919, 1079}, camera));
    EXPECT_FALSE(isCoordinateInsideImage({1920, 0}, camera));
    EXPECT_FALSE(isCoordinateInsideImage({0, -1}, camera));

    CameraCoordinate const ahead = angleBetweenPoints(0, 0, 0, 0, 0, -2);
    EXPECT_EQ(ahead, CameraCoordinate(0, 0, 2));
    double azimuth = 0;
    double elevation = 0;
    double distance = 0;
    angleBetweenPoints(1, 1, 1, 0, 2, 0, &azimuth, &elevation, &distance);
    EXPECT_DOUBLE_EQ(azimuth, 45);
    EXPECT_DOUBLE_EQ(elevation, 45);
    EXPECT_DOUBLE_EQ(distance, std::sqrt(3.0));
}

} // namespace
} // namespace director
