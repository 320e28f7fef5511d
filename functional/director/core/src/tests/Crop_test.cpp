/*
 * Checks the rectangle arithmetic of SensorArea and the framing rules that Crop adds to it, with
 * edges worked out by hand. Coordinates put the sensor's centre at the origin: x runs from -1 to
 * 1, y from -1/aspect to 1/aspect, and top is the smaller y. Most tests build a rectangle, change
 * it in place and compare its four edges through expectArea, which takes a Crop as well as a
 * SensorArea. An undefined area runs through many tests as a special input that must stay
 * undefined or mean "no constraint". The tests share only constants, so their order does not
 * matter.
 */
#include "director/Crop.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "director/SensorArea.h"

namespace director {
namespace {

// Used for both the sensor and the output in most tests, so a full-width crop is 2 / (16/9) =
// 1.125 high, which gives the edges at -0.5625 and 0.5625.
constexpr float aspect = 16.0f / 9.0f;
// Zoom is 2 / width, so this limit makes 1.0 the smallest legal width.
constexpr float maxZoom = 2.0f;

void expectArea(SensorArea const& actual, float left, float top, float right, float bottom)
{
    EXPECT_NEAR(actual.left(), left, 1e-5f);
    EXPECT_NEAR(actual.top(), top, 1e-5f);
    EXPECT_NEAR(actual.right(), right, 1e-5f);
    EXPECT_NEAR(actual.bottom(), bottom, 1e-5f);
}

TEST(SensorArea, UndefinedAreasHaveNoSizeAndTouchingAreasDoNotIntersect)
{
    SensorArea const undefined;
    EXPECT_FALSE(undefined.isValid());
    EXPECT_EQ(undefined.area(), 0.0f);
    EXPECT_TRUE(undefined.empty());

    SensorArea const a({-1, -1}, {0, 0});
    SensorArea const touching({0, -1}, {1, 0});
    EXPECT_FALSE(a.intersection(touching).isValid());
    EXPECT_EQ(a.overlapRatio(touching), 0.0f);
    EXPECT_EQ(a.overlapRatio(SensorArea({5, 5}, {6, 6})), 0.0f);
    // The ratio is relative to the area it is called on: the overlap is 0.5 x 1 and a has area 1,
    // giving 0.5. The much larger argument does not enter the divisor.
    EXPECT_FLOAT_EQ(a.overlapRatio(SensorArea({-0.5f, -2}, {3, 3})), 0.5f);
    EXPECT_EQ(undefined.overlapRatio(a), 0.0f);
    EXPECT_EQ(a.overlapRatio(undefined), 0.0f);
    EXPECT_FALSE(a.intersection(undefined).isValid());
    expectArea(a.intersection(SensorArea({-0.5f, -0.25f}, {3, 3})), -0.5f, -0.25f, 0, 0);
}

TEST(SensorArea, GrowingFromTheEmptyAreaGivesTheArea)
{
    // The empty area must be neutral for extendWith, so the first extension is compared exactly,
    // without a tolerance.
    SensorArea grown = EMPTY_SENSOR_AREA;
    grown.extendWith(SensorArea({-0.2f, 0.1f}, {0.3f, 0.4f}));
    EXPECT_EQ(grown, SensorArea({-0.2f, 0.1f}, {0.3f, 0.4f}));
    grown.extendWith(SensorArea({0.5f, -0.5f}, {0.6f, 0.0f}));
    expectArea(grown, -0.2f, -0.5f, 0.6f, 0.4f);
}

TEST(SensorArea, InPlaceChangesAndContainment)
{
    // This constructor takes centre, width and height, unlike the two-corner form used elsewhere.
    SensorArea a({0.5f, 0.0f}, 1.0f, 0.5f);
    expectArea(a, 0.0f, -0.25f, 1.0f, 0.25f);
    // Scales both sides about the centre: 1 x 0.5 becomes 2 x 1 around (0.5, 0).
    a.resize(2.0f);
    expectArea(a, -0.5f, -0.5f, 1.5f, 0.5f);
    // The limits come as left, right, top, bottom, not in expectArea's order. The left edge at
    // -0.5 is already within them and stays.
    a.cap(-1, 1, -0.4f, 0.4f);
    expectArea(a, -0.5f, -0.4f, 1.0f, 0.4f);
    a.move(0.5f, 0.1f);
    expectArea(a, 0.0f, -0.3f, 1.5f, 0.5f);

    EXPECT_TRUE(a.contains(SensorPosition(0.0f, 0.5f))); // borders included
    EXPECT_FALSE(a.contains(SensorPosition(-0.01f, 0.0f)));
    // The second argument is a margin: the area overhangs on the left by 0.05, which 0.06 allows
    // and 0.04 does not.
    EXPECT_TRUE(a.contains(SensorArea({-0.05f, -0.3f}, {1.5f, 0.5f}), 0.06f));
    EXPECT_FALSE(a.contains(SensorArea({-0.05f, -0.3f}, {1.5f, 0.5f}), 0.04f));
    // Every edge has to be within the tolerance. The largest difference is 0.02 at the bottom, so
    // 0.03 passes and 0.015 fails although the left edge differs by only 0.01.
    EXPECT_TRUE(a.near(SensorArea({0.01f, -0.3f}, {1.5f, 0.52f}), 0.03f));
    EXPECT_FALSE(a.near(SensorArea({0.01f, -0.3f}, {1.5f, 0.52f}), 0.015f));
}

TEST(Crop, FullOverviewIsTheWholeSensorAtZoomOne)
{
    Crop const full = Crop::fullOverview(aspect);
    expectArea(full, -1, -0.5625f, 1, 0.5625f);
    EXPECT_EQ(full.zoomFactor(), 1.0f);
    EXPECT_EQ(Crop::UNDEFINED().zoomFactor(), 0.0f);
    EXPECT_FALSE(Crop::UNDEFINED().isValid());
    // A zero width reports zoom 0 instead of dividing by it.
    EXPECT_EQ(Crop({0, 0}, {0, 1}).zoomFactor(), 0.0f);
}

TEST(Crop, EnforceBoundsCases)
{
    struct Case {
        Crop crop;
        float left, top, right, bottom;
    };
    // In the last case the height 0.8 needs a width of 0.8 * 16/9 = 1.422. Around the centre x of
    // -0.4 that would start at -1.111, so the crop shifts right until its left edge is -1.
    Case const cases[] = {
        // Too narrow: widened to what the maximum zoom allows, same centre.
        {Crop({-0.1f, -0.1f}, {0.1f, 0.1f}), -0.5f, -0.28125f, 0.5f, 0.28125f},
        // Minimum width, pushed back onto the sensor.
        {Crop({0.8f, 0.0f}, {1.2f, 0.1f}), 0.0f, 0.05f - 0.28125f, 1.0f, 0.05f + 0.28125f},
        // Larger than the sensor: capped at the full width.
        {Crop({-2, -2}, {2, 2}), -1, -0.5625f, 1, 0.5625f},
        // Too tall for its width: widened rather than cut, then pushed back
        // onto the sensor on the left.
        {Crop({-0.6f, -0.4f}, {-0.2f, 0.4f}), -1.0f, -0.4f, -1.0f + 0.8f * aspect, 0.4f},
    };
    for (auto const& c : cases) {
        Crop crop = c.crop;
        crop.enforceBounds(aspect, aspect, maxZoom);
        // expectArea reports failures at its own lines, so the trace is what tells which case
        // failed.
        SCOPED_TRACE(testing::Message() << c.crop.left() << "," << c.crop.top());
        expectArea(crop, c.left, c.top, c.right, c.bottom);
    }
    Crop undefined;
    undefined.enforceBounds(aspect, aspect, maxZoom);
    // An undefined crop must not be turned into a legal-looking one by the clamping.
    EXPECT_TRUE(std::isnan(undefined.centerX()));
}

TEST(Crop, EnforceBoundsAlwaysGivesALegalOutputCrop)
{
    // Over many centres and sizes: the output aspect, a width between the
    // maximum zoom's and the sensor's, and inside the sensor.
    for (float cx = -1.6f; cx <= 1.6f; cx += 0.2f) {
        for (float cy = -1.0f; cy <= 1.0f; cy += 0.25f) {
            // The widths cover below the minimum of 1.0, within the range and beyond the sensor's
            // 2.0.
            for (float w : {0.01f, 0.5f, 1.3f, 3.0f}) {
                for (float h : {0.01f, 0.4f, 1.5f}) {
                    Crop crop({cx, cy}, w, h);
                    crop.enforceBounds(aspect, aspect, maxZoom);
                    SCOPED_TRACE(testing::Message() << cx << "," << cy << " " << w << "x" << h);
                    EXPECT_NEAR(crop.width() / crop.height(), aspect, 1e-4f);
                    EXPECT_GE(crop.width(), 2.0f / maxZoom - 1e-6f);
                    EXPECT_LE(crop.width(), 2.0f);
                    EXPECT_GE(crop.left(), -1.0f - 1e-6f);
                    EXPECT_LE(crop.right(), 1.0f + 1e-6f);
                    EXPECT_GE(crop.top(), -0.5625f - 1e-6f);
                    EXPECT_LE(crop.bottom(), 0.5625f + 1e-6f);
                }
            }
        }
    }
}

TEST(Crop, TallerThanTheSensorSticksOutAtTheTop)
{
    // A 4:3 sensor is taller than a 16:9 crop needs, a 2:1 sensor is not.
    Crop crop({-2, -2}, {2, 2});
    // The sensor aspect comes first, then the output aspect. The sensor spans -0.5 to 0.5 in y,
    // but a crop of width 2 is 1.125 high, so with the bottom held at 0.5 the top lands at -0.625.
    crop.enforceBounds(2.0f, aspect, maxZoom);
    EXPECT_NEAR(crop.bottom(), 0.5f, 1e-6f);
    EXPECT_LT(crop.top(), -0.5f);
}

TEST(Crop, FitToAspectShrinksOneSideAboutTheCentre)
{
    Crop wide({-1, -0.25f}, {1, 0.25f});
    wide.fitToAspect(2.0f);
    expectArea(wide, -0.5f, -0.25f, 0.5f, 0.25f);
    Crop tall({-0.5f, -1}, {0.5f, 1});
    tall.fitToAspect(2.0f);
    expectArea(tall, -0.5f, -0.25f, 0.5f, 0.25f);
    Crop undefined;
    undefined.fitToAspect(2.0f);
    EXPECT_FALSE(undefined.isValid());
}

TEST(Crop, EnforceLimitsShrinksAndMovesInside)
{
    Crop crop({-1, -0.5f}, {1, 0.5f});
    // The 2:1 shape is kept, so the crop shrinks to 0.5 x 0.25 and then moves only as far as
    // needed, ending at the top of the limits rather than in their middle.
    crop.enforceLimits(SensorArea({0, 0}, {0.5f, 0.5f}));
    expectArea(crop, 0, 0, 0.5f, 0.25f);

    Crop disjoint({-1, -0.5f}, {-0.5f, 0});
    disjoint.enforceLimits(SensorArea({0, 0}, {0.5f, 0.5f}));
    EXPECT_FALSE(disjoint.isValid());

    Crop touching({-1, -0.5f}, {0, 0});
    touching.enforceLimits(SensorArea({0, 0}, {0.5f, 0.5f}));
    EXPECT_FALSE(touching.isValid());

    Crop unchanged({-1, -0.5f}, {1, 0.5f});
    // Undefined limits mean no limits.
    unchanged.enforceLimits(SensorArea());
    expectArea(unchanged, -1, -0.5f, 1, 0.5f);

    Crop inside({0.1f, 0.1f}, {0.2f, 0.2f});
    inside.enforceLimits(SensorArea({0, 0}, {0.5f, 0.5f}));
    expectArea(inside, 0.1f, 0.1f, 0.2f, 0.2f);
}

TEST(Crop, AdjustToIncludeMovesWithoutResizing)
{
    Crop crop({0, 0}, {1, 0.5f});
    // The area is 0.6 high and the crop 0.5, so vertically the bottom edge wins; horizontally a
    // shift of -0.5 is enough.
    crop.adjustToInclude(SensorArea({-0.5f, 0.1f}, {0.2f, 0.7f}));
    expectArea(crop, -0.5f, 0.2f, 0.5f, 0.7f);
    // Wider than the crop: the right edge wins.
    Crop narrow({0, 0}, {1, 0.5f});
    narrow.adjustToInclude(SensorArea({-1, 0}, {1.5f, 0.2f}));
    expectArea(narrow, 0.5f, 0, 1.5f, 0.5f);
}

TEST(Crop, AdjustZoomRefusesToCutTheIncludedAreaAway)
{
    SensorArea const include({-0.3f, -0.1f}, {0.3f, 0.1f}); // 0.6 wide
    Crop zoomed({-1, -0.5625f}, {1, 0.5625f});
    // The maximum zoom passed here is 4, not maxZoom, so the 0.5 width is legal in itself and only
    // the included area stands against it. The crop then keeps its old width.
    zoomed.adjustZoom(4.0f, aspect, aspect, 4.0f, include); // would be 0.5 wide
    EXPECT_FLOAT_EQ(zoomed.width(), 2.0f);

    Crop fits({-1, -0.5625f}, {1, 0.5625f});
    fits.adjustZoom(2.0f, aspect, aspect, 4.0f, include);
    EXPECT_FLOAT_EQ(fits.width(), 1.0f);
    EXPECT_FLOAT_EQ(fits.zoomFactor(), 2.0f);
    EXPECT_TRUE(fits.contains(include, 1e-6f));

    // The include area is kept in view when the zoom moves the crop.
    Crop offCentre({-1, -0.5625f}, {1, 0.5625f});
    SensorArea const atEdge({0.7f, 0.0f}, {0.9f, 0.1f});
    // Zooming about the centre would give -0.5 to 0.5 in x and lose the area, so the crop has to
    // move right by at least 0.4.
    offCentre.adjustZoom(2.0f, aspect, aspect, 4.0f, atEdge);
    EXPECT_TRUE(offCentre.contains(atEdge, 1e-6f));
}

TEST(Crop, AdjustPositionPlacesThePointAtTheFractions)
{
    Crop same({-0.5f, -0.28125f}, {0.5f, 0.28125f});
    same.adjustPosition({0, 0}, 0.5f, 0.5f, aspect, aspect, maxZoom, SensorArea());
    expectArea(same, -0.5f, -0.28125f, 0.5f, 0.28125f);

    Crop thirds({-0.5f, -0.28125f}, {0.5f, 0.28125f});
    // The point lands halfway across and a third of the way down: top = 0.1 - 0.5625 / 3 =
    // -0.0875. The result lies inside the sensor, so the bounds do not disturb it.
    thirds.adjustPosition({0.1f, 0.1f}, 0.5f, 1.0f / 3, aspect, aspect, maxZoom, SensorArea());
    EXPECT_NEAR(thirds.centerX(), 0.1f, 1e-6f);
    EXPECT_NEAR(thirds.top() + thirds.height() / 3, 0.1f, 1e-6f);
}

TEST(Crop, GrowingFromTheEmptyCrop)
{
    Crop grown = EMPTY_CROP;
    grown.extendWith(SensorArea({0, 0}, {0.1f, 0.2f}));
    EXPECT_EQ(grown, Crop({0, 0}, {0.1f, 0.2f}));
}

} // namespace
} // namespace director
