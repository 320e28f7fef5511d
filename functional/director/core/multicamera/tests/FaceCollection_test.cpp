#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "MultiCameraTestSupport.h"
#include "director/FaceCollection.h"
#include "director/ProductProfiles.h"
#include "director/Trigonometry.h"

namespace director::detail {
namespace {

using namespace std::chrono_literals;

ObjectDetectionGlobal face(float azimuth, float elevation, float size = 3.0f, unsigned score = 1, unsigned second = 10,
                           char camera = 'L')
{
    return ObjectDetectionGlobal(azimuth, elevation, size, score, second, camera);
}

ObjectDetectionGlobal faceAt(float distance)
{
    ObjectDetection const d(PixelPosition(900, 500), 80, 1, 10);
    return ObjectDetectionGlobal(StandardCoordinate(0.0f, 0.0f, distance), calcFaceAngularWidth(distance), d, 'L');
}

Participant heardAt(float azimuth, float elevation, float distance)
{
    return Participant(StandardCoordinate(azimuth, elevation, distance), 2000ms, 0.5f, 1);
}

struct FaceCollectionTest : ::testing::Test, testing::VirtualTime {
    CameraTraits const& camera = vessaConfig().getPrimaryCamera();
    testing::RecordingLogger log;
    FaceCollection faces{camera, log, scheduler};
    Participant const nobody;

