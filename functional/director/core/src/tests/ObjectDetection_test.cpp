#include "director/ObjectDetection.h"

#include <chrono>

#include <gtest/gtest.h>

#include "TestCameras.h"
#include "director/CameraTraits.h"
#include "director/Framing.h"
#include "director/ObjectDetectionGlobal.h"
#include "director/Participant.h"
#include "director/Trigonometry.h"
#include "eventlog/eventlog.h"

namespace director {
namespace {

using fixtures::pinhole;
using fixtures::wide;

using detail::Participant;

TEST(ObjectDetection, SquareAroundTheCentre)
{
    EXPECT_EQ(ObjectDetection(PixelPosition(100, 60), 40, 0, 0).getRectangle(), Rectangle(80, 40, 40, 40));
    EXPECT_EQ(ObjectDetection(PixelPosition(100, 60), 41, 0, 0).getRectangle(), Rectangle(80, 40, 41, 41));
    // A face cut by the image's edge keeps its true extent.
    Rectangle const cut = ObjectDetection(PixelPosition(10, 5), 40, 0, 0).getRectangle();
    EXPECT_EQ(cut.getHorizontal(), Interval(-10, 40));
    EXPECT_EQ(cut.getVertical(), Interval(-15, 40));
}

TEST(ObjectDetection, GlobalDetectionsCompareByDirectionAndSize)
{
    ObjectDetectionGlobal const a(10, 2, 3, 600, 0, 'W');
    ObjectDetectionGlobal const b(StandardCoordinate(10, 2, 7), 3, ObjectDetection(PixelPosition(5, 5), 30, 0, 0), 'R');
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == ObjectDetectionGlobal(10, 2, 3.5f, 600, 0, 'W'));
    EXPECT_TRUE(a != ObjectDetectionGlobal(10.5f, 2, 3, 600, 0, 'W'));
    EXPECT_FLOAT_EQ(a.leftEdge(), 11.5f);
    EXPECT_FLOAT_EQ(a.rightEdge(), 8.5f);
    EXPECT_FLOAT_EQ(a.topEdge(), 3.5f);
    EXPECT_FLOAT_EQ(a.bottomEdge(), 0.5f);
    // The distance of a face that wide.
    EXPECT_FLOAT_EQ(a.getPosition().distance(), detail::calcFaceDistanceFromAngularWidth(3));
    EXPECT_EQ(a.getDetection().getPosition(), PixelPosition(-1, -1));
    EXPECT_EQ(a.getDetection().getScore(), 600u);

