/*
 * Checks PositionEstimate, the moving or stationary region in which a person is expected next.
 * Each test builds an estimate from samples listed newest first, each a coordinate with its tick,
 * then reads its box, speed, angle or match score. The first flag asks for a moving estimate and
 * the second for the looser region. Expected angular sizes are written as multiples of
 * calcFaceAngularWidth at the sample's distance.
 */
#include "director/PositionEstimate.h"

#include <cmath>

#include <gtest/gtest.h>

#include "director/Trigonometry.h"

namespace director::detail {
namespace {

TEST(PositionEstimate, StationaryAroundOneSample)
{
    float const w = calcFaceAngularWidth(2.0f);
    PositionEstimate tight({{StandardCoordinate(10, 0, 2), 5}}, false, false);
    EXPECT_TRUE(tight.valid());
    EXPECT_FLOAT_EQ(tight.getCenter().azimuth(), 10.0f);
    EXPECT_FLOAT_EQ(tight.getWidth(), 2 * w);
    EXPECT_FLOAT_EQ(tight.getHeight(), 2 * w);
    EXPECT_FLOAT_EQ(tight.getDepth(), 3.2f);
    // The checks above only compare against w, so an error in w itself would cancel out; this one
    // pins it to an absolute value.
    EXPECT_NEAR(w, 3.43f, 0.01f);

    PositionEstimate loose({{StandardCoordinate(10, 0, 2), 5}}, false, true);
    EXPECT_FLOAT_EQ(loose.getWidth(), 4 * w);
    EXPECT_FLOAT_EQ(loose.getDepth(), 6.4f);

    // A moving estimate needs two samples.
    PositionEstimate single({{StandardCoordinate(10, 0, 2), 5}}, true, true);
    EXPECT_EQ(single.getSpeed(), 0.0f);
    EXPECT_FLOAT_EQ(single.getWidth(), 4 * w);
}

TEST(PositionEstimate, MovingRegionTravelsAndGrows)
{
    float const w = calcFaceAngularWidth(2.0f);
    // The step is 12 - 10 = 2 degrees over 10 - 9 = 1 tick. The centre leads by one more tick: 12
    // + 2 = 14.
    PositionEstimate e({{StandardCoordinate(12, 0, 2), 10}, {StandardCoordinate(10, 0, 2), 9}}, true, false);
    EXPECT_FLOAT_EQ(e.getSpeed(), 2.0f);
    EXPECT_EQ(e.getTick(), 10);
    EXPECT_FLOAT_EQ(e.getCenter().azimuth(), 14.0f); // one tick ahead
    EXPECT_EQ(e.getAngle(), 0.0f);

    // Five ticks past the newest sample plus the lead of one make six: 12 + 2 * 6 = 24, and the
    // same six drives the depth growth below.
    e.recalculate(15);
    EXPECT_FLOAT_EQ(e.getCenter().azimuth(), 24.0f);
    EXPECT_FLOAT_EQ(e.getWidth() / 2, 3.2f * w);
    EXPECT_FLOAT_EQ(e.getDepth() / 2, (0.8f + 0.02f * 6) * 2.0f);

    // The reference point of a match has no lead: at tick 15 it is 22.
    EXPECT_FLOAT_EQ(e.match(StandardCoordinate(22, 0, 2)), 1.0f);
    EXPECT_LT(e.match(StandardCoordinate(24, 0, 2)), 1.0f);
}

TEST(PositionEstimate, StepsWithinOneTickUseTheRawDifference)
{
    // Both samples carry tick 4, so there is no time span to divide by and the speed is the plain
    // difference, 13 - 10 = 3.
    PositionEstimate e({{StandardCoordinate(13, 0, 2), 4}, {StandardCoordinate(10, 0, 2), 4}}, true, false);
    EXPECT_FLOAT_EQ(e.getSpeed(), 3.0f);
    // Straight up has no azimuth component.
    PositionEstimate up({{StandardCoordinate(0, 3, 2), 2}, {StandardCoordinate(0, 0, 2), 1}}, true, false);
    EXPECT_EQ(up.getAngle(), 90.0f);
}

TEST(PositionEstimate, StationaryRecalculateOnlyMovesTheTick)
{
    PositionEstimate e({{StandardCoordinate(5, 1, 3), 0}}, false, false);
    BoundingBox const before = e.getBoundingBox();
    e.recalculate(40);
    EXPECT_EQ(e.getTick(), 40);
    EXPECT_EQ(e.getBoundingBox(), before);
}

TEST(PositionEstimate, MatchScores)
{
    float const w = calcFaceAngularWidth(2.0f);
    PositionEstimate e({{StandardCoordinate(10, 0, 2), 0}}, false, false);
    EXPECT_FLOAT_EQ(e.match(StandardCoordinate(10, 0, 2)), 1.0f);
    // One half-width off the centre is the edge of the tight region, where the score has already
    // reached zero.
    EXPECT_EQ(e.match(StandardCoordinate(10 + w, 0, 2)), 0.0f);
    EXPECT_FLOAT_EQ(e.match(StandardCoordinate(10, 0, 4)), 0.5f);
    EXPECT_EQ(e.match(StandardCoordinate()), 0.0f);
}

TEST(PositionEstimate, DefaultIsNotValid)
{
    PositionEstimate e;
    EXPECT_FALSE(e.valid());
    EXPECT_EQ(e.getBoundingBox(), BoundingBox(0, 0, 0, 0, 0, 0));
    EXPECT_EQ(e.match(StandardCoordinate(0, 0, 0)), 0.0f);
}

} // namespace
} // namespace director::detail
