#include "director/Position.h"

#include <climits>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "TestCameras.h"
#include "director/Crop.h"
#include "director/Range.h"
#include "director/SaturatingCast.h"

namespace director {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

TEST(SphericalCoordinate, DefaultIsUndefinedAndUnlikeEverything)
{
    SphericalCoordinate const undefined;
    EXPECT_FALSE(undefined.valid());
    EXPECT_FALSE(undefined == undefined);
    EXPECT_FALSE(undefined.isCloseAngle(undefined));
    EXPECT_FALSE(undefined.isCloseAngle(SphericalCoordinate(0, 0, 1)));
    EXPECT_FALSE(SphericalCoordinate(0, 0, 1).isCloseAngle(undefined));
    EXPECT_FALSE(SphericalCoordinate(0, 0, nan).valid());
}

TEST(SphericalCoordinate, CloseAnglesAreWithinAboutOnePointFourDegrees)
{
    struct Case {
        SphericalCoordinate a;
        SphericalCoordinate b;
        bool close;
    };
    Case const cases[] = {
        {{0, 0, 1}, {1.4f, 0, 1}, true},      {{0, 0, 1}, {1.42f, 0, 1}, false},  {{0, 0, 1}, {0, 1.4f, 1}, true},
        {{0, 0, 1}, {0, -1.42f, 1}, false},   {{0, 0, 1}, {1.0f, 1.0f, 1}, true}, // 1.414 degrees apart
        {{0, 0, 1}, {1.0f, 1.02f, 1}, false}, {{30, 10, 1}, {31, 10, 50}, true},  // distance plays no part
        {{0, 90, 1}, {170, 90, 3}, true},                                         // at the pole every azimuth is close
        {{0, -90, 1}, {-120, -90, 3}, true},  {{0, 60, 1}, {2.5f, 60, 1}, true},  // azimuth steps shrink towards the
                                                                                  // pole
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.a.isCloseAngle(c.b), c.close)
            << c.a.azimuth() << "," << c.a.elevation() << " vs " << c.b.azimuth() << "," << c.b.elevation();
        EXPECT_EQ(c.b.isCloseAngle(c.a), c.close);
    }
}

TEST(SphericalCoordinate, EveryChangeOfTheElevationRefreshesTheCloseAngleTest)
{
    SphericalCoordinate a(0, 0, 1);
    SphericalCoordinate const b(0, 0, 1);
    ASSERT_TRUE(a.isCloseAngle(b)); // fills both caches
    a += SphericalCoordinate(0, 5, 0);
    EXPECT_FALSE(a.isCloseAngle(b));
    a.elevation(0.5f);
    EXPECT_TRUE(a.isCloseAngle(b));
    a -= SphericalCoordinate(0, -5, 0);
    EXPECT_FALSE(a.isCloseAngle(b));
    a *= 0.0f;
    EXPECT_TRUE(a.isCloseAngle(b));
    SphericalCoordinate c(0, 10, 1);
    ASSERT_FALSE(c.isCloseAngle(b));
    c /= 10.0f;
    EXPECT_TRUE(c.isCloseAngle(b));
    // A copy carries its cache along and stays right.
    SphericalCoordinate const copy = c;
    EXPECT_TRUE(copy.isCloseAngle(b));
}

TEST(SphericalCoordinate, ArithmeticIsComponentWise)
{
    SphericalCoordinate a(10, 20, 3);
    a += SphericalCoordinate(1, 2, 0.5f);
    EXPECT_EQ(a, SphericalCoordinate(11, 22, 3.5f));
    a *= 2;
    EXPECT_EQ(a, SphericalCoordinate(22, 44, 7));
    EXPECT_FLOAT_EQ(SphericalCoordinate(10, 0, 1).angularDistance(SphericalCoordinate(13, 4, 9)), 5.0f);
}

TEST(SphericalCoordinate, CameraCoordinateMoveLeavesTheOriginal)
{
    CameraCoordinate const c(1, 2, 3);
    CameraCoordinate const moved = c.move(1, -1, 0.5f);
    EXPECT_EQ(moved, CameraCoordinate(2, 1, 3.5f));
    EXPECT_EQ(c, CameraCoordinate(1, 2, 3));
}

TEST(AudioPositionEstimate, EqualityIncludesTheQuality)
{
    AudioPositionEstimate const a(10, 0, 2, 0.5f);
    EXPECT_EQ(a, AudioPositionEstimate(StandardCoordinate(10, 0, 2), 0.5f));
    EXPECT_NE(a, AudioPositionEstimate(10, 0, 2, 0.6f));
    EXPECT_NE(a, AudioPositionEstimate(10, 0, 2.1f, 0.5f));
}