    ObjectDetectionGlobal const none;
    EXPECT_EQ(none.getAngularSize(), 2.0f);
    EXPECT_EQ(none.getCameraId(), -1);
    EXPECT_FLOAT_EQ(none.getPosition().distance(), detail::calcFaceDistanceFromAngularWidth(2));
}

// A face 0.12 m wide at a known place in the room, as a detector on the
// framing's camera reports it, is placed back at that place.
TEST(ObjectDetection, FaceIsPlacedWhereItIs)
{
    struct Case {
        CameraTraits const* camera;
        StandardCoordinate face;
    };
    for (Case const& c :
         {Case{&pinhole(), {10, 5, 2}}, Case{&pinhole(), {-15, -4, 3.5f}}, Case{&wide(), {20, -8, 2.5f}}}) {
        Framing const f = Framing::fullOverview(*c.camera);
        PixelPosition const pixel = c.face.toPixelPosition(f);
        int const faceWidth =
            detail::angularWidthToPixelWidth(f, c.face, detail::calcFaceAngularWidth(c.face.distance()));
        // The fixed cameras' detectors draw their square a seventh wider.
        unsigned const width = static_cast<unsigned>(faceWidth * 7 / 6);
        ObjectDetection const d(ObjectDetection::Face, 4, pixel, width, 700, 0);
        ObjectDetectionGlobal const g = d.toObjectDetectionGlobal(f);
        SCOPED_TRACE(c.camera->cameraId());
        EXPECT_NEAR(g.getPosition().azimuth(), c.face.azimuth(), 0.1f);
        EXPECT_NEAR(g.getPosition().elevation(), c.face.elevation(), 0.1f);
        EXPECT_NEAR(g.getPosition().distance(), c.face.distance(), 0.03f * c.face.distance());
        EXPECT_FLOAT_EQ(g.getAngularSize(), detail::calcFaceAngularWidth(g.getPosition().distance()));
        EXPECT_EQ(g.getCameraId(), c.camera->cameraId());
        EXPECT_EQ(g.getDetection().getId(), 4);
    }
}

TEST(ObjectDetection, BodyIsPlacedAsIfItsUpperHalfWereAFace)
{
    Framing const f = Framing::fullOverview(pinhole());
    PixelPosition const pixel(1200, 400);
    ObjectDetection const body(ObjectDetection::Body, 9, pixel, 121, 300, 7);
    ObjectDetectionGlobal const placed = body.toObjectDetectionGlobal(f);
    ObjectDetectionGlobal const face =
        ObjectDetection(ObjectDetection::Face, 9, pixel, 60, 0, 0).toObjectDetectionGlobal(f);
    EXPECT_EQ(placed.getPosition(), face.getPosition());
    EXPECT_FLOAT_EQ(placed.getAngularSize(), 2 * face.getAngularSize());
    EXPECT_EQ(placed.getDetection().getType(), ObjectDetection::Body);
    EXPECT_EQ(placed.getDetection().getWidth(), 121u);
    EXPECT_EQ(placed.getDetection().getSecondValue(), 7u);
}

TEST(ObjectDetectionDeathTest, OnlyFacesAndBodies)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    ObjectDetection const odd(static_cast<ObjectDetection::Type>(2), 1, PixelPosition(5, 5), 10, 0, 0);
    EXPECT_DEATH(odd.toObjectDetectionGlobal(Framing::fullOverview(pinhole())), "false");
}

TEST(Participant, InvalidParticipant)
{
    Participant const& invalid = Participant::INVALID();
    EXPECT_EQ(&invalid, &Participant::INVALID());
    EXPECT_FALSE(invalid.isValid());
    EXPECT_FALSE(invalid.isSpeaking());
    EXPECT_FALSE(invalid.getFacePosition().valid());
    // A position without a measured quality is not enough.
    EXPECT_FALSE(Participant(StandardCoordinate(0, 0, 2), std::chrono::milliseconds(10),
                             std::numeric_limits<float>::quiet_NaN(), 1)
                     .isValid());
}

ObjectDetectionGlobal face(float azimuth, float elevation, unsigned score, char camera)
{
    return {StandardCoordinate(azimuth, elevation, 2), 3, ObjectDetection(PixelPosition(0, 0), 40, score, 0), camera};
}

TEST(Participant, NearestQualifyingFace)
{
    Participant p(StandardCoordinate(10, 0, 3), std::chrono::milliseconds(800), 0.7f, 5);
    EXPECT_TRUE(p.isValid());
    EXPECT_TRUE(p.isSpeaking());
    EXPECT_EQ(p.getId(), 5);
    EXPECT_EQ(p.getAudioDuration(), std::chrono::milliseconds(800));

    p.setFaceDetections(
        {face(0, 0, 2, 'W'), face(11, 0, 3, 'W'), face(15, 0, 1, 'R'), face(6, 0, 0, 'W'), face(14, 0, 2, 'W')});
    // Scores of 3 and more do not count.
    EXPECT_EQ(p.getFacePosition().azimuth(), 6.0f);
    EXPECT_EQ(p.getFacePosition('R', 2).azimuth(), 15.0f);
    EXPECT_EQ(p.getFacePosition('*', 3).azimuth(), 11.0f);
    EXPECT_FALSE(p.getFacePosition('C', 2).valid());

    // Equally near: the earlier detection wins.
    EXPECT_EQ(p.getFacePosition('W', 2).azimuth(), 6.0f);

    // Distances are measured from a reflection's real source.
    p.setReflectionSource(StandardCoordinate(-2, 0, 3));
    EXPECT_TRUE(p.isReflection());
    EXPECT_EQ(p.getPosition(), StandardCoordinate(-2, 0, 3));
    EXPECT_EQ(p.getFacePosition().azimuth(), 0.0f);
}

} // namespace
} // namespace director
