/*
 * Checks the immutable description of a camera and the builder that makes it. A builder needs an
 * id, a focal length and a pixel pitch; the rest has defaults, and the fields of view are derived
 * when it builds. Traits can be turned back into a builder to change one value, which is not quite
 * a plain copy: the boundary area shrinks again and the view limits are lost. Reading a fixed
 * angle from a camera that can move aborts.
 */
#include "director/CameraTraits.h"

#include <cmath>

#include <gtest/gtest.h>

#include "TestCameras.h"
#include "director/Trigonometry.h"
#include "eventlog/eventlog.h"

namespace director {
namespace {

// The three values a builder cannot do without; tests add what they need on top.
CameraTraits::Builder minimalBuilder()
{
    CameraTraits::Builder builder;
    builder.id('W').focalLength(0.00444f).pixelPitch(1.43e-6f);
    return builder;
}

TEST(CameraTraits, DefaultBuilderWithTheRequiredValues)
{
    CameraTraits const camera = minimalBuilder().build();
    EXPECT_TRUE(camera.valid());
    EXPECT_EQ(camera.cameraId(), 'W');
    EXPECT_EQ(camera.xResolution(), 1920);
    EXPECT_EQ(camera.yResolution(), 1080);
    EXPECT_EQ(camera.detectorXResolution(), 1920);
    EXPECT_EQ(camera.detectorYResolution(), 1080);
    EXPECT_FLOAT_EQ(camera.sensorAspectRatio(), 1.7777778f);
    EXPECT_EQ(camera.maxZoom(), 1.0f);
    EXPECT_TRUE(camera.fixed());
    // The addresses are compared: the traits point to a distortion object that lives elsewhere, so
    // a lens has to outlive the cameras built with it.
    EXPECT_EQ(camera.getDistortion(), &Distortion::ZERO());
    // Without distortion the field of view is that of the pinhole.
    float const pinhole = 2.0f * std::atan(camera.sensorWidth() / (2.0f * 0.00444f)) * 57.29578f;
    EXPECT_NEAR(camera.fixedHfov(), pinhole, 1e-3f);
    EXPECT_FLOAT_EQ(camera.fixedHfov(), detail::calcHfov(camera, 1.0f));
    // The maximum zoom is 1, so the widest and the narrowest view are the same.
    EXPECT_FLOAT_EQ(camera.hFovRange().length(), 0.0f);
    EXPECT_FALSE(camera.viewLimits().isValid());
    EXPECT_EQ(camera.fixedPosition().getZoomFactor(), 1.0f);
}

TEST(CameraTraits, DefaultConstructedTraitsAreInvalid)
{
    CameraTraits const camera;
    EXPECT_FALSE(camera.valid());
    EXPECT_EQ(camera.xResolution(), 0);
    EXPECT_EQ(camera.maxZoom(), 0.0f);
    EXPECT_FALSE(CameraTraits::Builder().check_valid());
    EXPECT_FALSE(CameraTraits::Builder().id('W').focalLength(0.004f).check_valid());
    EXPECT_FALSE(CameraTraits::Builder().id('W').pixelPitch(1e-6f).check_valid());
    EXPECT_FALSE(CameraTraits::Builder().focalLength(0.004f).pixelPitch(1e-6f).check_valid());
    // Both ends of the focal length are given here, and the negative wide end alone makes the
    // builder invalid.
    EXPECT_FALSE(CameraTraits::Builder().id('W').focalLength(-1.0f, 0.01f).pixelPitch(1e-6f).check_valid());
    EXPECT_TRUE(minimalBuilder().check_valid());
}

TEST(CameraTraitsDeathTest, BuildingWithoutThePixelPitchIsAProgrammingError)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    EXPECT_DEATH(CameraTraits::Builder().id('W').focalLength(0.004f).build(), "check_valid\\(\\)");
}

TEST(CameraTraits, FixedAndMovableAngles)
{
    CameraTraits const fixed = minimalBuilder().azimuth(10.0f).elevation(-3.0f).build();
    EXPECT_EQ(fixed.fixedAzimuth(), 10.0f);
    EXPECT_EQ(fixed.defaultAzimuth(), 10.0f);
    EXPECT_EQ(fixed.fixedElevation(), -3.0f);
    EXPECT_EQ(fixed.defaultElevation(), -3.0f);
    EXPECT_TRUE(fixed.fixed());

    // The single angle sets the default, and the range given afterwards widens the movement
    // without touching that default.
    CameraTraits const panning = minimalBuilder().azimuth(10.0f).azimuth(-20.0f, 20.0f).build();
    EXPECT_FALSE(panning.fixed());
    EXPECT_EQ(panning.defaultAzimuth(), 10.0f);
    EXPECT_EQ(panning.azimuthRange(), Range(-20.0f, 20.0f));

    CameraTraits const zooming = minimalBuilder().focalLength(0.004f, 0.04f).maxZoom(3.0f).build();
    EXPECT_FALSE(zooming.fixed());
    EXPECT_EQ(zooming.focalLengthAtWide(), 0.004f);
    // The field-of-view range spans the wide end to the maximum zoom.
    EXPECT_FLOAT_EQ(zooming.hFovRange().max(), detail::calcHfov(zooming, 1.0f));
    EXPECT_FLOAT_EQ(zooming.hFovRange().min(), detail::calcHfov(zooming, 3.0f));
    EXPECT_FLOAT_EQ(zooming.vFovRange().max(), detail::calcVfov(zooming, 1.0f));
}

TEST(CameraTraitsDeathTest, FixedAnglesOfAPanningCameraAreAProgrammingError)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    CameraTraits const panning = minimalBuilder().azimuth(-20.0f, 20.0f).elevation(-5.0f, 5.0f).build();
    EXPECT_DEATH(panning.fixedAzimuth(), "azimuthRange_\\.length\\(\\) == 0");
    EXPECT_DEATH(panning.fixedElevation(), "elevationRange_\\.length\\(\\) == 0");
}

