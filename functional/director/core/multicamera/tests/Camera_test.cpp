/*
 * Checks a camera object against a simulated pan-tilt-zoom device on virtual time. Commands go
 * from moveTo through the zoom split and the offset to the device, which records them and later
 * reports its position; the camera turns such reports into arrival, corrections and warnings.
 * Faces, motion and gain reports travel the other way, through the handler that the camera
 * registers with the device, and end in a recording listener. A move has to finish before the next
 * moveTo, so tests advance the clock between moves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "MultiCameraTestSupport.h"
#include "SimulatedPtzCamera.h"
#include "director/Camera.h"
#include "director/ProductProfiles.h"

namespace director::detail {
namespace {

using namespace std::chrono_literals;

// Keeps what the camera reports so that tests can check content and order. For motion it stores
// just the number of cells, and for the moving status it leaves out the camera's letter.
struct RecordingListener : CameraListener {
    std::vector<std::vector<ObjectDetectionGlobal>> faceBatches;
    std::vector<std::size_t> motionReports;
    std::vector<std::pair<char, bool>> gainReports;
    std::vector<char> cameraMoves;
    std::vector<bool> movingStatus;
    std::vector<Framing> presets;

    void onFaceDetect(std::vector<ObjectDetectionGlobal> const& faces) override { faceBatches.push_back(faces); }
    void onMotionReport(BitGrid const& grid, Framing const&) override
    {
        motionReports.push_back(grid.get_cells().size());
    }
    void onGainReport(char id, bool invalid) override { gainReports.emplace_back(id, invalid); }
    void onCameraMove(char id) override { cameraMoves.push_back(id); }
    void updateCameraMovingStatus(char, bool moving) override { movingStatus.push_back(moving); }
    void storeWhiteboardPreset(Framing const& framing) override { presets.push_back(framing); }
};

// The virtual clock is a base class, so its scheduler exists before the simulated device that is
// built on it.
struct CameraTest : ::testing::Test, testing::VirtualTime {
    CameraTraits const& traits = vessaConfig().getCameraById('R');
    testing::RecordingLogger log;
    testing::SimulatedPtzCamera ptz{scheduler};
    RecordingListener listener;

    Framing at(float azimuth, float elevation, float zoom) const
    {
        return Framing(CameraPosition(azimuth, elevation, zoom), traits, NoType);
    }
    // Moves and lets the camera arrive.
    void settle(Camera& camera, Framing const& framing, float maxDigitalZoom)
    {
        camera.moveTo(framing, maxDigitalZoom);
        advance(10s);
        // A failed ASSERT leaves this helper but not the test that called it, which then runs on.
        ASSERT_FALSE(camera.isMoving());
    }
};

TEST_F(CameraTest, MovesToAFramingAndReportsArrival)
{
    Camera camera('R', log, ptz, CameraOffset{}, traits, listener);
    // Constructing the camera is enough to register it for the device's reports.
    EXPECT_EQ(ptz.handler(), &camera);
    EXPECT_TRUE(camera.isFullOverview());
    EXPECT_TRUE(camera.isWidescope());

    Framing const target = at(20.0f, 5.0f, 3.0f);
    camera.moveTo(target, 2.0f);
    EXPECT_TRUE(camera.isMoving());
    EXPECT_EQ(listener.cameraMoves, std::vector<char>{'R'});
    EXPECT_EQ(listener.movingStatus, std::vector<bool>{true});
    // An ordinary move is refused with an exception while another is under way, rather than
    // queued.
    EXPECT_THROW(camera.moveTo(at(0.0f, 0.0f, 1.0f), 2.0f), std::runtime_error);

    advance(200ms);
    EXPECT_TRUE(camera.isMoving()) << "20 degrees take a third of a second";
    // The pan needs about 333 ms, so the camera is still moving after 200 ms and has arrived after
    // 400 ms.
    advance(200ms);
    EXPECT_FALSE(camera.isMoving());
    EXPECT_EQ(listener.movingStatus, (std::vector<bool>{true, false}));
    EXPECT_TRUE(camera.isInPosition(target));
    EXPECT_FALSE(camera.isWide());
    Framing const actual = camera.actualFraming();
    EXPECT_NEAR(actual.getAzimuth(), 20.0f, 1e-4f);
    EXPECT_NEAR(actual.getElevation(), 5.0f, 1e-4f);
    EXPECT_NEAR(actual.getZoomFactor(), 3.0f, 1e-3f);
    EXPECT_EQ(testing::countPrefix(log, "X:CurrentCameraCrop(cam='R', "), 1u);
    // The device reached its target, so none of the warnings about a missed position may appear.
    EXPECT_EQ(testing::countPrefix(log, "I:Warning"), 0u);
}

TEST_F(CameraTest, SplitsZoomBetweenLensAndDigitalWithAMarginEachWay)
{
    struct Case {
        char const* name;
        float startZoom, startMaxDigital; // brings the camera to its start
        float zoom, maxDigital;
        float optical, digital;
    };
    // Optical times digital is the wanted zoom, within the 9.9 the lens allows. Digital zoom
    // scales with the total and stays between 1.1 and the limit divided by 1.1. First row: the
    // start is 2.0 optical by 1.5 digital; doubling 3 to 6 would make digital 3.0, the limit holds
    // it to 2/1.1 = 1.818, and the lens takes 6/1.818 = 3.3. Last row: halving would make digital
    // 0.75, which is raised to 1.1, leaving 1.364 for the lens.
    Case const cases[] = {
        {"scaled digital zoom limited by the margin", 3.0f, 1.65f, 6.0f, 2.0f, 3.3f, 2.0f / 1.1f},
        {"no margin at 1.1 or less", 1.0f, 2.0f, 1.05f, 2.0f, 1.0f, 1.05f},
        {"no digital zoom allowed", 1.0f, 2.0f, 2.0f, 1.0f, 2.0f, 1.0f},
        {"lens limited before the split", 1.0f, 2.0f, 12.0f, 2.0f, 9.9f / (2.0f / 1.1f), 2.0f / 1.1f},
        {"zooming out scales the digital zoom down", 3.0f, 1.65f, 1.5f, 2.0f, 1.5f / 1.1f, 1.1f},
    };
    for (Case const& c : cases) {
        Camera camera('R', log, ptz, CameraOffset{}, traits, listener);
        // The starting split matters, since the new digital zoom is scaled from the one last set.
        settle(camera, at(0.0f, 0.0f, c.startZoom), c.startMaxDigital);
        camera.moveTo(at(0.0f, 0.0f, c.zoom), c.maxDigital);
        EXPECT_NEAR(ptz.commands.back().optical, c.optical, 2e-3f) << c.name;
        EXPECT_NEAR(ptz.commands.back().digital, c.digital, 2e-3f) << c.name;
        EXPECT_NEAR(camera.lastSetDigitalZoom(), c.digital, 2e-3f) << c.name;
        // Lets the move end before the camera goes out of scope and the next row builds another on
        // the same device.
        advance(10s);
    }
}

// Backs up the rows that start at zoom 3 with a limit of 1.65: 1.65/1.1 = 1.5 digital, and 3/1.5 =
// 2 optical.
TEST_F(CameraTest, StartStateOfTheSplitTableIsTheOneItClaims)
{
    Camera camera('R', log, ptz, CameraOffset{}, traits, listener);
    settle(camera, at(0.0f, 0.0f, 3.0f), 1.65f);
    EXPECT_NEAR(ptz.commands.back().optical, 2.0f, 1e-3f);
    EXPECT_NEAR(ptz.commands.back().digital, 1.5f, 1e-3f);
}

TEST_F(CameraTest, LensThatFallsShortIsHelpedDigitallyOneThatOvershootsAtDigitalOneIsNot)
{
    struct Case {
        char const* name;
        float lensScale;
        float maxDigital;
        bool corrected;
    };
    // At scale 0.98 a lens sent to 4 stops at 3.92, and a digital zoom of 1/0.98 = 1.02 makes up
    // for it. At 1.02 the digital zoom would have to shrink: impossible from 1, possible from 1.5.
    // An error of half a percent is left alone.
    Case const cases[] = {
        {"short, digital 1", 0.98f, 1.0f, true},
        {"over, digital 1", 1.02f, 1.0f, false},
        {"over, digital 1.5", 1.02f, 1.65f, true},
        {"within 1%", 0.995f, 1.0f, false},
    };
    for (Case const& c : cases) {
        // The device is shared by the rows and the number of commands is checked, so the record
        // starts empty.
        ptz.commands.clear();
        ptz.lensScale = c.lensScale;
        Camera camera('R', log, ptz, CameraOffset{}, traits, listener);
        camera.moveTo(at(0.0f, 0.0f, c.maxDigital > 1.0f ? 6.0f : 4.0f), c.maxDigital);
        float const commanded = ptz.commands.back().optical;
        float const digital = ptz.commands.back().digital;
        advance(5s);
        EXPECT_FALSE(camera.isMoving()) << c.name;
        ASSERT_EQ(ptz.commands.size(), c.corrected ? 2u : 1u) << c.name;
        if (c.corrected) {
            auto const& fix = ptz.commands.back();
            // The second command repeats the optical zoom the lens really reached, so that the
            // digital part alone changes.
            EXPECT_FLOAT_EQ(fix.optical, commanded * c.lensScale) << c.name;
            EXPECT_NEAR(fix.digital, digital / c.lensScale, 1e-4f) << "the total zoom is kept: " << c.name;
        }
        // With an exact lens the way back to zoom 1 needs no correction and leaves a clean start
        // for the next row.
        ptz.lensScale = 1.0f;
        camera.moveTo(at(0.0f, 0.0f, 1.0f), 1.0f);
        advance(5s);
    }
}

TEST_F(CameraTest, StaysMovingWhileTheDigitalCorrectionRuns)
{
    ptz.lensScale = 0.98f;
    Camera camera('R', log, ptz, CameraOffset{}, traits, listener);
    camera.moveTo(at(0.0f, 0.0f, 4.0f), 1.0f);
    while (ptz.commands.size() < 2) {
        advance(10ms);
        // Arrival must not show between the lens stopping and the correction going out. The
        // assertion also ends the loop should the camera stop without ever sending a second
        // command.
        ASSERT_TRUE(camera.isMoving());
    }
    EXPECT_TRUE(camera.isMoving());
    advance(1s);
    EXPECT_FALSE(camera.isMoving());
}

TEST_F(CameraTest, ArrivalOffTargetIsLoggedAndStillCompletes)
{
    // The device stops 1.5 degrees beyond the pan it was told, here at 11.5 instead of 10. The
    // move must still complete, or the camera would count as moving for ever and refuse further
    // moves.
    ptz.panError = 1.5f;
    Camera camera('R', log, ptz, CameraOffset{}, traits, listener);
    settle(camera, at(10.0f, 0.0f, 1.0f), 2.0f);
    EXPECT_TRUE(
        testing::hasLine(log, "I:Warning: Camera R did not reach azimuth position. Set: 10.000000 Actual: 11.500000"));
    EXPECT_EQ(testing::countPrefix(log, "I:Warning: Camera R did not reach elevation"), 0u);
}

TEST_F(CameraTest, OffsetIsRemovedFromCommandsAndAddedToReports)
{
    CameraOffset offset{};
    offset.azimuth = 2.0f;
    offset.elevation = -1.0f;
    Camera camera('R', log, ptz, offset, traits, listener);
    settle(camera, at(10.0f, 3.0f, 1.0f), 2.0f);
    // The device gets the wanted angle minus the offset: 10 - 2 = 8 and 3 - (-1) = 4. Reports have
    // the offset added again, which returns 10.
    EXPECT_FLOAT_EQ(ptz.commands.back().azimuth, 8.0f);
    EXPECT_FLOAT_EQ(ptz.commands.back().elevation, 4.0f);
    EXPECT_NEAR(camera.actualFraming().getAzimuth(), 10.0f, 1e-4f);

    CameraOffset changed{};
    changed.azimuth = 3.0f;
    camera.setCameraOffsets(changed);
    // The device has not moved: its 8 and 4 are now read with offsets of 3 and 0, giving 11 and 4.
    EXPECT_NEAR(camera.actualFraming().getAzimuth(), 11.0f, 1e-4f) << "re-based on the new offset";
    EXPECT_NEAR(camera.actualFraming().getElevation(), 4.0f, 1e-4f);

    camera.moveTo(at(0.0f, 0.0f, 1.0f), 2.0f);
    CameraOffset ignored{};
    ignored.azimuth = 9.0f;
    camera.setCameraOffsets(ignored);
    EXPECT_EQ(camera.offset().azimuth, 3.0f) << "not while moving";
    // The camera must be at rest here, or the next offset would be refused for the movement and
    // not for its value.
    advance(5s);
    camera.setCameraOffsets(CameraOffset{std::numeric_limits<float>::quiet_NaN()});
    EXPECT_EQ(camera.offset().azimuth, 3.0f) << "an offset that is not a number is refused";
}

TEST_F(CameraTest, PanAndTiltStayInsideTheCameraRange)
{
    Camera camera('R', log, ptz, CameraOffset{}, traits, listener);
    CameraPosition p(120.0f, -30.0f, 1.0f);
    // Limits the position in place. Both angles lie outside the range of this camera and end on
    // its edge.
    camera.validatePanTilt(p);
    EXPECT_EQ(p.getAzimuth(), 90.0f);
    EXPECT_FLOAT_EQ(p.getElevation(), -17.85f);
    CameraPosition z(0.0f, 0.0f, 12.0f, 0.5f);
    camera.validateZoomFactor(z);
    // Each factor has its own limit: the optical one comes down from 12 to 9.9, and the digital
    // one goes up from 0.5 to 1, below which it cannot go.
    EXPECT_FLOAT_EQ(z.getOpticalZoomFactor(), 9.9f);
    EXPECT_FLOAT_EQ(z.getDigitalZoomFactor(), 1.0f);
}

TEST_F(CameraTest, FinalPositionEndsAllLaterMoves)
{
    Camera camera('R', log, ptz, CameraOffset{}, traits, listener);
    camera.moveTo(at(30.0f, 0.0f, 1.0f), 2.0f);
    // Unlike moveTo, this is allowed during a move and replaces the target.
    camera.moveToFinal(at(-30.0f, 0.0f, 1.0f));
    EXPECT_EQ(ptz.commands.size(), 2u) << "the final move goes while moving";
    // After the final move moveTo does nothing: it neither throws while the camera is moving nor
    // sends a command once it has arrived.
    EXPECT_NO_THROW(camera.moveTo(at(0.0f, 0.0f, 1.0f), 2.0f));
    advance(5s);
    camera.moveTo(at(0.0f, 0.0f, 1.0f), 2.0f);
    EXPECT_EQ(ptz.commands.size(), 2u);
    EXPECT_NEAR(camera.actualFraming().getAzimuth(), -30.0f, 1e-4f);
}

TEST_F(CameraTest, WhatTheCameraSeesWhileMovingIsIgnored)
{
    Camera camera('R', log, ptz, CameraOffset{}, traits, listener);
    ObjectDetection const faces[] = {ObjectDetection(PixelPosition(960, 540), 80, 1, 1),
                                     ObjectDetection(PixelPosition(400, 500), 60, 1, 2)};
    std::vector<bool> const cells(static_cast<std::size_t>(traits.motionCols() * traits.motionRows()), true);

    camera.moveTo(at(10.0f, 0.0f, 1.0f), 2.0f);
    // Both reports arrive during a move, when the view they belong to is not settled, and are
    // dropped. The gain report is still passed on.
    ptz.handler()->on_incoming_face_detections(faces, 2);
    ptz.handler()->on_incoming_motion_report(cells);
    EXPECT_TRUE(listener.faceBatches.empty());
    EXPECT_TRUE(listener.motionReports.empty());
    EXPECT_EQ(listener.gainReports.size(), 1u) << "the gain report comes anyway";

    advance(5s);
    ptz.handler()->on_incoming_face_detections(faces, 2);
    ASSERT_EQ(listener.faceBatches.size(), 1u);
    ASSERT_EQ(listener.faceBatches[0].size(), 2u);
    EXPECT_EQ(listener.faceBatches[0][0].getCameraId(), 'R');
    // Projects the reported room direction back through the actual framing, which must land on the
    // original pixel give or take rounding.
    PixelPosition const back = listener.faceBatches[0][0].getPosition().toPixelPosition(camera.actualFraming());
    EXPECT_NEAR(back.x, 960, 2) << "placed in the room where the camera saw it";
    EXPECT_NEAR(back.y, 540, 2);
    EXPECT_EQ(testing::countPrefix(log, "X:FaceDetectionRaw(cam='R', "), 2u);
    // A null list counts as no faces whatever the number says, and the empty batch still reaches
    // the listener.
    ptz.handler()->on_incoming_face_detections(nullptr, 3);
    EXPECT_TRUE(listener.faceBatches.back().empty());

    ptz.handler()->on_incoming_motion_report(cells);
    EXPECT_EQ(listener.motionReports, std::vector<std::size_t>{cells.size()});
    // The grid has 420 cells. One fewer no longer fits its rows and columns, so the report is
    // logged and dropped.
    ptz.handler()->on_incoming_motion_report(std::vector<bool>(cells.size() - 1, true));
    EXPECT_EQ(listener.motionReports.size(), 1u) << "a grid of the wrong size is dropped";
    EXPECT_EQ(testing::countPrefix(log, "E:Camera R: dropped a motion report of 419 cells"), 1u);
    ptz.handler()->on_invalid_gain_report();
    EXPECT_EQ(listener.gainReports.back(), std::make_pair('R', true));
}

TEST_F(CameraTest, FocusDistanceMustBeAFinitePositiveNumber)
{
    Camera camera('R', log, ptz, CameraOffset{}, traits, listener);
    camera.setFocusDistance(4.0f);
    // The device is given the reciprocal of the distance, 1/4 = 0.25, which is why zero has to be
    // refused.
    EXPECT_EQ(ptz.focus, std::vector<float>{0.25f});
    for (float bad : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        camera.setFocusDistance(bad);
    EXPECT_EQ(ptz.focus.size(), 1u);
    // A refused distance is neither sent nor stored: the last good one stays.
    EXPECT_EQ(camera.getFocusDistance(), 4.0f);
}

TEST_F(CameraTest, WidescopeChangesOnlyForAClearlyDifferentFraming)
{
    Camera camera('R', log, ptz, CameraOffset{}, traits, listener);
    Framing const wide = camera.widescopeFraming();
    Framing near = wide;
    // A shift of 0.4 degrees and 4% more zoom together are still too small to count, and the
    // stored framing stays as it was. A shift of 0.6 degrees alone, below, is enough.
    near.move(0.4f, -0.4f);
    near.zoomTo(wide.getZoomFactor() * 1.04f);
    EXPECT_FALSE(camera.updateWidescopePosition(near));
    EXPECT_TRUE(camera.widescopeFraming().isEqual(wide));

    Framing moved = wide;
    moved.move(0.6f, 0.0f);
    EXPECT_TRUE(camera.updateWidescopePosition(moved));
    EXPECT_TRUE(camera.widescopeFraming().isEqual(moved));
    EXPECT_EQ(testing::countPrefix(log, "X:WidescopeCrop(az=0.60, el=0.00, si="), 1u);
}

TEST_F(CameraTest, WhiteboardPresetComesBackInTheDirectorsFrame)
{
    CameraOffset offset{};
    offset.azimuth = 1.0f;
    Camera camera('R', log, ptz, offset, traits, listener);
    EXPECT_FALSE(camera.whiteBoardPresetIsSet());
    // The device reports the preset in its own angles. The camera adds its offset, 5 + 1 = 6,
    // before handing it to the listener.
    ptz.handler()->on_converted_preset_position(CameraPosition(5.0f, 2.0f, 2.0f), 3.0f);
    ASSERT_EQ(listener.presets.size(), 1u);
    EXPECT_FLOAT_EQ(listener.presets[0].getDistance(), 3.0f);
    camera.setWhiteBoardPreset(listener.presets[0]);
    EXPECT_TRUE(camera.whiteBoardPresetIsSet());
    EXPECT_NEAR(camera.whiteboardPreset().getAzimuth(), 6.0f, 1e-4f);
}

TEST_F(CameraTest, DebugOutputGoesThroughTheConnector)
{
    Camera camera('L', log, ptz, CameraOffset{}, vessaConfig().getCameraById('L'), listener);
    camera.printDistanceAndActiveCamera(2.5f, false);
    camera.printDistanceAndActiveCamera(3.0f, true);
    EXPECT_EQ(ptz.texts, (std::vector<std::string>{"Camera: L, distance: 2.50, face detections: L",
                                                   "Camera: L, distance: 3.00, face detections: L & R"}));

    ObjectDetectionGlobal const ahead(0.0f, 0.0f, 3.0f, 1, 0, 'L');
    PixelPosition expected;
    camera.calculateExpectedFacePositionInImage(ahead.getPosition(), expected);
    camera.printSquare(ahead, 1, true);
    ASSERT_EQ(ptz.squares.size(), 1u);
    // The square's first two numbers are the pixel position the camera itself expects for the
    // face.
    EXPECT_EQ(ptz.squares[0][0], expected.x);
    EXPECT_EQ(ptz.squares[0][1], expected.y);

    // A face whose centre is in the picture but whose square reaches past
    // the right edge.
    float azimuth = 0.0f;
    PixelPosition p;
    do {
        // A smaller azimuth moves the face to the right in the picture. The step has to be fine
        // enough not to jump over the last five columns, 1915 to 1919.
        azimuth -= 0.05f;
        camera.calculateExpectedFacePositionInImage(StandardCoordinate(azimuth, 0.0f, ahead.getPosition().distance()),
                                                    p);
    } while (p.x < 1915);
    // Makes sure the centre is still inside the picture, so that the square is left out because of
    // its edge and not its centre.
    ASSERT_LT(p.x, 1920);
    camera.printSquare(ObjectDetectionGlobal(azimuth, 0.0f, 3.0f, 1, 0, 'L'), 1, true);
    EXPECT_EQ(ptz.squares.size(), 1u);
}

} // namespace
} // namespace director::detail
