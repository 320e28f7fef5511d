/*
 * Pins down the limits at which a framing counts as equal, similar, better, contained, well framed
 * or significantly changed. Most tests take one reference framing and compare it with others that
 * lie just on either side of a limit, so a changed threshold or a swap of strict and non-strict
 * comparison shows up. Angles are in degrees, and a framing of width 20 reaches 10 degrees to each
 * side of its centre. The tests share no state, just the small builders for framings and faces.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "TestCameras.h"
#include "director/BoundingBox.h"
#include "director/CameraTraits.h"
#include "director/Framing.h"
#include "director/Trigonometry.h"

namespace director {
namespace {

using fixtures::pinhole;
using fixtures::tele;
using fixtures::wide;

// Distance and type are the same for every framing built here, so two of them differ only in
// direction, width and camera.
Framing at(float azimuth, float elevation, float hfov, CameraTraits const& camera = pinhole())
{
    return Framing(CameraCoordinate(azimuth, elevation, 3), hfov, camera, Manual, 0);
}

TEST(FramingComparison, EqualityWithinAThousandthOfADegreeOrExact)
{
    Framing const f = at(10, 2, 20);
    struct Case {
        Framing other;
        bool isEqual;
        bool exact;
    };
    // isEqual() ignores the distance while == does not. Subjects and framing type, changed in the
    // next copy, count for neither of them.
    Framing differentDistance = f;
    differentDistance.setDistance(4);
    Framing withSubjects = f;
    withSubjects.setSubjectIds({1, 2});
    withSubjects.setFramingType(ClusterCloseUp);
    // Differences of 0.0005 degrees pass isEqual() but not ==; differences of 0.002 fail both.
    // Another camera fails both even with identical angles.
    Case const cases[] = {
        {f, true, true},
        {withSubjects, true, true},
        {at(10.0005f, 2, 20), true, false},
        {at(10, 2.0005f, 20.0005f), true, false},
        {at(10.002f, 2, 20), false, false},
        {at(10, 2, 20.002f), false, false},
        {differentDistance, true, false},
        {at(10, 2, 20, wide()), false, false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(f.isEqual(c.other), c.isEqual) << c.other.getAzimuth();
        EXPECT_EQ(f == c.other, c.exact) << c.other.getAzimuth();
        EXPECT_EQ(f != c.other, !c.exact);
    }
}

TEST(FramingComparison, SimilarityIsRelativeToThisFraming)
{
    Framing const f = at(0, 0, 20);
    EXPECT_TRUE(f.isSimilar(f, 1e-6f, 1e-6f, 1e-6f));
    // The tolerances are exclusive: with zero tolerance a framing is not even similar to itself,
    // because a difference of 0 is not below 0.
    EXPECT_FALSE(f.isSimilar(f, 0, 0, 0));

    struct Case {
        Framing other;
        bool jumpCut;
        bool nearEqual;
        bool veryNearEqual;
    };
    // hfov 20: 0.075 of it is 1.5 degrees, 0.6 is 12 degrees.
    Case const cases[] = {
        {at(0.1f, 0, 20), true, true, true},   {at(1.0f, 0, 20), true, true, false},
        {at(2.0f, 0, 20), true, false, false}, {at(13.0f, 0, 20), false, false, false},
        {at(0, 0, 17), true, false, false},  // about 18 % more zoom
        {at(0, 0, 12), false, false, false}, // far more zoom
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.other.getAzimuth() << " " << c.other.getHorizontalFieldOfView());
        EXPECT_EQ(f.isJumpCut(c.other), c.jumpCut);
        EXPECT_EQ(f.isNearEqual(c.other), c.nearEqual);
        EXPECT_EQ(f.isVeryNearEqual(c.other), c.veryNearEqual);
    }
}

TEST(FramingComparison, TheSameViewOnAnotherCameraIsNearEqual)
{
    Framing const onTele = at(-22, -2, 15, tele());
    // The same view expressed for the other camera. isNearEqual() has to compare across cameras,
    // in both directions, whereas isEqual() demands the same camera.
    Framing const onWide = onTele.transform(wide());
    EXPECT_TRUE(onWide.isNearEqual(onTele));
    EXPECT_TRUE(onTele.isNearEqual(onWide));
    EXPECT_FALSE(onTele.isEqual(onWide));
}

TEST(FramingComparison, RatioInsideSensor)
{
    float const h = pinhole().fixedHfov();
    EXPECT_NEAR(Framing::fullOverview(pinhole()).ratioInsideSensor(), 1.0f, 1e-4f);
    EXPECT_EQ(at(80, 0, 10).ratioInsideSensor(), 0.0f);
    EXPECT_EQ(at(0, 60, 10).ratioInsideSensor(), 0.0f);
    // A framing centred exactly on the picture's edge has half of its width outside. The two cases
    // before it lie entirely beyond the picture and give exactly 0.
    EXPECT_NEAR(at(h / 2, 0, 10).ratioInsideSensor(), 0.5f, 1e-3f);
    EXPECT_NEAR(at(-h / 2, 0, 10).ratioInsideSensor(), 0.5f, 1e-3f);
    EXPECT_EQ(at(0, 0, 10).ratioInsideSensor(), 1.0f);
}

TEST(FramingComparison, PreferenceOrder)
{
    float const h = pinhole().fixedHfov();
    Framing const inside = at(0, 0, 10);
    // About 5 % and 10 % of the width beyond the picture's left edge.
    Framing const mostlyInside = at(h / 2 - 4.5f, 0, 10);
    // The half width is 5 degrees, so a centre 4 degrees inside the edge leaves 1 of 10 degrees
    // outside; 4.5 degrees leaves 0.5.
    Framing const lessInside = at(h / 2 - 4.0f, 0, 10);
    Framing const teleCentred = at(-22.5f, -2.6f, 10, tele());
    Framing const wideCentred = Framing(CameraCoordinate(-22.5f, -2.6f, 3), 10, wide(), Manual, 0).transform(wide());
    // Half of it beside the tele camera's picture.
    Framing const teleHalfOutside = at(-22.5f - tele().fixedHfov() / 2, -2.6f, 10, tele());
    Framing const wideOnAxis = Framing(CameraCoordinate(0, -5, 3), 10, wide(), Manual, 0);
    struct Case {
        char const* what;
        Framing const& a;
        Framing const& b;
        bool better;
    };
    // The rows show the priority of the criteria: validity, then the visible share, then the
    // camera, then nearness to the optical axis. Several pairs appear in both directions, because
    // the order must be strict: at most one of two framings is better, and neither is in a tie.
    Case const cases[] = {
        {"more of it visible", mostlyInside, lessInside, true},
        {"less of it visible", lessInside, mostlyInside, false},
        {"visible beats a tele camera", inside, teleHalfOutside, true},
        {"tele beats wide", teleCentred, wideCentred, true},
        {"wide loses to tele", wideCentred, teleCentred, false},
        {"nearer the axis", wideOnAxis, wideCentred, true},
        {"further from the axis", wideCentred, wideOnAxis, false},
        {"not better than itself", inside, inside, false},
        {"valid beats invalid", inside, Framing::UNDEFINED(), true},
        {"invalid never wins", Framing::UNDEFINED(), inside, false},
        {"two invalid", Framing::UNDEFINED(), Framing::UNDEFINED(), false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(c.a.isBetterThan(c.b), c.better) << c.what;
    }
}

TEST(FramingComparison, Containment)
{
    Framing const big = at(0, 0, 40);
    // The small framing spans 0 to 10 degrees, inside -20 to 20. The next one spans 12 to 22 and
    // sticks out by 2 degrees. Containment is strict, so a framing does not contain itself.
    EXPECT_TRUE(big.contains(at(5, 2, 10)));
    EXPECT_FALSE(big.contains(at(17, 0, 10)));
    EXPECT_FALSE(big.contains(big));
    EXPECT_FALSE(at(5, 2, 10).contains(big));
}

TEST(FramingComparison, PointOutsideTheScaledFrame)
{
    Framing const f = at(0, 0, 20);
    float const vfov = f.getVerticalFieldOfView();
    EXPECT_FALSE(f.isOutsideFrame(StandardCoordinate(0, 0, 3), 1, 1));
    EXPECT_TRUE(f.isOutsideFrame(StandardCoordinate(10.01f, 0, 3), 1, 1));
    EXPECT_FALSE(f.isOutsideFrame(StandardCoordinate(9.99f, 0, 3), 1, 1));
    // The vertical factor comes first.
    StandardCoordinate const above(0, 0.3f * vfov, 3);
    // Half the frame's height is 0.5 vfov. A vertical factor of 0.5 lowers the limit to 0.25 vfov,
    // below the point at 0.3 vfov; with the factor 1 the point is inside.
    EXPECT_TRUE(f.isOutsideFrame(above, 0.5f, 1));
    EXPECT_FALSE(f.isOutsideFrame(above, 1, 0.5f));
}

TEST(FramingComparison, BoxTouchingAnEdgeIsOutside)
{
    Framing const f = at(0, 0, 20);
    // The edge is read from the framing so that the last box touches it exactly.
    float const top = f.getTopEdge();
    EXPECT_FALSE(f.isOutsideFrame(BoundingBox(-5, 5, -2, 2, 3, 3)));
    EXPECT_TRUE(f.isOutsideFrame(BoundingBox(-5, 10, -2, 2, 3, 3)));
    EXPECT_TRUE(f.isOutsideFrame(BoundingBox(-10, 5, -2, 2, 3, 3)));
    EXPECT_TRUE(f.isOutsideFrame(BoundingBox(-5, 5, -2, top, 3, 3)));
}

// A face whose angular width is share x hfov, at the elevation given.
StandardCoordinate face(float azimuth, float elevation, float share, float hfov)
{
    // Distance at which a face 0.12 wide fills the wanted angle. For a share of 0.1 and a width of
    // 20 the angle is 2 degrees, so the distance is 0.06 / tan(1 degree), about 3.44. The last
    // factor turns degrees into radians.
    return {azimuth, elevation, 0.06f / std::tan(share * hfov / 2 * 0.017453292f)};
}

TEST(FramingComparison, WellFramedFace)
{
    float const hfov = 20;
    Framing const f = at(0, 0, hfov);
    float const vfov = f.getVerticalFieldOfView();
    struct Case {
        char const* what;
        StandardCoordinate face;
        float previousHfov;
        bool well;
    };
    // The last four rows show that a face's size is judged together with the change of width since
    // the previous framing. A small face is refused after widening from 14 to 20, but accepted
    // without a change. A large face is refused after narrowing from 26 to 20, a ratio of 0.77,
    // but accepted from 24, a ratio of 0.83.
    Case const cases[] = {
        {"just above the centre", face(0, 0.5f, 0.1f, hfov), hfov, true},
        {"below the centre", face(0, -0.01f, 0.1f, hfov), hfov, false},
        {"top too high", face(0, 0.45f * vfov - 0.5f, 0.1f, hfov), hfov, false},
        {"too near the side", face(7.6f, 0.5f, 0.1f, hfov), hfov, false},
        {"small, much wider than before", face(0, 0.5f, 0.05f, hfov), 14, false},
        {"small, as wide as before", face(0, 0.5f, 0.05f, hfov), hfov, true},
        {"large, much narrower than before", face(0, 1.6f, 0.15f, hfov), 26, false},
        {"large, a little narrower than before", face(0, 1.6f, 0.15f, hfov), 24, true},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(f.isWellFramed(c.face, at(0, 0, c.previousHfov)), c.well) << c.what;
    }
    EXPECT_FALSE(Framing::UNDEFINED().isWellFramed(face(0, 0.5f, 0.1f, hfov), f));
}

TEST(FramingComparison, WellFramedGroup)
{
    Framing const overview = Framing::fullOverview(pinhole());
    Framing const closeUp = at(0, 0, 20);
    // With nobody to frame, the full overview is well framed and a close-up is not.
    EXPECT_TRUE(overview.isWellFramed(EMPTY_BOX, overview));
    EXPECT_FALSE(closeUp.isWellFramed(EMPTY_BOX, closeUp));

    BoundingBox const group(-5, 5, -2, 2, 3, 3);
    EXPECT_TRUE(closeUp.isWellFramed(group, closeUp));
    // The box reaches to -12 degrees, past the frame's edge at -10.
    EXPECT_FALSE(closeUp.isWellFramed(BoundingBox(-12, 5, -2, 2, 3, 3), closeUp));
    // The group fits the frame in the remaining cases, so the previous framing decides. A centre
    // 5.5 degrees away is too far, and widening from 15 to 20 (1.33 times) is too much, while from
    // 16.5 (1.21 times) it is accepted.
    EXPECT_FALSE(closeUp.isWellFramed(group, at(5.5f, 0, 20)));
    EXPECT_FALSE(closeUp.isWellFramed(group, at(0, 0, 15)));
    EXPECT_TRUE(closeUp.isWellFramed(group, at(0, 0, 16.5f)));
}

TEST(FramingComparison, SignificantChanges)
{
    Framing const f = at(0, 0, 20);
    // Exactly 5 degrees does not count yet, 5.01 does, and a vertical move counts just like a
    // horizontal one.
    EXPECT_FALSE(f.isSignificantlyTranslated(at(5, 0, 20)));
    EXPECT_TRUE(f.isSignificantlyTranslated(at(5.01f, 0, 20)));
    EXPECT_TRUE(f.isSignificantlyTranslated(at(0, -5.01f, 20)));
    // Raw centres, whatever the cameras.
    EXPECT_FALSE(f.isSignificantlyTranslated(at(0, 0, 20, tele())));
    // 20 / 16 is exactly 1.25 and not yet significant; 20 / 15.9 is just above it.
    EXPECT_FALSE(f.isSignificantlyWider(at(0, 0, 16)));
    EXPECT_TRUE(f.isSignificantlyWider(at(0, 0, 15.9f)));
}

} // namespace
} // namespace director
