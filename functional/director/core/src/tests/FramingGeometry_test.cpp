// The geometry that works through a framing: its camera, pan, tilt and zoom.
#include <cmath>

#include <gtest/gtest.h>

#include "TestCameras.h"
#include "director/CameraTraits.h"
#include "director/Framing.h"
#include "director/Trigonometry.h"

namespace director {
namespace {

using fixtures::pinhole;
using fixtures::wide;

using namespace detail;

TEST(FramingGeometry, FullOverviewProjectsLikeTheCamera)
{
    Framing const f = Framing::fullOverview(wide());
    StandardCoordinate const p(12, -3, 2.5f);
    EXPECT_EQ(p.toSensorPosition(f), p.toSensorPosition(wide()));
    EXPECT_EQ(p.toPixelPosition(f), p.toSensorPosition(wide()).toPixelPosition(wide()));
    CameraCoordinate const c = p.toCameraCoordinate(wide());
    EXPECT_EQ(c.toSensorPosition(f), c.toSensorPosition(wide()));
}

TEST(FramingGeometry, SensorAndViewAreInversesInAZoomedFraming)
{
    Framing const f(CameraCoordinate(10, 4, 3), 20, pinhole(), Manual, 0);
    ASSERT_GT(f.getZoomFactor(), 2.0f);
    // The framing's centre lies at the middle of its own picture.
    SensorPosition const middle = f.getCenter().toSensorPosition(f);
    EXPECT_NEAR(middle.x, 0.0f, 1e-4f);
    EXPECT_NEAR(middle.y, 0.0f, 1e-4f);
    for (SensorPosition const p : {SensorPosition(0.3f, -0.2f), SensorPosition(-0.8f, 0.4f)}) {
        CameraCoordinate const c = p.toCameraCoordinate(f, 3.0f);
        EXPECT_NEAR(c.distance(), 3.0f, 1e-4f);
        SensorPosition const back = c.toSensorPosition(f);
        EXPECT_NEAR(back.x, p.x, 1e-4f);
        EXPECT_NEAR(back.y, p.y, 1e-4f);
    }
}

TEST(FramingGeometry, PixelAndAngularWidthsAreInverses)
{
    for (Framing const& f : {Framing::fullOverview(wide()), Framing(CameraCoordinate(0, -5, 3), 30, wide(), Manual, 0),
                             Framing::fullOverview(pinhole())}) {
        for (int pixels : {40, 400, 2000}) {
            float const degrees = pixelWidthToAngularWidth(f, pixels);
            EXPECT_EQ(degrees, pixelWidthToAngularWidth(f.getCameraTraits(), pixels, f.getZoomFactor()));
            EXPECT_NEAR(angularWidthToPixelWidth(f, degrees), pixels, 1) << degrees;
        }
    }
    // The same angle covers more pixels when zoomed in.
    Framing const zoomed(CameraCoordinate(0, -5, 3), 30, wide(), Manual, 0);
    EXPECT_GT(angularWidthToPixelWidth(zoomed, 5), angularWidthToPixelWidth(Framing::fullOverview(wide()), 5));
}

TEST(FramingGeometry, WidthOfAnAngleAtAPlace)
{
    // A pinhole camera at the reference point: an angle centred straight
    // ahead spans 2 f tan(a/2) on the sensor.
    Framing const f = Framing::fullOverview(pinhole());
    float const a = 10.0f;
    float const expected = 2 * 0.004f * std::tan(a / 2 * 0.017453292f) / 2e-6f; // pixels of 2 micrometres
    EXPECT_NEAR(angularWidthToPixelWidth(f, CameraCoordinate(0, 0, 3), a), expected, 1.0f);
    EXPECT_EQ(angularWidthToPixelWidth(f, StandardCoordinate(0, 0, 3), a),
              angularWidthToPixelWidth(f, CameraCoordinate(0, 0, 3), a));
    // Off-centre the image plane stretches the same angle.
    EXPECT_GT(angularWidthToPixelWidth(f, CameraCoordinate(20, 0, 3), a), expected + 5);
}

TEST(FramingGeometry, FaceWidthOnTheSensor)
{
    // 0.12 m at 2 m straight ahead: 2 f (0.06 / 2) over half the sensor width.
    float const expected = 2 * 0.004f * (0.06f / 2) / (1920 * 2e-6f / 2);
    EXPECT_NEAR(calcFaceWidthOnSensor(StandardCoordinate(0, 0, 2), pinhole()), expected, 2.0f / 1920);
    EXPECT_GT(calcFaceWidthOnSensor(StandardCoordinate(0, 0, 1), pinhole()),
              calcFaceWidthOnSensor(StandardCoordinate(0, 0, 2), pinhole()));
}

} // namespace
} // namespace director
