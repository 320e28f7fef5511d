/*
 * Covers the box of azimuth, elevation and range that surrounds a group of people, and the camera
 * position with its zoom. Boxes are grown, intersected and compared as plain intervals, then
 * projected through a camera, where a larger azimuth lies further left and a larger elevation
 * further up. Camera positions combine an optical and a digital zoom factor, and an offset moves
 * their two angles only.
 */
#include "director/BoundingBox.h"

#include <gtest/gtest.h>

#include "TestCameras.h"
#include "director/CameraPosition.h"
#include "eventlog/eventlog.h"

namespace director {
namespace {

TEST(BoundingBox, GrowingFromTheEmptyBox)
{
    EXPECT_TRUE(EMPTY_BOX.isEmpty());
    EXPECT_EQ(EMPTY_BOX.width(), 0.0f);
    EXPECT_EQ(EMPTY_BOX.area(), 0.0f);
    BoundingBox const b(1, 4, -2, 3, 2, 5);
    BoundingBox grown = EMPTY_BOX;
    // The empty box is neutral: extending it gives exactly the other box, so a group can be
    // gathered by starting from EMPTY_BOX.
    grown.extendWith(b);
    EXPECT_EQ(grown, b);
    EXPECT_FALSE(grown.isEmpty());
    grown.extendWith(BoundingBox(-1, 2, 0, 6, 1, 3));
    EXPECT_EQ(grown, BoundingBox(-1, 4, -2, 6, 1, 5));
}

TEST(BoundingBox, SizesAndCentre)
{
    BoundingBox const b(SphericalCoordinate(10, 0, 3), 4);
    // The size is the full side, so 4 reaches 2 degrees to each side of the centre, and both ends
    // of the range take the centre's distance.
    EXPECT_EQ(b, BoundingBox(8, 12, -2, 2, 3, 3));
    EXPECT_FLOAT_EQ(b.area(), 16.0f);
    EXPECT_EQ(b.center(), SphericalCoordinate(10, 0, 3));
    EXPECT_FLOAT_EQ(BoundingBox(0, 1, 0, 1, 2, 4).averageDistance(), 3.0f);
    // Only the azimuth interval makes a box non-empty.
    EXPECT_TRUE(BoundingBox(5, 5, -1, 1, 2, 2).isEmpty());
    EXPECT_FALSE(BoundingBox(5, 5.1f, 1, 1, 2, 2).isEmpty());
    // An interval that runs backwards has width 0, not -1.
    EXPECT_EQ(BoundingBox(5, 4, 0, 1, 0, 0).width(), 0.0f);
}

TEST(BoundingBox, Intersection)
{
    BoundingBox const a(0, 10, 0, 10, 2, 3);
    // The azimuths overlap from 5 to 10 but the elevations do not meet, and one disjoint axis is
    // enough for an empty result.
    EXPECT_EQ(a.intersection(BoundingBox(5, 15, 20, 30, 1, 4)), EMPTY_BOX);
    EXPECT_EQ(a.intersection(BoundingBox(10, 15, 0, 10, 1, 4)), EMPTY_BOX); // touching
    // The ranges are combined the other way: the union.
    EXPECT_EQ(a.intersection(BoundingBox(5, 15, 5, 15, 1, 4)), BoundingBox(5, 10, 5, 10, 1, 4));
}

TEST(BoundingBox, SignificantDifferenceIsADegree)
{
    BoundingBox const a(0, 10, 0, 10, 2, 3);
    // The ranges differ by several units here and do not count; only the angles are compared.
    EXPECT_FALSE(a.significantlyDifferent(BoundingBox(0.99f, 10, 0, 10, 9, 9)));
    EXPECT_TRUE(a.significantlyDifferent(BoundingBox(1, 10, 0, 10, 2, 3)));
    EXPECT_TRUE(a.significantlyDifferent(BoundingBox(0, 10, 0, 11, 2, 3)));
    // A comparison with NaN is false, so a NaN edge reads as no difference.
    EXPECT_FALSE(a.significantlyDifferent(BoundingBox(std::numeric_limits<float>::quiet_NaN(), 10, 0, 10, 2, 3)));
}

TEST(BoundingBox, ProjectionKeepsLeftLeftAndUpUp)
{
    CameraTraits const camera = fixtures::wideBuilder().build();
    BoundingBox const group(-10, 20, -8, 2, 2.5f, 3.5f);
    SensorArea const area = group.toSensorArea(camera);
    EXPECT_LT(area.left(), area.right());
    EXPECT_LT(area.top(), area.bottom());
    // The box's centre lies to the left of the picture's centre.
    EXPECT_LT(area.centerX(), 0.0f);
    EXPECT_EQ(group.toCrop(camera), area);

    BoundingBox const seen = group.toCameraViewpoint(camera);
    EXPECT_LT(seen.minAzimuth(), seen.maxAzimuth());
    EXPECT_EQ(seen.minElevation(), -8.0f);
    EXPECT_EQ(seen.maxRange(), 3.5f);
    // The camera sits 6.7 cm to the left, so the group appears further right.
    EXPECT_LT(seen.maxAzimuth(), 20.0f);
    EXPECT_LT(seen.minAzimuth(), -10.0f);
}

TEST(CameraPosition, ZoomIsTheProductOfOpticalAndDigital)
{
    CameraPosition const p(0, 0, 2, 1.5f);
    EXPECT_EQ(p.getZoomFactor(), 3.0f);
    // The zoom may differ by a small tolerance, 0.0009 here but not 0.002, while a hundredth of a
    // degree in azimuth already counts as a change.
    EXPECT_TRUE(p.isOrientationAndZoomFactorEqual(CameraPosition(0, 0, 3.0009f)));
    EXPECT_FALSE(p.isOrientationAndZoomFactorEqual(CameraPosition(0, 0, 3.002f)));
    EXPECT_FALSE(p.isOrientationAndZoomFactorEqual(CameraPosition(0.01f, 0, 3.0f)));
    CameraPosition q(1, 2, 4);
    EXPECT_EQ(q.getOpticalZoomFactor(), 4.0f);
    EXPECT_EQ(q.getDigitalZoomFactor(), 1.0f);
    q.setOpticalAndDigital(2, 2.5f);
    EXPECT_EQ(q.getZoomFactor(), 5.0f);
    // Only the optical factors are compared, with some tolerance: 2.09 passes for 2 and 2.2 does
    // not. Neither the different orientation nor the digital factor matters.
    EXPECT_TRUE(q.isChangeDigitalOnly(CameraPosition(50, 50, 2.09f, 1)));
    EXPECT_FALSE(q.isChangeDigitalOnly(CameraPosition(1, 2, 2.2f, 2.5f)));
    CameraPosition const defaults;
    EXPECT_EQ(defaults.getZoomFactor(), 1.0f);
    EXPECT_EQ(defaults.getAzimuth(), 0.0f);
}

TEST(CameraPosition, OffsetsMoveOnlyTheOrientation)
{
    CameraPosition p(10, -5, 2, 1.5f);
    CameraOffset offset;
    offset.azimuth = 1.25f;
    offset.elevation = -0.5f;
    CameraPosition const moved = p + offset;
    EXPECT_EQ(moved.getAzimuth(), 11.25f);
    EXPECT_EQ(moved.getElevation(), -5.5f);
    EXPECT_EQ(moved.getZoomFactor(), 3.0f);
    EXPECT_EQ(p.getAzimuth(), 10.0f);
    p += offset;
    p -= offset;
    EXPECT_TRUE(p.isOrientationAndZoomFactorEqual(CameraPosition(10, -5, 2, 1.5f)));
}

TEST(CameraPositionDeathTest, ANaNOffsetIsAProgrammingError)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    CameraPosition p;
    CameraOffset offset;
    offset.elevation = std::numeric_limits<float>::quiet_NaN();
    // The NaN is in the elevation while the matched text names the azimuth: one assertion covers
    // both angles.
    EXPECT_DEATH(p += offset, "isnan\\(offset\\.azimuth\\)");
}

} // namespace
} // namespace director