TEST(Vector3d, SensorDisplacementLiesInTheSensorPlane)
{
    Vector3d const v(SensorPosition(0.5f, -0.25f), SensorPosition(-0.5f, 0.25f));
    EXPECT_FLOAT_EQ(v.x(), -1.0f);
    EXPECT_FLOAT_EQ(v.y(), 0.5f);
    EXPECT_EQ(v.z(), 0.0f);
    EXPECT_FALSE(v.isZero());
    EXPECT_TRUE(Vector3d().isZero());
    EXPECT_FALSE(Vector3d(0, 0, 1e-30f).isZero());
    EXPECT_TRUE((Vector3d(1, 2, 3) - Vector3d(1, 2, 3)).isZero());
}

TEST(Vector3d, PositiveRollTurnsClockwiseOnThePicture)
{
    // Right of the centre, turned by 90 degrees, ends below it (y grows down).
    Vector3d v(1, 0, 0);
    Vector3d const returned = v.rotate(0, 0, 90);
    EXPECT_NEAR(v.x(), 0.0f, 1e-6f);
    EXPECT_NEAR(v.y(), 1.0f, 1e-6f);
    EXPECT_EQ(returned.x(), v.x());
    EXPECT_EQ(returned.y(), v.y());
}

TEST(StandardCoordinate, CropAroundAPointStartsUpperLeft)
{
    CameraTraits const camera = fixtures::wideBuilder().build();
    Crop const crop = StandardCoordinate(0, -5, 3).toCrop(2, camera);
    EXPECT_LT(crop.left(), crop.right());
    EXPECT_LT(crop.top(), crop.bottom());
    EXPECT_TRUE(crop.contains(StandardCoordinate(0, -5, 3).toSensorPosition(camera)));
}

TEST(SensorPosition, PixelConversionOfA1080pImage)
{
    struct Case {
        SensorPosition sensor;
        PixelPosition pixel;
    };
    Case const cases[] = {
        {{0, 0}, {960, 540}},
        {{-1, -0.5625f}, {0, 0}},
        {{1, 0.5625f}, {1920, 1080}},
        {{-0.5f, 0.25f}, {480, 780}}, // y is scaled by the width as well
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.sensor.toPixelPosition(1920, 1080), c.pixel) << c.sensor.x << "," << c.sensor.y;
    }
    SensorPosition const back = PixelPosition(0, 0).toSensorPosition(1920, 1080);
    EXPECT_FLOAT_EQ(back.x, -1.0f);
    EXPECT_FLOAT_EQ(back.y, -0.5625f);
}

TEST(SensorPosition, PixelsOfAnEvenResolutionSurviveTheRoundTrip)
{
    CameraTraits const camera = fixtures::wideBuilder().build();
    for (int x : {0, 1, 777, 2528, 5055}) {
        for (int y : {0, 3, 1422, 2843}) {
            PixelPosition const p(x, y);
            EXPECT_EQ(p.toSensorPosition(camera).toPixelPosition(camera), p) << x << "," << y;
        }
    }
}

TEST(SensorPosition, NonFinitePositionsSaturateToPixelsOutsideTheImage)
{
    CameraTraits const camera = fixtures::wideBuilder().build();
    PixelPosition const undefined = SensorPosition().toPixelPosition(camera);
    EXPECT_FALSE(undefined.withinBounds(camera.xResolution(), camera.yResolution()));
    EXPECT_EQ(SensorPosition::FAR_OUTSIDE().toPixelPosition(camera), PixelPosition(INT_MAX, INT_MAX));
    EXPECT_EQ(SensorPosition(-inf, 1e30f).toPixelPosition(camera), PixelPosition(INT_MIN, INT_MAX));
    EXPECT_EQ(SensorPosition(-1e30f, -inf).toPixelPosition(camera), PixelPosition(INT_MIN, INT_MIN));
    EXPECT_EQ(undefined.toMotionBlock(camera), MotionBlock::INVALID());
    // Saturated pixels stay usable in the arithmetic that follows.
    EXPECT_GT(PixelPosition(INT_MIN, INT_MIN).distanceTo(PixelPosition(INT_MAX, INT_MAX)), 4e9f);
    EXPECT_LT(PixelPosition(INT_MIN, 0).toSensorPosition(camera).x, -1e5f);
}

TEST(SaturatingCast, TruncatesAndSaturatesAtTheEnds)
{
    using detail::saturatingCast;
    using detail::saturatingRound;
    EXPECT_EQ(saturatingCast<int>(-2.7), -2);
    EXPECT_EQ(saturatingCast<int>(2147483647.0), INT_MAX);
    EXPECT_EQ(saturatingCast<int>(2147483648.0), INT_MAX);
    EXPECT_EQ(saturatingCast<int>(-2147483648.9), INT_MIN);
    EXPECT_EQ(saturatingCast<int>(nan), INT_MIN);
    EXPECT_EQ(saturatingCast<unsigned>(-0.5), 0u);
    EXPECT_EQ(saturatingCast<unsigned>(-inf), 0u);
    EXPECT_EQ(saturatingCast<unsigned>(5e9), UINT_MAX);
    EXPECT_EQ(saturatingCast<unsigned>(nan), 0u);
    EXPECT_EQ(saturatingRound<int>(2.5f), 3);
    EXPECT_EQ(saturatingRound<int>(-2.5f), -3);
}

