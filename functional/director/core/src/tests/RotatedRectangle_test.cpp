#include "director/RotatedRectangle.h"

#include <cmath>

#include <gtest/gtest.h>

#include "TestCameras.h"
#include "director/RollCompensation.h"
#include "director/Trigonometry.h"

namespace director {
namespace {

constexpr float aspect = 16.0f / 9.0f;
constexpr float k = 0.999999f;

void expectPosition(SensorPosition const& actual, float x, float y, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, x, tolerance);
    EXPECT_NEAR(actual.y, y, tolerance);
}

TEST(RotatedRectangle, UnrotatedCornersAreTheCrops)
{
    RotatedRectangle const r(SensorArea({-0.5f, -0.2f}, {0.3f, 0.4f}));
    EXPECT_EQ(r.angle(), 0.0f);
    expectPosition(r.topLeft(), -0.5f, -0.2f);
    expectPosition(r.bottomRight(), 0.3f, 0.4f);
    expectPosition(r.center(), -0.1f, 0.1f);
    expectPosition(r.leftEdge(), -0.5f, 0.1f);
    EXPECT_FLOAT_EQ(r.width(), 0.8f);
    EXPECT_FLOAT_EQ(r.aspect(), 0.8f / 0.6f);
    EXPECT_FLOAT_EQ(r.yMin(), -0.2f);
    EXPECT_FLOAT_EQ(r.yMax(), 0.4f);
    EXPECT_TRUE(r.contains({0, 0}));
    EXPECT_FALSE(r.contains({-0.5f, 0})); // on the border
    EXPECT_FALSE(r.contains({0.31f, 0}));
    expectPosition(r.edges()[1].start, 0.3f, -0.2f);
    expectPosition(r.edges()[1].end, 0.3f, 0.4f);
}

TEST(RotatedRectangle, PositiveAnglesTurnClockwise)
{
    RotatedRectangle const r(Crop({-1, -1}, {1, 1}), {0, 0}, 90);
    expectPosition(r.topLeft(), 1, -1);
    expectPosition(r.topRight(), 1, 1);
    expectPosition(r.bottomLeft(), -1, -1);
    expectPosition(r.rightEdge(), 0, 1);
    expectPosition(r.inverseRotatePoint(r.rotatePoint({0.3f, -0.7f})), 0.3f, -0.7f);

    // Rotated about a corner, the centre moves.
    RotatedRectangle const aboutCorner(Crop({0, 0}, {0.4f, 0.2f}), {0, 0}, 90);
    expectPosition(aboutCorner.center(), -0.1f, 0.2f);
    // A point just inside a rotated corner is contained, just outside is not.
    RotatedRectangle const tilted(Crop({-0.5f, -0.25f}, {0.5f, 0.25f}), {0, 0}, 30);
    SensorPosition const corner = tilted.bottomRight();
    EXPECT_TRUE(tilted.contains(0.99f * corner));
    EXPECT_FALSE(tilted.contains(1.01f * corner));
}

TEST(RotatedRectangle, UndefinedRectangle)
{
    RotatedRectangle const& undefined = RotatedRectangle::UNDEFINED();
    EXPECT_FALSE(undefined.isValid());
    EXPECT_EQ(undefined.width(), 0.0f);
    EXPECT_EQ(undefined.aspect(), 0.0f);
    EXPECT_FALSE(undefined.isWithinBounds(aspect));
    EXPECT_FALSE(undefined.edges()[0].start.isValid());
    EXPECT_EQ(RotatedRectangle(SensorArea({0, 0}, {1, 0})).aspect(), 0.0f);
}

TEST(RotatedRectangle, EnforceBoundsFitsTheRotatedCornersOntoTheSensor)
{
    RotatedRectangle full(Crop::fullOverview(aspect));
    full.enforceBounds(aspect, 2);
    EXPECT_NEAR(full.width(), 2 * k, 1e-6f);
    expectPosition(full.center(), 0, 0);
    EXPECT_TRUE(full.isWithinBounds(aspect));

    RotatedRectangle rolled(Crop::fullOverview(aspect), {0, 0}, 3);
    rolled.enforceBounds(aspect, 2);
    double const s = std::sin(3 * M_PI / 180);
    double const c = std::cos(3 * M_PI / 180);
    float const widest = static_cast<float>(std::min(2 * k / (c + s / aspect), (2 * k / aspect) / (s + c / aspect)));
    EXPECT_NEAR(rolled.width(), widest, 1e-6f);
    EXPECT_NEAR(rolled.aspect(), aspect, 1e-4f);
    EXPECT_TRUE(rolled.isWithinBounds(aspect));

    // Off-centre crops are moved rigidly, rotation centre included.
    for (float angle : {-3.0f, 2.0f, 10.0f}) {
        for (float cx : {-0.8f, 0.0f, 0.7f}) {
            for (float cy : {-0.4f, 0.3f}) {
                RotatedRectangle r(Crop({cx, cy}, 1.2f, 0.675f), {cx, cy}, angle);
                r.enforceBounds(aspect, 2);
                EXPECT_TRUE(r.isWithinBounds(aspect)) << angle << " " << cx << "," << cy;
                EXPECT_NEAR(r.aspect(), aspect, 1e-4f);
            }
        }
    }

    // Never narrower than the maximum zoom allows.
    RotatedRectangle tiny(Crop({0, 0}, 0.2f, 0.1125f), {0, 0}, 1);
    tiny.enforceBounds(aspect, 2);
    EXPECT_NEAR(tiny.width(), 1 / k, 1e-6f);
}

TEST(RotatedRectangle, BoundsSnapToNearbySensorEdges)
{
    CameraTraits const camera = fixtures::wideBuilder().build();
    SensorArea const snapped = RotatedRectangle(SensorArea({-0.5f, -0.55f}, {0.99f, 0.3f})).getBounds(camera);
    EXPECT_EQ(snapped.right(), 1.0f);
    EXPECT_EQ(snapped.top(), -0.5625f);
    EXPECT_EQ(snapped.left(), -0.5f);
    EXPECT_EQ(snapped.bottom(), 0.3f);
    RotatedRectangle const rolled(Crop({-0.5f, -0.25f}, {0.5f, 0.25f}), {0, 0}, 10);
    SensorArea const bounds = rolled.getBounds(camera);
    EXPECT_FLOAT_EQ(bounds.left(), rolled.bottomLeft().x);
    EXPECT_FLOAT_EQ(bounds.top(), rolled.topLeft().y);
    EXPECT_FLOAT_EQ(bounds.right(), rolled.topRight().x);
}

TEST(RotatedRectangle, DistancesAndFractions)
{
    RotatedRectangle const r(SensorArea({-1, -0.5f}, {1, 0.5f}));
    EXPECT_FLOAT_EQ(r.minimumDistanceToEdge({0, 0}), 0.5f);
    EXPECT_FLOAT_EQ(r.minimumDistanceToEdge({0.9f, 0.2f}), 0.1f);
    EXPECT_FLOAT_EQ(r.minimumDistanceToEdge({1.3f, 0.9f}), 0.5f); // beyond a corner

    EXPECT_FLOAT_EQ(RotatedRectangle::insideFraction({0, 0}, {0.5f, 0}, {1, 0}), 1.0f);
    EXPECT_FLOAT_EQ(RotatedRectangle::insideFraction({0, 0}, {0.25f, 0}, {1, 0}), 0.5f);
    EXPECT_FLOAT_EQ(RotatedRectangle::insideFraction({0, 0}, {0.75f, 0}, {1, 0}), 0.5f);
    EXPECT_FLOAT_EQ(RotatedRectangle::insideFraction({0, 0}, {0, 0}, {1, 0}), 0.0f);
}

TEST(RotatedRectangle, CuttingLevel)
{
    RotatedRectangle const square(SensorArea({-1, -1}, {1, 1}));
    // The other rectangle's left edge at x = 0 crosses both diagonals at
    // their middle.
    RotatedRectangle const rightHalf(SensorArea({0, -2}, {2, 2}));
    EXPECT_FLOAT_EQ(square.cuttingLevel(rightHalf), 1.0f);
    // An edge at x = 0.5 crosses the diagonals at a quarter of their length.
    RotatedRectangle const rightQuarter(SensorArea({0.5f, -2}, {2, 2}));
    EXPECT_FLOAT_EQ(square.cuttingLevel(rightQuarter), 0.5f);
    // Disjoint, or holding the whole square: no diagonal is cut.
    EXPECT_EQ(square.cuttingLevel(RotatedRectangle(SensorArea({3, 3}, {4, 4}))), 0.0f);
    EXPECT_EQ(square.cuttingLevel(RotatedRectangle(SensorArea({-2, -2}, {2, 2}))), 0.0f);
}

TEST(RotatedRectangle, EqualityIsTolerant)
{
    RotatedRectangle const a(Crop({-0.5f, -0.25f}, {0.5f, 0.25f}), {0, 0}, 2);
    EXPECT_EQ(a, RotatedRectangle(Crop({-0.5f, -0.25f}, {0.5f, 0.25f}), {0.000001f, 0}, 2.000001f));
    EXPECT_NE(a, RotatedRectangle(Crop({-0.5f, -0.25f}, {0.5f, 0.25f}), {0, 0}, 2.1f));
    EXPECT_NE(a, RotatedRectangle(Crop({-0.5f, -0.3f}, {0.5f, 0.25f}), {0, 0}, 2));
}

TEST(RollCompensation, WithoutCompensationTheCropIsOnlyFitted)
{
    CameraTraits const camera = fixtures::wideBuilder().rollCompensation(NoRollCompensation).build();
    RotatedRectangle const r = getRollCompensationCrop(Crop({0.5f, 0.2f}, 1.0f, 0.5625f), camera, -20);
    EXPECT_EQ(r.angle(), 0.0f);
    EXPECT_TRUE(r.isWithinBounds(camera.sensorAspectRatio()));
}

TEST(RollCompensation, TheRolledCropStaysOnTheSensorAndLevelsVerticals)
{
    CameraTraits const camera = fixtures::wideBuilder().build();
    float const sensorAspect = camera.sensorAspectRatio();
    for (float tilt : {-25.0f, -8.0f, 0.0f, 12.0f}) {
        for (float cx : {-0.7f, -0.2f, 0.0f, 0.45f, 0.75f}) {
            for (float cy : {-0.3f, 0.0f, 0.3f}) {
                for (float width : {1.0f, 1.6f, 2.0f}) {
                    Crop const crop({cx, cy}, width, width / camera.outputAspectRatio());
                    RotatedRectangle const r = getRollCompensationCrop(crop, camera, tilt);
                    SCOPED_TRACE(testing::Message() << tilt << " " << cx << "," << cy << " " << width);
                    EXPECT_TRUE(r.isWithinBounds(sensorAspect));
                    EXPECT_LE(std::fabs(r.angle()), camera.maxRollCompensation());
                    EXPECT_GE(r.width(), 2 / camera.maxZoom());
                    // Iterated to a fixed point: the roll cancels the lean of
                    // verticals at the crop's final centre.
                    float const lean = detail::calcVerticalRoomLineAngle(r.center(), camera, tilt, 5.0f);
                    EXPECT_NEAR(r.angle(), -lean, 0.01f);
                    // Running it again on the result changes nothing.
                    RotatedRectangle const again = getRollCompensationCrop(r.unrotated(), camera, tilt);
                    EXPECT_NEAR(again.angle(), r.angle(), 0.01f);
                    EXPECT_LT(again.center().distanceTo(r.center()), 1e-3f);
                }
            }
        }
    }
}

TEST(RollCompensation, ACropThatCannotFitDoesNotHang)
{
    // Taller than the sensor at the narrowest width the maximum zoom allows:
    // every fit moves it by its overhang, from one side to the other.
    CameraTraits const camera = fixtures::wideBuilder().build();
    RotatedRectangle const r = getRollCompensationCrop(Crop({0.1f, 0.2f}, 0.5f, 1.2f), camera, -10);
    EXPECT_TRUE(r.isValid());
    EXPECT_LE(std::fabs(r.angle()), camera.maxRollCompensation());

    RotatedRectangle const undefined = getRollCompensationCrop(Crop(), camera, -10);
    EXPECT_FALSE(undefined.isValid());
}

} // namespace
} // namespace director
