/*
 * Exercises the geometry and bookkeeping of a camera view: its angles, its conversion to an image
 * crop and back, zoom, moves, limits and roll. Expected values are worked out again here with
 * plain trigonometry, or compared with what the camera helpers return. Fixed fixture cameras serve
 * for cases where the image plane stays put, and a local pan-tilt camera for cases where it turns.
 * Cases that change a view build or copy their own object first, so tests share nothing but the
 * cameras. Two death tests cover calls whose preconditions abort the process.
 */
#include "director/Framing.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "TestCameras.h"
#include "director/CameraTraits.h"
#include "director/RollCompensation.h"
#include "director/Trigonometry.h"
#include "eventlog/eventlog.h"

namespace director {
namespace {

using fixtures::pinhole;
using fixtures::tele;
using fixtures::wide;

// Factors for converting by multiplication, since std::tan and std::atan work in radians while the
// framings here hold degrees.
constexpr float radians = 0.017453292f;
constexpr float degrees = 57.295776f;

// A pan-tilt-zoom camera.
CameraTraits const& moving()
{
    // Built once on first use and kept for the whole run, so the returned reference stays valid
    // for framings made from it. Azimuth, elevation and focal length are real ranges here, not
    // single values; that is what makes the camera count as moving.
    static CameraTraits const camera = CameraTraits::Builder()
                                           .id('M')
                                           .azimuth(-60.0f, 60.0f)
                                           .elevation(-20.0f, 20.0f)
                                           .focalLength(0.004f, 0.02f)
                                           .pixelPitch(2e-6f)
                                           .maxZoom(5.0f)
                                           .build();
    return camera;
}

// The type is held as an int and cast, so that values outside the named ones can be tried too. 10
// and -1 lie just past either end and must give the placeholder text rather than read beyond a
// table.
TEST(Framing, TypeNames)
{
    struct Case {
        int type;
        char const* name;
    };
    for (Case const& c :
         {Case{0, "NoType"}, Case{1, "FullOverview"}, Case{3, "Widescope"}, Case{5, "ConversationCloseUp"},
          Case{9, "Manual"}, Case{10, "[Unknown Framing Type]"}, Case{-1, "[Unknown Framing Type]"}}) {
        Framing const f(CameraCoordinate(0, 0, 2), 20, pinhole(), static_cast<FramingType>(c.type), 0);
        EXPECT_EQ(f.getFramingTypeAsString(), c.name) << c.type;
    }
}

// UNDEFINED hands out one shared object, which the address comparison shows. It compares unequal
// even to itself, much like NaN, so code has to ask isValid() instead of comparing with it.
TEST(Framing, UndefinedIsInvalidAndUnequalToItself)
{
    Framing const& u = Framing::UNDEFINED();
    EXPECT_FALSE(u.isValid());
    EXPECT_FALSE(u == u);
    EXPECT_EQ(&u, &Framing::UNDEFINED());
    EXPECT_EQ(u.getCameraId(), '?');
    EXPECT_EQ(u.getFramingType(), NoType);
    // A framing with zero width is invalid too, even with a proper camera, centre and type.
    EXPECT_FALSE(Framing(CameraCoordinate(0, 0, 2), 0, pinhole(), Manual, 0).isValid());
}

// Exact comparisons work because the field of view must be the very number calcHfov gives for zoom
// 1, and the zoom must come back as 1 without rounding residue. Three cameras are tried, so a
// result tied to one camera's default direction would show.
TEST(Framing, FullOverviewIsTheWidestViewAtZoomOne)
{
    for (CameraTraits const* camera : {&pinhole(), &wide(), &tele()}) {
        Framing const f = Framing::fullOverview(*camera);
        EXPECT_EQ(f.getFramingType(), FullOverview);
        EXPECT_EQ(f.getDistance(), 8.0f);
        EXPECT_EQ(f.getAzimuth(), camera->defaultAzimuth());
        EXPECT_EQ(f.getElevation(), camera->defaultElevation());
        EXPECT_EQ(f.getHorizontalFieldOfView(), detail::calcHfov(*camera, 1.0f));
        EXPECT_EQ(f.getZoomFactor(), 1.0f) << camera->cameraId();
        EXPECT_EQ(f.toCameraPosition().getZoomFactor(), 1.0f);
    }
}

// The 16:9 ratio holds for lengths on the image plane, not for angles. For 40 degrees: tan(20) =
// 0.364, times 9/16 is 0.205, and twice its arc tangent is about 23.1 degrees, whereas 40 * 9/16
// would give 22.5.
TEST(Framing, VerticalFieldOfViewOfA16By9PictureOnTheImagePlane)
{
    float const hfov = 40.0f;
    Framing const centred(CameraCoordinate(0, 0, 3), hfov, pinhole(), Manual, 0);
    float const expected = 2 * std::atan(std::tan(hfov / 2 * radians) * 9 / 16) * degrees;
    EXPECT_NEAR(centred.getVerticalFieldOfView(), expected, 1e-3f);
    EXPECT_NEAR(centred.getTopEdge() - centred.getBottomEdge(), expected, 1e-3f);
    // Azimuth grows to the left, so the left edge is the larger number. The bounding box below
    // orders the same two edges by value: minimum -20, maximum 20.
    EXPECT_FLOAT_EQ(centred.getLeftEdge(), 20.0f);
    EXPECT_FLOAT_EQ(centred.getRightEdge(), -20.0f);

    // The same width further out spans more of the image plane.
    Framing const aside(CameraCoordinate(20, 0, 3), hfov, pinhole(), Manual, 0);
    // The edges now lie at 0 and 40 degrees. tan(40) = 0.839 is the width on the plane, against
    // 0.728 when centred, so the height grows to about 26.6 degrees.
    EXPECT_GT(aside.getVerticalFieldOfView(), expected + 1.0f);

    // A camera that pans keeps its framings centred on its own axis.
    Framing const panned(CameraCoordinate(20, 0, 3), hfov, moving(), Manual, 0);
    EXPECT_NEAR(panned.getVerticalFieldOfView(), expected, 1e-3f);

    BoundingBox const box = centred.getBoundingBox();
    EXPECT_FLOAT_EQ(box.minAzimuth(), -20.0f);
    EXPECT_FLOAT_EQ(box.maxAzimuth(), 20.0f);
    EXPECT_NEAR(box.maxElevation() - box.minElevation(), expected, 1e-3f);
    // A framing has one distance and no depth, so both ends of the range are that distance.
    EXPECT_EQ(box.minRange(), 3.0f);
    EXPECT_EQ(box.maxRange(), 3.0f);
}

TEST(Framing, VerticalFieldOfViewOffAxisOnATurnedFixedCamera)
{
    // Azimuth and elevation of the camera differ, so that taking one for the
    // other, or either from the framing alone, changes the result.
    static CameraTraits const turned = fixtures::pinholeBuilder().azimuth(10.0f).elevation(-5.0f).build();
    // The expected value holds for a fixed camera alone; one that pans would centre the framing on
    // its own axis and the offsets would drop out.
    ASSERT_TRUE(turned.fixed());
    float const hfov = 30.0f;
    Framing const f(CameraCoordinate(25, 3, 3), hfov, turned, Manual, 0);
    float const along = 15.0f; // 25 - 10
    float const across = 8.0f; // 3 - (-5)
    float const w = std::fabs(std::tan((along - hfov / 2) * radians) - std::tan((along + hfov / 2) * radians));
    float const half = w * 9 / 16 / 2;
    float const t = std::tan(across * radians);
    float const expected = (std::atan(half + t) - std::atan(t - half)) * degrees;
    EXPECT_NEAR(f.getVerticalFieldOfView(), expected, 1e-3f);
}

// The constructor takes a width and a height and keeps whichever needs the wider picture. A height
// of 30 degrees needs tan(15) * 16/9 = 0.476, about 50.9 degrees of width, so the 10 asked for is
// raised.
TEST(Framing, WidthThatATallPictureNeeds)
{
    CameraCoordinate const centre(0, 0, 3);
    Framing const tall(centre, 10, 30, pinhole(), Manual);
    float const needed = 2 * std::atan(std::tan(15 * radians) * 16 / 9) * degrees;
    EXPECT_NEAR(tall.getHorizontalFieldOfView(), needed, 1e-3f);
    EXPECT_NEAR(tall.getVerticalFieldOfView(), 30.0f, 1e-3f);
    // At 60 degrees wide the picture is already about 36 degrees high, more than the 10 asked for,
    // so the width stays as it is.
    EXPECT_EQ(Framing(centre, 60, 10, pinhole(), Manual).getHorizontalFieldOfView(), 60.0f);
}

// The third number of a camera position is a zoom factor, not a distance. The distance is
// therefore 8 unless the constructor gets one, as in the last line.
TEST(Framing, FromACameraPosition)
{
    Framing const f(CameraPosition(-10, 2, 1.5f), pinhole(), CloseupPreset);
    EXPECT_EQ(f.getCenter(), CameraCoordinate(-10, 2, 8));
    EXPECT_EQ(f.getHorizontalFieldOfView(), detail::calcHfov(pinhole(), 1.5f));
    EXPECT_NEAR(f.getZoomFactor(), 1.5f, 1e-4f);
    EXPECT_EQ(Framing(CameraPosition(0, 0, 1), 2.5f, pinhole(), Manual).getDistance(), 2.5f);
}

// Turning a framing into its crop and back gives the framing again, up to
// the pixel the width is rounded to.
TEST(Framing, CropRoundTrip)
{
    // Centres away from the axis and three different cameras make a mixed-up sign or a swapped
    // axis visible, which a centred view would hide.
    struct Case {
        CameraTraits const* camera;
        CameraCoordinate centre;
        float hfov;
    };
    for (Case const& c : {Case{&pinhole(), {5, 3, 8}, 20}, Case{&pinhole(), {-12, -6, 8}, 35},
                          Case{&wide(), {10, -3, 8}, 30}, Case{&tele(), {-25, -1, 8}, 15}}) {
        Framing const f(c.centre, c.hfov, *c.camera, Manual, 0);
        Crop const crop = f.toCrop();
        // The ratio is checked on the crop itself, so width and height of a crop share one unit;
        // tests that work with sensor coordinates rely on this.
        EXPECT_NEAR(crop.width() / crop.height(), 16.0f / 9.0f, 1e-4f);
        EXPECT_EQ(crop.center(), f.getCenter().toSensorPosition(*c.camera));
        Framing const back(crop, *c.camera, Manual);
        EXPECT_NEAR(back.getAzimuth(), c.centre.azimuth(), 1e-3f) << c.camera->cameraId();
        EXPECT_NEAR(back.getElevation(), c.centre.elevation(), 1e-3f);
        // The tolerance is wider here than for the centre because the crop's width is rounded to a
        // pixel. The distance expected below is a constant 8, so a new case has to use 8 as well.
        EXPECT_NEAR(back.getHorizontalFieldOfView(), c.hfov, 0.05f);
        EXPECT_NEAR(back.getDistance(), 8.0f, 1e-4f);
        EXPECT_TRUE(back.isAngleValid());
    }
}

// The rectangle's angle becomes the roll as it is, while centre and width come from the unrotated
// crop. Asking for the compensated crop gives the same angle and centre back.
TEST(Framing, RotatedRectangleGivesTheRoll)
{
    Framing const f(CameraCoordinate(4, 2, 8), 25, pinhole(), Manual, 0);
    Crop const crop = f.toCrop();
    Framing const rolled(RotatedRectangle(crop, crop.center(), 2.5f), pinhole(), Manual);
    EXPECT_EQ(rolled.getRollAngle(), 2.5f);
    EXPECT_NEAR(rolled.getAzimuth(), 4.0f, 1e-3f);
    RotatedRectangle const r = rolled.getRollCompensatedCrop();
    EXPECT_EQ(r.angle(), 2.5f);
    EXPECT_EQ(r.center(), rolled.toCrop().center());
}

// adjustZoom multiplies the present zoom and zoomTo sets it outright. Halving from zoom 1 would
// look past the sensor, so the width stays at its widest; doubling then gives 2, and zoomTo(1.5)
// gives 1.5, not 3.
TEST(Framing, ZoomNeverWiderThanTheWholeSensor)
{
    Framing f = Framing::fullOverview(pinhole());
    float const widest = f.getHorizontalFieldOfView();
    f.adjustZoom(0.5f);
    EXPECT_EQ(f.getHorizontalFieldOfView(), widest);
    f.adjustZoom(2.0f);
    EXPECT_NEAR(f.getZoomFactor(), 2.0f, 1e-4f);
    f.zoomTo(1.5f);
    EXPECT_EQ(f.getHorizontalFieldOfView(), detail::calcHfov(pinhole(), 1.5f));
}

// The point is meant to keep its relative place in the picture, so the centre moves towards it by
// the share of the width that is lost.
TEST(Framing, ZoomAboutAPointKeepsThePointInPlace)
{
    Framing const start(CameraCoordinate(0, 0, 8), detail::calcHfov(pinhole(), 1), pinhole(), Manual, 0);
    float const hOld = start.getHorizontalFieldOfView();
    float const hNew = detail::calcHfov(pinhole(), 2);

    // adjustZoom changes the framing it is called on, so both cases begin from their own copy of
    // start.
    Framing atCentre = start;
    atCentre.adjustZoom(2, StandardCoordinate(0, 0, 8));
    EXPECT_NEAR(atCentre.getAzimuth(), 0.0f, 1e-5f);
    EXPECT_NEAR(atCentre.getElevation(), 0.0f, 1e-5f);

    // The pinhole camera sits at the reference point: room and camera view agree.
    Framing atLeftEdge = start;
    atLeftEdge.adjustZoom(2, StandardCoordinate(hOld / 2, 0, 8));
    float const moved = hOld / 2 * (1 - hNew / hOld);
    EXPECT_NEAR(atLeftEdge.getAzimuth(), moved, 1e-3f);
    // Doubling the zoom halves the width on the image plane, not the angle, so hNew is more than
    // half of hOld. With hOld = 60, for example, hNew is about 32.2 and the centre moves 13.9
    // degrees, less than the 15 that halving the angle would give.
    EXPECT_LT(moved, hOld / 4);
    EXPECT_NEAR(atLeftEdge.getElevation(), 0.0f, 1e-3f);
    EXPECT_EQ(atLeftEdge.getHorizontalFieldOfView(), hNew);
}

// A roll angle belongs to the direction it was computed for. Changing the distance keeps it valid,
// while a change of direction marks it stale but leaves the number readable.
TEST(Framing, MovingInvalidatesTheRollAngle)
{
    Framing f(CameraCoordinate(2, 1, 4), 30, pinhole(), Manual, 1.5f);
    EXPECT_TRUE(f.isAngleValid());
    f.setDistance(3);
    EXPECT_TRUE(f.isAngleValid());
    EXPECT_EQ(f.getDistance(), 3.0f);
    // The step is relative: 2 + 1 gives the azimuth of 3 checked below.
    f.move(1, 0);
    EXPECT_FALSE(f.isAngleValid());
    EXPECT_EQ(f.getRollAngle(), 1.5f);
    EXPECT_FLOAT_EQ(f.getAzimuth(), 3.0f);

    Framing g(CameraCoordinate(2, 1, 4), 30, pinhole(), Manual, 1.5f);
    // Moving to where the framing already points is no change, so the roll stays valid; the next
    // call goes somewhere else and loses it. The distance of 4 survives both.
    g.moveTo(2, 1);
    EXPECT_TRUE(g.isAngleValid());
    g.moveTo(-4, 6);
    EXPECT_FALSE(g.isAngleValid());
    EXPECT_EQ(g.getCenter(), CameraCoordinate(-4, 6, 4));
}

// Both calls need a valid roll angle and abort after a move. The suite has its own name ending in
// DeathTest because googletest runs such suites before the others.
TEST(FramingDeathTest, RollCompensatedCropOfAMovedFraming)
{
    // EXPECT_DEATH matches its pattern against what the dying child process writes to stderr, so
    // the log has to go there or the message would not be found.
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    Framing f(CameraCoordinate(2, 1, 4), 30, pinhole(), Manual, 1.5f);
    f.move(1, 0);
    EXPECT_DEATH(f.getRollCompensatedCrop(), "isAngleValid\\(\\)");
    EXPECT_DEATH(f.boundingBox(), "isAngleValid\\(\\)");
}

// Moving to the same camera keeps everything that was attached, while another camera gets a plain
// framing. The values set here differ from the defaults, so that the empty and zero results
// further down prove a reset.
TEST(Framing, TransferToAnotherCamera)
{
    Framing f(CameraCoordinate(-20, -2, 5), 12, tele(), ConversationCloseUp, 1.0f);
    f.setSubjectIds({3, 5});
    f.setDecisionData("reason", "speaker");
    f.setTransitionTime(0.5f);

    Framing const same = f.transform(tele());
    EXPECT_EQ(same.getSubjectIds(), (std::vector<int>{3, 5}));
    EXPECT_EQ(same.getDecisionData().at("reason"), "speaker");
    EXPECT_EQ(same.getFramingType(), ConversationCloseUp);
    EXPECT_EQ(same.getRollAngle(), 1.0f);

    Framing const other = f.transform(wide());
    EXPECT_EQ(other.getCameraId(), 'W');
    EXPECT_TRUE(other.getSubjectIds().empty());
    EXPECT_TRUE(other.getDecisionData().empty());
    EXPECT_EQ(other.getFramingType(), NoType);
    // The old roll was computed for the first camera. The new framing starts at zero, and that
    // zero counts as valid.
    EXPECT_EQ(other.getRollAngle(), 0.0f);
    EXPECT_EQ(other.getTransitionTime(), 0.0f);
    EXPECT_TRUE(other.isAngleValid());
    EXPECT_EQ(other.getHorizontalFieldOfView(), 12.0f);
    // The same point of the room, seen from the other camera's place.
    StandardCoordinate const a = f.toStandardCoordinate();
    StandardCoordinate const b = other.toStandardCoordinate();
    EXPECT_NEAR(a.azimuth(), b.azimuth(), 1e-3f);
    EXPECT_NEAR(a.elevation(), b.elevation(), 1e-3f);
    EXPECT_NEAR(a.distance(), b.distance(), 1e-4f);
    // Guards against a transform that just copies the angles: the room direction is the same, but
    // the angle each camera sees it under is not.
    EXPECT_NE(other.getAzimuth(), f.getAzimuth());
}

// Changes go both ways, to the copy and then to the source, so shared storage would show whichever
// side is written. Setting a key twice replaces its value instead of adding an entry.
TEST(Framing, CopiesAreIndependent)
{
    Framing a(CameraCoordinate(0, 0, 2), 20, pinhole(), Manual, 0);
    a.setSubjectIds({1});
    a.setDecisionData("k", "v");
    Framing b = a;
    b.setSubjectIds({1, 2});
    b.setDecisionData("k", "w");
    b.clearDecisionData();
    EXPECT_EQ(a.getSubjectIds().size(), 1u);
    EXPECT_EQ(a.getDecisionData().at("k"), "v");
    a.setDecisionData("k", "x");
    EXPECT_EQ(a.getDecisionData().size(), 1u);
    EXPECT_EQ(a.getDecisionData().at("k"), "x");
}

TEST(Framing, LimitedOverviewFollowsTheViewLimits)
{
    // A copy, because setViewLimits changes the camera and the other tests use the same fixture.
    CameraTraits camera = pinhole();
    Framing const unlimited = Framing::limitedOverview(camera);
    EXPECT_EQ(unlimited.getFramingType(), FullOverview);
    EXPECT_TRUE(unlimited == Framing::fullOverview(camera));

    // 1 x 0.4 fitted to 16:9 keeps the height.
    camera.setViewLimits(SensorArea({-0.3f, -0.2f}, {0.7f, 0.2f}));
    Framing const limited = Framing::limitedOverview(camera);
    EXPECT_EQ(limited.getFramingType(), LimitedOverview);
    Crop const crop = limited.toCrop();
    // The centre is that of the limits: (-0.3 + 0.7) / 2 = 0.2. The width shrinks from 1 to 0.4 *
    // 16/9 = 0.71; the tolerances leave room for rounding to pixels.
    EXPECT_NEAR(crop.centerX(), 0.2f, 1e-3f);
    EXPECT_NEAR(crop.centerY(), 0.0f, 1e-3f);
    EXPECT_NEAR(crop.height(), 0.4f, 2e-3f);
}

// The image spans -1 to 1 horizontally. A view of 20 degrees can be pushed inside at its own size,
// but one of 80 must also be narrowed. Type and subjects have to survive the correction.
TEST(Framing, BoundsOfAFixedCameraAreItsSensor)
{
    // Half beyond the left edge of the picture, and wider than it.
    for (float hfov : {20.0f, 80.0f}) {
        Framing f(CameraCoordinate(30, 0, 8), hfov, pinhole(), TraditionalCloseUp, 0);
        f.setSubjectIds({4});
        f.enforceBounds();
        Crop const crop = f.toCrop();
        EXPECT_GE(crop.left(), -1.0f - 2e-3f) << hfov;
        EXPECT_LE(crop.right(), 1.0f + 2e-3f);
        EXPECT_LE(f.getHorizontalFieldOfView(), detail::calcHfov(pinhole(), 1) + 0.05f);
        EXPECT_EQ(f.getFramingType(), TraditionalCloseUp);
        EXPECT_EQ(f.getSubjectIds(), std::vector<int>{4});
    }
}

// A moving camera is limited by where it can point and how far it can zoom. Both ends are tried:
// 80 becomes 60 and -30 becomes -20, and widths of 120 and 1 degree land on the ends of the
// field-of-view range.
TEST(Framing, BoundsOfAMovingCameraAreItsRanges)
{
    Framing f(CameraCoordinate(80, -30, 8), 120, moving(), Manual, 0);
    f.enforceBounds();
    EXPECT_EQ(f.getAzimuth(), 60.0f);
    EXPECT_EQ(f.getElevation(), -20.0f);
    EXPECT_EQ(f.getHorizontalFieldOfView(), moving().hFovRange().max());

    Framing g(CameraCoordinate(-80, 30, 8), 1, moving(), Manual, 0);
    g.enforceBounds();
    EXPECT_EQ(g.getAzimuth(), -60.0f);
    EXPECT_EQ(g.getElevation(), 20.0f);
    EXPECT_EQ(g.getHorizontalFieldOfView(), moving().hFovRange().min());
}

// The subject stands off the axis of the wide camera, so some lean has to be corrected. The sign
// is left open, and the centre may shift by up to half a degree as the crop is refitted.
TEST(Framing, RollCompensatedFramingKeepsTheTypeAndIsRolled)
{
    Framing const f(CameraCoordinate(15, 8, 4), 20, wide(), ClusterCloseUp, 0);
    Framing const rolled = getRollCompensatedFraming(f, 0.0f);
    EXPECT_EQ(rolled.getFramingType(), ClusterCloseUp);
    EXPECT_EQ(rolled.getCameraId(), 'W');
    EXPECT_NE(rolled.getRollAngle(), 0.0f);
    EXPECT_LE(std::fabs(rolled.getRollAngle()), wide().maxRollCompensation());
    EXPECT_TRUE(rolled.isAngleValid());
    EXPECT_NEAR(rolled.getAzimuth(), 15.0f, 0.5f);
}

// The function needs an unrolled framing, since a second correction would be added to one already
// in it. The backslashes make the dot and parentheses literal in the regular expression.
TEST(FramingDeathTest, RollingARolledFramingAgain)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    Framing const f(CameraCoordinate(0, 0, 4), 20, wide(), Manual, 1.0f);
    EXPECT_DEATH(getRollCompensatedFraming(f, 0.0f), "framing\\.getRollAngle\\(\\) == 0\\.0f");
}

TEST(Framing, HorizontalAlignedFramingIsRolledAtMostTheLimit)
{
    // Two points at very different heights near the wide camera's edge lean a lot.
    Framing const steep =
        getHorizontalAlignedFraming(StandardCoordinate(30, -20, 2), StandardCoordinate(50, 25, 2), wide(), 10.0f);
    // The lean is cut off at exactly 2.75 degrees, hence the exact comparison; fabs leaves the
    // direction open.
    EXPECT_EQ(std::fabs(steep.getRollAngle()), 2.75f);
    EXPECT_EQ(steep.getFramingType(), NoType);

    Framing const level =
        getHorizontalAlignedFraming(StandardCoordinate(5, 0, 3), StandardCoordinate(-5, 0, 3), pinhole(), 0.0f);
    // Points at equal elevation and distance on either side of the centre define a level line, so
    // there is nothing to correct and the roll is exactly zero.
    EXPECT_EQ(level.getRollAngle(), 0.0f);
    // Centred on the first point, and never narrower than the maximum zoom.
    EXPECT_NEAR(level.getAzimuth(), 5.0f, 0.05f);
    EXPECT_NEAR(level.getZoomFactor(), pinhole().maxZoom(), 0.01f);
}

} // namespace
} // namespace director