TEST(SensorPosition, BoundsAndTolerantEquality)
{
    EXPECT_TRUE(SensorPosition(1, 0.5625f).withinBounds(16.0f / 9));
    EXPECT_TRUE(SensorPosition(-1, -0.5625f).withinBounds(16.0f / 9));
    EXPECT_FALSE(SensorPosition(1, 0.57f).withinBounds(16.0f / 9));
    EXPECT_FALSE(SensorPosition(1.001f, 0).withinBounds(16.0f / 9));
    EXPECT_FALSE(SensorPosition().withinBounds(16.0f / 9));

    EXPECT_TRUE(SensorPosition() == SensorPosition(nan, 0));
    EXPECT_FALSE(SensorPosition() == SensorPosition(0, 0));
    EXPECT_FALSE(SensorPosition(0, 0) == SensorPosition());
    EXPECT_TRUE(SensorPosition(0, 0) == SensorPosition(0.000009f, 0));
    EXPECT_FALSE(SensorPosition(0, 0) == SensorPosition(0, 0.00002f));

    EXPECT_FLOAT_EQ(SensorPosition(3, 4).centerDistance(), 5.0f);
    EXPECT_FLOAT_EQ(distanceBetween({1, 1}, {4, 5}), 5.0f);
    SensorPosition const sum = SensorPosition(1, 2) + 2.0f * SensorPosition(0.5f, -1);
    EXPECT_EQ(sum, SensorPosition(2, 0));
}

TEST(PixelPosition, MotionGridCells)
{
    CameraTraits const camera = fixtures::wideBuilder().build();
    struct Case {
        PixelPosition pixel;
        MotionBlock block;
    };
    Case const cases[] = {
        {{31, 18}, {-1, -1}},
        {{32, 17}, {-1, -1}},
        {{32, 18}, {0, 0}},
        {{95, 81}, {0, 0}},
        {{96, 82}, {1, 1}},
        {{32 + 78 * 64 - 1, 18 + 45 * 64 - 1}, {77, 44}},
        {{32 + 78 * 64, 18}, {-1, -1}},
        {{32, 18 + 45 * 64}, {-1, -1}},
        {{INT_MAX, INT_MAX}, {-1, -1}},
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.pixel.toMotionBlock(camera), c.block) << c.pixel.x << "," << c.pixel.y;
        EXPECT_EQ(c.pixel.isWithinMotionGrid(camera), c.block.isValid(camera));
    }
    EXPECT_FALSE(MotionBlock(78, 0).isValid(camera));
    EXPECT_TRUE(MotionBlock(77, 44).isValid(camera));
    EXPECT_FALSE(MotionBlock(-1, -1).isValid(-1, -1));
}

TEST(PixelPosition, BoundsExcludeTheFarEdges)
{
    EXPECT_TRUE(PixelPosition(0, 0).withinBounds(10, 10));
    EXPECT_TRUE(PixelPosition(9, 9).withinBounds(10, 10));
    EXPECT_FALSE(PixelPosition(10, 9).withinBounds(10, 10));
    EXPECT_FALSE(PixelPosition(-1, 0).withinBounds(10, 10));
    EXPECT_FLOAT_EQ(PixelPosition(1, 1).distanceTo(PixelPosition(4, 5)), 5.0f);
}

TEST(Range, SortedClosedInterval)
{
    Range const r(3, 1);
    EXPECT_EQ(r.min(), 1.0f);
    EXPECT_EQ(r.max(), 3.0f);
    EXPECT_FLOAT_EQ(r.length(), 2.0f);
    EXPECT_TRUE(r.contains(1.0f));
    EXPECT_TRUE(r.contains(3.0f));
    EXPECT_FALSE(r.contains(3.01f));
    EXPECT_TRUE(r.contains(3.05f, 0.1f));
    EXPECT_TRUE(r.contains(Range(1, 2)));
    EXPECT_FALSE(r.contains(Range(0, 2)));
    EXPECT_EQ(r.clamp(0), 1.0f);
    EXPECT_EQ(r.clamp(5), 3.0f);
    EXPECT_EQ(r.clamp(2), 2.0f);
    EXPECT_TRUE(std::isnan(r.clamp(nan)));
}

TEST(Range, EmptyIntersectionsAreAllEqual)
{
    Range a(1, 3);
    a.intersect(Range(4, 5));
    EXPECT_TRUE(a.empty());
    Range b(0, 1);
    b.intersect(Range(7, 9));
    EXPECT_EQ(a, b);
    EXPECT_NE(a, Range(1, 3));
    EXPECT_NE(Range(1, 3), a);
    Range c(1, 3);
    c.intersect(Range(2, 9));
    EXPECT_EQ(c, Range(2, 3));
}

} // namespace
} // namespace director