    // Three sightings close together make a face believed.
    void believe(float azimuth, float elevation, float size = 3.0f)
    {
        faces.addFaceDetectionGlobal(face(azimuth, elevation, size, 1, 10), nobody);
        faces.addFaceDetectionGlobal(face(azimuth + 0.2f, elevation, size, 1, 11), nobody);
        ASSERT_TRUE(faces.addFaceDetectionGlobal(face(azimuth + 0.4f, elevation, size, 1, 12), nobody));
    }
};

TEST_F(FaceCollectionTest, FacesOutsideOneToFourteenMetresAreRefused)
{
    struct Case {
        float distance;
        bool refused;
    };
    for (Case const c : {Case{0.99f, true}, Case{1.0f, false}, Case{14.0f, false}, Case{14.01f, true}}) {
        log.lines.clear();
        bool const added = faces.addFaceDetectionGlobal(faceAt(c.distance), heardAt(0.0f, 0.0f, c.distance));
        EXPECT_EQ(added, !c.refused) << c.distance;
        EXPECT_EQ(testing::countPrefix(log, "X:FaceCollection: Face discarded due to distance"), c.refused ? 1u : 0u)
            << c.distance;
    }
}

TEST_F(FaceCollectionTest, FaceAtTheSpeakerIsBelievedAtOnceOthersNeedThreeSightings)
{
    EXPECT_TRUE(faces.addFaceDetectionGlobal(face(10.0f, 0.0f, 2.7f, 9), heardAt(10.5f, 0.5f, 2.5f)));
    EXPECT_EQ(faces.faces().size(), 1u);
    EXPECT_TRUE(testing::hasLine(log, "X:FaceCollectionNew(az=10.00, el=0.00, si=2.70)"));

    EXPECT_FALSE(faces.addFaceDetectionGlobal(face(-20.0f, 0.0f, 3.0f, 3), nobody)) << "doubtful and alone";
    EXPECT_FALSE(faces.addFaceDetectionGlobal(face(-20.0f, 0.0f, 3.0f, 1, 10), nobody));
    EXPECT_FALSE(faces.addFaceDetectionGlobal(face(-20.05f, 0.0f, 3.0f, 1, 11), nobody))
        << "almost the same place is not a second sighting";
    EXPECT_EQ(faces.bufferedCandidates(), 1u);
    EXPECT_FALSE(faces.addFaceDetectionGlobal(face(-19.7f, 0.0f, 3.0f, 1, 12), nobody));
    EXPECT_TRUE(faces.addFaceDetectionGlobal(face(-20.3f, 0.2f, 3.0f, 1, 13), nobody));
    EXPECT_EQ(faces.bufferedCandidates(), 0u) << "the sightings that made it are used up";
    EXPECT_EQ(faces.faces().size(), 2u);

    EXPECT_TRUE(faces.addFaceDetectionGlobal(face(-20.2f, 0.2f, 3.0f, 1, 20), nobody)) << "near a known face";
    EXPECT_EQ(faces.faces().size(), 2u) << "confirmed, not added";
}

TEST_F(FaceCollectionTest, StaleSightingsAndASecondValueOfZeroClearTheBuffer)
{
    faces.addFaceDetectionGlobal(face(-20.0f, 0.0f, 3.0f, 1, 10), nobody);
    faces.addFaceDetectionGlobal(face(-19.7f, 0.0f, 3.0f, 1, 12), nobody);
    EXPECT_EQ(faces.bufferedCandidates(), 2u);
    // Numbered far from the buffered ones: they are stale.
    EXPECT_FALSE(faces.addFaceDetectionGlobal(face(-20.3f, 0.0f, 3.0f, 1, 30), nobody));
    EXPECT_EQ(faces.bufferedCandidates(), 1u);
    faces.addFaceDetectionGlobal(face(15.0f, 0.0f, 3.0f, 1, 31), nobody);
    EXPECT_EQ(faces.bufferedCandidates(), 2u);
    faces.addFaceDetectionGlobal(face(5.0f, 0.0f, 3.0f, 1, 0), nobody);
    EXPECT_EQ(faces.bufferedCandidates(), 1u);
}

TEST_F(FaceCollectionTest, CandidateBufferIsBounded)
{
    for (int i = 0; i < 500; ++i)
        faces.addFaceDetectionGlobal(
            face(-38.0f + 1.1f * static_cast<float>(i % 70), -10.0f + 1.1f * static_cast<float>(i / 70), 3.0f, 1, 10),
            nobody);
    EXPECT_LE(faces.bufferedCandidates(), FaceCollection::maxBufferedCandidates);
    EXPECT_GT(faces.bufferedCandidates(), 0u);
}

TEST_F(FaceCollectionTest, DoubtfulDetectionsPassInTheOrderOfTheSeed)
{
    believe(0.0f, 0.0f);
    unsigned seed = 0;
    for (int i = 0; i < 20; ++i) {
        bool const expected = rand_r(&seed) % 100 >= 50;
        EXPECT_EQ(faces.addFaceDetectionGlobal(face(0.1f, 0.1f, 3.0f, 2), nobody), expected) << i;
    }
}

TEST_F(FaceCollectionTest, FaceFurtherOutThanTheEdgeIsAddedAndBecomesTheEdge)
{
    believe(0.0f, 0.0f);
    EXPECT_TRUE(faces.addFaceDetectionGlobal(face(1.0f, 0.0f), nobody));
    ASSERT_EQ(faces.faces().size(), 2u);
    EdgeFaces const edges = faces.getEdgeFaces();
    EXPECT_EQ(edges.left, face(1.0f, 0.0f));
    EXPECT_EQ(edges.right, face(0.4f, 0.0f)) << "the third sighting is the one kept";
    EXPECT_FLOAT_EQ(edges.azimuthSpread(), 0.6f);
    EXPECT_FALSE(edges.isEmpty());

    BoundingBox const box = faces.getBoundingBox();
    EXPECT_FLOAT_EQ(box.maxAzimuth(), 2.5f);
    EXPECT_FLOAT_EQ(box.minAzimuth(), -1.1f);
    EXPECT_FLOAT_EQ(box.maxElevation(), 1.5f);
}

TEST_F(FaceCollectionTest, EmptyCollectionHasNoEdgesAndTheEmptyBox)
{
    EXPECT_TRUE(faces.getEdgeFaces().isEmpty());
    EXPECT_EQ(faces.getBoundingBox(), EMPTY_BOX);
    EXPECT_FLOAT_EQ(faces.findAverageFaceWidthInCollection(), 2.0f);
}

TEST_F(FaceCollectionTest, WidescopeExistsOnlyThirtySecondsAfterTheFirstFace)
{
    advance(1min);
    EXPECT_FALSE(faces.widescopeExists());
    believe(0.0f, 0.0f);
    advance(30s);
    EXPECT_FALSE(faces.widescopeExists());
    advance(1ms);
    EXPECT_TRUE(faces.widescopeExists());
}

TEST_F(FaceCollectionTest, StaleFaceStaysWhileOnlyTheComparisonViewWouldShowIt)
{
    Framing const overview = Framing::fullOverview(camera);
    Framing const elsewhere(CameraPosition(60.0f, 0.0f, 4.0f), camera, NoType);
    believe(0.0f, 0.0f);
    believe(-20.0f, 0.0f);
    believe(20.0f, 0.0f);
    ASSERT_EQ(faces.faces().size(), 3u);

    advance(45s);
    faces.removeOldFaces(overview, overview);
    EXPECT_EQ(faces.faces().size(), 3u) << "not stale before the keep time has passed";
    advance(1ms);
    faces.removeOldFaces(elsewhere, overview);
    EXPECT_EQ(faces.faces().size(), 3u) << "the current view would not show them";
    EXPECT_TRUE(
        testing::hasLine(log, "X:FaceCollection: Cleaned collection. Removed 0 elements. Contains now 3 elements.)"));

    // The current view shows the left face only.
    Framing const left(CameraPosition(20.0f, 0.0f, 4.0f), camera, NoType);
    faces.removeOldFaces(left, overview);
    ASSERT_EQ(faces.faces().size(), 2u);
    EXPECT_EQ(testing::countPrefix(log, "X:FaceCollectionRemove(az=20.40"), 1u);
    EXPECT_FLOAT_EQ(faces.getEdgeFaces().left.getPosition().azimuth(), 0.4f) << "edges found again";
    EXPECT_FLOAT_EQ(faces.findAverageFaceWidthInCollection(), 3.0f);

    faces.keepFacesLongTime();
    faces.removeOldFaces(overview, overview);
    EXPECT_EQ(faces.faces().size(), 2u);
    advance(90s);
    faces.removeOldFaces(overview, elsewhere);
    EXPECT_TRUE(faces.isEmpty());
}

TEST_F(FaceCollectionTest, MotionUnderAFaceConfirmsIt)
{
    Framing const overview = Framing::fullOverview(camera);
    believe(0.0f, 0.0f);
    std::vector<bool> cells(static_cast<std::size_t>(camera.motionCols() * camera.motionRows()), false);
    PixelPosition const p = faces.faces().front().face.getPosition().toPixelPosition(overview);
    MotionBlock const block = p.toMotionBlock(camera);
    cells[static_cast<std::size_t>(block.column + block.row * camera.motionCols())] = true;

    advance(40s);
    faces.useMotionDetectionReport(cells, overview);
    advance(10s);
    faces.removeOldFaces(overview, overview);
    EXPECT_EQ(faces.faces().size(), 1u) << "seen moving 10 s ago";

    faces.reportRefreshedFaces();
    EXPECT_EQ(testing::countPrefix(log, "X:FaceDetectionRefresh(cam=0, az=0.40, el=0.00, si=3.00)"), 1u);
    faces.reportRefreshedFaces();
    EXPECT_EQ(testing::countPrefix(log, "X:FaceDetectionRefresh("), 1u);
}

TEST_F(FaceCollectionTest, QuestionsAboutPositions)
{
    believe(10.0f, 0.0f, 2.7f);
    EXPECT_TRUE(faces.isCloseToFaceInCollection(StandardCoordinate(11.0f, 1.0f, 2.5f)));
    EXPECT_FALSE(faces.isCloseToFaceInCollection(StandardCoordinate(13.0f, 0.0f, 2.5f)));
    EXPECT_FALSE(faces.isCloseToFaceInCollection(StandardCoordinate(10.4f, 0.0f, 12.0f))) << "far smaller face";

    // A face 10 degrees further out shares a close-up of a speaker at 3 m.
    EXPECT_FALSE(faces.noFaceCloseButFurtherOut(StandardCoordinate(3.0f, 0.0f, 3.0f)));
    EXPECT_TRUE(faces.noFaceCloseButFurtherOut(StandardCoordinate(10.0f, 0.0f, 2.5f))) << "the face itself";
    EXPECT_TRUE(faces.noFaceCloseButFurtherOut(StandardCoordinate(-30.0f, 0.0f, 3.0f)));

    std::deque<ObjectDetectionGlobal> out{face(0.0f, 0.0f)};
    faces.getFacesAtSimilarAzimuth(ObjectDetectionGlobal(10.0f, -8.0f, 2.5f, 0, 0, 'L'), out);
    EXPECT_EQ(out.size(), 1u);
    faces.getFacesAtSimilarAzimuth(ObjectDetectionGlobal(11.5f, 0.0f, 2.5f, 0, 0, 'L'), out);
    EXPECT_TRUE(out.empty());
}

} // namespace
} // namespace director::detail
