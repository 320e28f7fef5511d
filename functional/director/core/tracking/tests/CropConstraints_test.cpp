#include "director/CropConstraints.h"

#include <cmath>

#include <gtest/gtest.h>

#include "../../src/tests/TestCameras.h"
#include "director/ProductProfiles.h"
#include "director/Trigonometry.h"

namespace director::detail {
namespace {

CameraTraits pinholeWithZoom(float maxZoom)
{
    return fixtures::pinholeBuilder().maxZoom(maxZoom).build();
}

TEST(CropConstraints, WidthsFollowTheFaceSize)
{
    CameraTraits const camera = pinholeWithZoom(4.0f);
    Person p(StandardCoordinate(0, 0, 10), 1.0f);
    float const f = calcFaceWidthOnSensor(p.getPosition(), camera);
    float const w0 = f / 0.105f;
    ASSERT_LT(w0, 0.5f / 1.5f); // a small face: even the narrowest crop is too wide
    CropConstraints const c = p.getCropConstraints(camera, 1.0f);
    ASSERT_TRUE(c.valid());
    EXPECT_TRUE(c.lensChangeRequired);
    EXPECT_TRUE(c.lensChangeDesired);
    EXPECT_EQ(c.idealWidth, 0.5f);
    EXPECT_EQ(c.widthRange, Range(0.5f, 0.75f));
    EXPECT_EQ(c.desiredWidthRange, Range(0.5f, 0.625f));
    SensorPosition const at = p.getPosition().toSensorPosition(camera);
    EXPECT_FLOAT_EQ(c.requiredArea.width(), 2 * f);
    EXPECT_FLOAT_EQ(c.requiredArea.bottom(), at.y + 1.5f * f);
    EXPECT_FLOAT_EQ(c.desiredArea.width(), 7 * f);
    EXPECT_FLOAT_EQ(c.facePosition.y, at.y - 0.25f * f);

    // Close to the camera the face fits a crop of the lens.
    Person near(StandardCoordinate(0, 0, 3), 1.0f);
    CropConstraints const n = near.getCropConstraints(camera, 1.0f);
    EXPECT_FALSE(n.lensChangeRequired);
    EXPECT_FLOAT_EQ(n.idealWidth, calcFaceWidthOnSensor(near.getPosition(), camera) / 0.105f);
}

TEST(CropConstraints, PoseGivesRoomOnTheSideTheFaceLooksTo)
{
    CameraTraits const& camera = fixtures::pinhole();
    struct Case {
        int pose;
        float extraLeft; // in face widths
        float extraRight;
    };
    Case const cases[] = {{0, 0, 0}, {90, 0, 2.5f}, {-45, 1.25f, 0}, {91, 0, 0}, {-91, 0, 0}};
    for (Case const& c : cases) {
        Person p(StandardCoordinate(0, 0, 2), 1.0f);
        p.setPose(c.pose);
        float const f = calcFaceWidthOnSensor(p.getPosition(), camera);
        float const x = p.getPosition().toSensorPosition(camera).x;
        CropConstraints const k = p.getCropConstraints(camera, 1.0f);
        EXPECT_NEAR(k.desiredArea.left(), x - (3.5f + c.extraLeft) * f, 1e-5f) << c.pose;
        EXPECT_NEAR(k.desiredArea.right(), x + (3.5f + c.extraRight) * f, 1e-5f) << c.pose;
    }
}

TEST(CropConstraints, OutsideTheViewLimitsIsInvalid)
{
    CameraTraits camera = fixtures::pinhole();
    Person p(StandardCoordinate(20, 0, 2), 1.0f);
    EXPECT_TRUE(p.getCropConstraints(camera, 1.0f).valid()); // limits not set: no test
    camera.setViewLimits(SensorArea({-0.2f, -0.5f}, {0.5f, 0.5f}));
    ASSERT_LT(p.getPosition().toSensorPosition(camera).x, -0.2f);
    EXPECT_EQ(p.getCropConstraints(camera, 1.0f), CropConstraints::INVALID());
    EXPECT_FALSE(p.getFaceCutParameters(camera).facePosition.isValid());
    EXPECT_EQ(getCropConstraints({p}, camera, 1.0f), CropConstraints::INVALID());
}

TEST(CropConstraints, TallAreasAreCutToTheBoundary)
{
    CameraTraits const& camera = korvaneConfig().getPrimaryCamera();
    Person p(StandardCoordinate(0, -5, 0.6f), 1.0f);
    CropConstraints const c = p.getCropConstraints(camera, 1.0f);
    ASSERT_TRUE(c.valid());
    SensorArea const& boundary = camera.cropConstraintsBoundary().area;
    float const limit = boundary.width() * 0.99f / camera.outputAspectRatio();
    EXPECT_LE(c.desiredArea.height(), limit + 1e-5f);
    EXPECT_TRUE(boundary.contains(c.desiredArea, 1e-6f));
    EXPECT_TRUE(boundary.contains(c.requiredArea, 1e-6f));
}

TEST(CropConstraints, Combine)
{
    CameraTraits const& camera = fixtures::pinhole();
    Person a(StandardCoordinate(5, 0, 2), 1.0f);
    Person b(StandardCoordinate(-5, 0, 3), 1.0f);
    CropConstraints const ca = a.getCropConstraints(camera, 1.0f);
    CropConstraints const cb = b.getCropConstraints(camera, 1.0f);

    EXPECT_EQ(CropConstraints::combine({}), CropConstraints::INVALID());
    EXPECT_EQ(CropConstraints::combine({ca, CropConstraints::INVALID()}), CropConstraints::INVALID());
    EXPECT_EQ(CropConstraints::combine({ca}), ca);

    CropConstraints const both = CropConstraints::combine({ca, cb});
    EXPECT_EQ(both.requiredArea.left(), ca.requiredArea.left());
    EXPECT_EQ(both.requiredArea.right(), cb.requiredArea.right());
    EXPECT_FLOAT_EQ(both.idealWidth, (ca.idealWidth + cb.idealWidth) / 2);
    EXPECT_EQ(both.widthRange.max(), std::min(ca.widthRange.max(), cb.widthRange.max()));
    EXPECT_EQ(getCropConstraints({a, b}, camera, 1.0f), both);

    CropConstraints flagged = ca;
    flagged.lensChangeRequired = !flagged.lensChangeRequired;
    EXPECT_EQ(flagged, ca);

    SensorArea const medium = ca.mediumArea();
    EXPECT_FLOAT_EQ(medium.left(), (ca.requiredArea.left() + ca.desiredArea.left()) / 2);
    EXPECT_FLOAT_EQ(medium.bottom(), (ca.requiredArea.bottom() + ca.desiredArea.bottom()) / 2);
}

TEST(FaceCutParameters, CostFallsWithDistance)
{
    FaceCutParameters const face({0, 0}, 0.1f);
    EXPECT_FLOAT_EQ(face.cutCost(0.0f), 1.0f);
    EXPECT_FLOAT_EQ(face.cutCost(0.075f), 0.5f);
    EXPECT_EQ(face.cutCost(0.15f), 0.0f);
    EXPECT_FLOAT_EQ(face.cutCost(SensorPosition(0.075f, 0)), 0.5f);
    // An edge 0.05 from the face centre.
    RotatedRectangle const rect(SensorArea({-0.5f, -0.05f}, {0.5f, 0.5f}));
    EXPECT_FLOAT_EQ(face.cutCost(rect), face.cutCost(0.05f));

    FaceCutParameters const none(SensorPosition(), 0.0f);
    EXPECT_EQ(none.cutCost(0.0f), 0.0f);
    EXPECT_EQ(none.cutCost(SensorPosition(0, 0)), 0.0f);
    EXPECT_EQ(none.cutCost(rect), 0.0f);
}

TEST(Person, MarginsAndFaceCutMargins)
{
    Person p(StandardCoordinate(10, 0, 2), 1.0f);
    float const w = calcFaceAngularWidth(2.0f);
    BoundingBox const m = p.getMargins();
    EXPECT_FLOAT_EQ(m.minAzimuth(), 10 - 3.5f * w);
    EXPECT_FLOAT_EQ(m.maxAzimuth(), 10 + 3.5f * w);
    EXPECT_FLOAT_EQ(m.minElevation(), -3 * w);
    p.setPose(90);
    EXPECT_FLOAT_EQ(p.getMargins().minAzimuth(), 10 - 6.0f * w);

    SensorArea const cut = p.getFaceCutMargins(fixtures::pinhole());
    SensorArea const box = p.getBoundingBox().toSensorArea(fixtures::pinhole());
    EXPECT_FLOAT_EQ(cut.width(), box.width() * 0.95f);
}

} // namespace
} // namespace director::detail