TEST(CameraTraits, BoundaryAreaIsShrunkAtEveryBuild)
{
    CropConstraintsBoundary const full(SensorArea({-1.0f, -0.5625f}, {1.0f, 0.5625f}), 0.4f);
    CameraTraits const camera = minimalBuilder().cropConstraintsBoundary(full).build();
    // Each edge is scaled by 0.99, so 0.5625 becomes 0.556875; the limit beside it is left alone.
    EXPECT_EQ(camera.cropConstraintsBoundary().area, SensorArea({-0.99f, -0.556875f}, {0.99f, 0.556875f}));
    EXPECT_EQ(camera.cropConstraintsBoundary().limit, 0.4f);

    CameraTraits const rebuilt = CameraTraits::Builder(camera).build();
    // The area was already shrunk once, so building from finished traits gives 0.99 * 0.99 =
    // 0.9801. Repeated rebuilding keeps tightening it.
    EXPECT_NEAR(rebuilt.cropConstraintsBoundary().area.right(), 0.99f * 0.99f, 1e-6f);

    CameraTraits const unbounded = minimalBuilder().build();
    EXPECT_FALSE(unbounded.cropConstraintsBoundary().area.isValid());
    // Without a boundary the area is invalid and the limit infinite, so comparing against the
    // limit restricts nothing.
    EXPECT_TRUE(std::isinf(unbounded.cropConstraintsBoundary().limit));
}

TEST(CameraTraits, BuilderFromTraitsKeepsEveryStoredField)
{
    CameraTraits camera = fixtures::teleBuilder().detectorResolution(640, 480).extraHeadRoom(0.05f).build();
    camera.setViewLimits(SensorArea({-0.5f, -0.2f}, {0.5f, 0.2f}));
    CameraTraits const copy = CameraTraits::Builder(camera).build();
    EXPECT_EQ(copy.cameraId(), 'R');
    EXPECT_EQ(copy.offset().z(), 0.015f);
    EXPECT_EQ(copy.xResolution(), 5056);
    EXPECT_EQ(copy.yResolution(), 3888);
    EXPECT_EQ(copy.detectorXResolution(), 640);
    EXPECT_EQ(copy.detectorYResolution(), 480);
    EXPECT_EQ(copy.fixedAzimuth(), -22.5f);
    EXPECT_EQ(copy.fixedElevation(), -2.6f);
    EXPECT_EQ(copy.fixedRoll(), -2.85f);
    // The copy points to the same lens object as the original.
    EXPECT_EQ(copy.getDistortion(), &fixtures::teleLens());
    EXPECT_EQ(copy.maxZoom(), 2.625f);
    EXPECT_EQ(copy.extraHeadRoom(), 0.05f);
    EXPECT_EQ(copy.getRollCompensationType(), NarrowRollCompensation);
    EXPECT_EQ(copy.hFovRange(), camera.hFovRange());
    // View limits are not carried over.
    EXPECT_FALSE(copy.viewLimits().isValid());

    CameraTraits target;
    // This form of build() overwrites existing traits in place instead of returning new ones.
    CameraTraits::Builder(camera).id('L').build(target);
    EXPECT_EQ(target.cameraId(), 'L');
}

TEST(CameraTraits, DerivedValues)
{
    CameraTraits const wide = fixtures::wideBuilder().build();
    // Sensor coordinates run from -1 to 1 across the width, so the bottom edge is the height over
    // the width: 2844 / 5056 = 0.5625.
    EXPECT_FLOAT_EQ(wide.sensorBottom(), 0.5625f);
    EXPECT_FLOAT_EQ(wide.sensorWidth(), 5056 * 1.43e-6f);
    EXPECT_FLOAT_EQ(wide.sensorHeight(), 2844 * 1.43e-6f);
    EXPECT_FLOAT_EQ(wide.outputAspectRatio(), 16.0f / 9.0f);
    // The overview looks where the camera itself is mounted to look, 5 degrees down.
    EXPECT_EQ(wide.fullOverviewPosition().getElevation(), -5.0f);

    struct Case {
        RollCompensationType type;
        float limit;
    };
    for (Case c :
         {Case{NoRollCompensation, 0.0f}, Case{WideRollCompensation, 10.0f}, Case{NarrowRollCompensation, 3.0f}}) {
        // The limit follows from the type alone; it is not set separately.
        EXPECT_EQ(minimalBuilder().rollCompensation(c.type).build().maxRollCompensation(), c.limit);
    }
}

TEST(CameraTraits, ViewLimitsAreTheOnlyChange)
{
    CameraTraits camera = fixtures::wideBuilder().build();
    float const hfov = camera.fixedHfov();
    camera.setViewLimits(SensorArea({-0.5f, -0.2f}, {0.5f, 0.2f}));
    EXPECT_EQ(camera.viewLimits(), SensorArea({-0.5f, -0.2f}, {0.5f, 0.2f}));
    // The limits are set on finished traits, and the field of view stays exactly as it was built.
    EXPECT_EQ(camera.fixedHfov(), hfov);
}

} // namespace
} // namespace director
