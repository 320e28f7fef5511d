/*
 * Checks integer pixel intervals, given as start and length, and the rectangles made of one
 * interval per axis. The tables go through how two intervals can lie to each other, and the
 * rectangle tests then combine such relations over both axes. Much of the weight is on edges: the
 * end is exclusive, starts may be negative, and extreme values must not overflow.
 */
#include "director/Interval.h"

#include <climits>
#include <limits>

#include <gtest/gtest.h>

#include "director/Rectangle.h"

namespace director {
namespace {

// The relation is told from the side of a. An end equal to the other's start, 0 + 10 against 10,
// is touching, and one pixel further is disjoint. Identical intervals count as InsideOther, never
// as ContainsOther, and the rectangle tests depend on that.
TEST(Interval, Relations)
{
    struct Case {
        Interval a;
        Interval b;
        IntervalRelation relation;
    };
    Case const cases[] = {
        {{0, 10}, {10, 5}, Touching},         {{10, 5}, {0, 10}, Touching},
        {{0, 10}, {11, 5}, Disjoint},         {{11, 5}, {0, 10}, Disjoint},
        {{0, 10}, {2, 3}, ContainsOther},     {{2, 3}, {0, 10}, InsideOther},
        {{0, 10}, {0, 10}, InsideOther},      {{0, 10}, {0, 4}, ContainsOther},
        {{0, 10}, {6, 4}, ContainsOther},     {{0, 10}, {5, 10}, PartialOverlap},
        {{5, 10}, {0, 10}, PartialOverlap},   {{3, 0}, {3, 5}, Touching},               // empty, at the other's start
        {{-20, 15}, {-10, 3}, ContainsOther}, {{INT_MAX, UINT_MAX}, {0, 10}, Disjoint}, // the end does not overflow
    };
    for (auto const& c : cases) {
        EXPECT_EQ(c.a.overlaps(c.b), c.relation)
            << c.a.start() << "+" << c.a.length() << " vs " << c.b.start() << "+" << c.b.length();
    }
}

// The start moves by half the change in length, and the fraction of that shift is dropped. From 11
// to 22 the shift is 5.5, which gives 10 - 5 = 5; from 10 to 5 it is 2.5, which gives 10 + 2 = 12.
TEST(Interval, ScalingAboutTheCentre)
{
    EXPECT_EQ(Interval(10, 10).getScaledByCenter(2), Interval(5, 20));
    EXPECT_EQ(Interval(10, 11).getScaledByCenter(2), Interval(5, 22));
    EXPECT_EQ(Interval(10, 10).getScaledByCenter(0.5f), Interval(12, 5)); // 12.5 truncated
    // A box reaching past the image's left edge keeps its centre.
    EXPECT_EQ(Interval(-10, 10).getScaledByCenter(2), Interval(-15, 20));
    // Factors from outside never turn into undefined conversions.
    EXPECT_EQ(Interval(10, 10).getScaledByCenter(-1).length(), 0u);
    // NaN makes ordered comparisons false, so a limit check written the wrong way round would let
    // it through to the conversion.
    EXPECT_EQ(Interval(10, 10).getScaledByCenter(std::numeric_limits<float>::quiet_NaN()).length(), 0u);
    EXPECT_EQ(Interval(10, 10).getScaledByCenter(std::numeric_limits<float>::infinity()).length(), UINT_MAX);
    // The length would be 1e13 and the start about -5e12, far below what an int holds, so it stops
    // at INT_MIN.
    EXPECT_EQ(Interval(10, 10).getScaledByCenter(1e12f).start(), INT_MIN);
}

TEST(Rectangle, InsideIsStrictContainment)
{
    Rectangle const r(10, 10, 20, 20);
    EXPECT_FALSE(r.isInside(Rectangle(10, 10, 20, 20)));
    // Equal in x: the intervals lie inside each other, neither contains.
    EXPECT_FALSE(r.isInside(Rectangle(10, 0, 20, 40)));
    // Sharing the left edge and larger on the right.
    EXPECT_TRUE(r.isInside(Rectangle(10, 0, 21, 40)));
    EXPECT_TRUE(r.isInside(Rectangle(0, 0, 100, 100)));
    EXPECT_EQ(r.getHorizontal(), Interval(10, 20));
    EXPECT_EQ(r.getVertical(), Interval(10, 20));
}

// Cutting means sharing pixels while neither rectangle holds the other. The band needs both axes
// looked at together: it is the larger one in x and the smaller one in y.
TEST(Rectangle, Cuts)
{
    Rectangle const r(10, 10, 20, 20);
    struct Case {
        Rectangle other;
        bool cuts;
    };
    Case const cases[] = {
        {{20, 20, 20, 20}, true},  // overlapping corner
        {{0, 15, 100, 5}, true},   // a band across: this contains it in x only
        {{15, 15, 5, 5}, false},   // inside this one
        {{0, 0, 100, 100}, false}, // this one inside it
        {{30, 10, 10, 10}, false}, // touching
        {{50, 50, 10, 10}, false}, // disjoint
        {{10, 10, 20, 20}, false}, // identical
    };
    for (auto const& c : cases) {
        EXPECT_EQ(r.cuts(c.other), c.cuts) << c.other.getHorizontal().start() << "," << c.other.getVertical().start();
    }
}

// Bounds are 100 by 50. An interval that fits is moved, as 90 + 20 = 110 moves back to 80. One
// that is too long is cut to the full size, as 60 becomes 50. Intervals ending exactly on the
// bound stay put.
TEST(Rectangle, ShiftInsideBounds)
{
    struct Case {
        Interval horizontal, vertical;
        Interval expectedHorizontal, expectedVertical;
    };
    Case const cases[] = {
        {{90, 20}, {-5, 60}, {80, 20}, {0, 50}},
        {{10, 20}, {10, 20}, {10, 20}, {10, 20}},
        {{-30, 200}, {49, 1}, {0, 100}, {49, 1}},
        {{80, 20}, {0, 50}, {80, 20}, {0, 50}},
    };
    for (auto const& c : cases) {
        Rectangle r(c.horizontal, c.vertical);
        r.shiftInsideBounds(100, 50);
        EXPECT_EQ(r, Rectangle(c.expectedHorizontal, c.expectedVertical))
            << c.horizontal.start() << "," << c.vertical.start();
        EXPECT_TRUE(r.isInsideBounds(100, 50));
    }
    EXPECT_FALSE(Rectangle(Interval(-1, 5), Interval(0, 5)).isInsideBounds(100, 50));
    // 96 + 5 = 101 is one pixel too far.
    EXPECT_FALSE(Rectangle(96, 0, 5, 5).isInsideBounds(100, 50));
}

// A length of 10 from 0 covers pixels 0 to 9.
TEST(Rectangle, ContainsExcludesTheEndPixel)
{
    Rectangle const r(0, 0, 10, 10);
    EXPECT_TRUE(r.contains(9, 9));
    EXPECT_TRUE(r.contains(PixelPosition(0, 0)));
    EXPECT_FALSE(r.contains(10, 9));
    EXPECT_FALSE(r.contains(PixelPosition(9, 10)));
    EXPECT_FALSE(r.contains(-1, 0));
    EXPECT_EQ(Rectangle(10, 10, 10, 11).getScaledByCenter(2), Rectangle(Interval(5, 20), Interval(5, 22)));
}

} // namespace
} // namespace director
