/*
 * Checks how a calibrator learns the angle between where a speaker is heard and where a camera
 * sees the face. A test sets the speaker first and then hands over faces in batches of an
 * announced size; when a batch is complete, the face nearest the speaker either moves the learnt
 * offset or is counted as a refusal. The offset, the sample count and the refusal counters are all
 * read back through getOffsets, and the same structure can seed a new calibrator with earlier
 * counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "MultiCameraTestSupport.h"
#include "director/AutoCalibrator.h"

namespace director::detail {
namespace {

using namespace std::chrono_literals;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The defaults pass the calibrator's checks on listening time and quality, so a test that
// overrides one of them fails for that reason alone.
Participant speaker(float azimuth, float elevation, std::chrono::milliseconds heard = 3000ms, float quality = 0.5f)
{
    return Participant(StandardCoordinate(azimuth, elevation, 2.5f), heard, quality, 1);
}

// A score of 1 is good enough to calibrate with; 3 is already refused.
ObjectDetectionGlobal face(float azimuth, float elevation, unsigned score = 1, char camera = 'R')
{
    return ObjectDetectionGlobal(azimuth, elevation, 2.7f, score, 0, camera);
}

struct AutoCalibratorTest : ::testing::Test {
    testing::RecordingLogger log;
    // Zero offset and zero counts: serves both as a fresh start and as the offset in force when a
    // face was seen.
    CameraOffset const none{};

    // One batch of one face, seen with no offset in force.
    void offer(AutoCalibrator& calibrator, ObjectDetectionGlobal const& f) { calibrator.setNewFace(f, 1, none); }
};

TEST_F(AutoCalibratorTest, RecoversAnInjectedOffsetPerCameraDespiteOutliersAndNonFiniteSamples)
{
    struct Camera {
        char id;
        float azimuthOffset;
        float elevationOffset;
    };
    Camera const cameras[] = {{'R', 1.0f, -0.8f}, {'L', -0.6f, 1.2f}};
    // The fixed seed repeats the same sequence on each run, so the tolerances below do not fail by
    // chance.
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.2f);
    std::uniform_real_distribution<float> where(-30.0f, 30.0f);

    for (Camera const& c : cameras) {
        AutoCalibrator calibrator(log, c.id, none);
        for (int i = 0; i < 400; ++i) {
            float const az = where(random);
            // Heights are kept to a third of the sideways range, -10 to 10 degrees.
            float const el = where(random) / 3.0f;
            calibrator.setSpeaker(speaker(az, el));
            if (i % 10 == 3) {
                // A face across the room: too far from the speaker to be theirs.
                offer(calibrator, face(az + 15.0f, el, 1, c.id));
            } else if (i % 10 == 7) {
                offer(calibrator, face(nan, el, 1, c.id));
            } else {
                // The offset is what must be added to the face to reach the speaker, so the face
                // is placed at the speaker minus the offset. With 1.0 for R, a speaker at 10 is
                // seen near 9.
                offer(calibrator,
                      face(az - c.azimuthOffset + noise(random), el - c.elevationOffset + noise(random), 1, c.id));
            }
        }
        CameraOffset const learnt = calibrator.getOffsets();
        EXPECT_NEAR(learnt.azimuth, c.azimuthOffset, 0.15f) << c.id;
        EXPECT_NEAR(learnt.elevation, c.elevationOffset, 0.15f) << c.id;
        // In every ten rounds one face is far off and one is not a number: 40 + 40 of the 400 are
        // discarded, and 320 are used.
        EXPECT_EQ(learnt.samplesUsed, 320u) << c.id;
        EXPECT_EQ(learnt.discarded, 80u) << "outliers and samples that are not a number";
    }
}

TEST_F(AutoCalibratorTest, NonFiniteSpeakerPositionNeverReachesTheOffset)
{
    AutoCalibrator calibrator(log, 'R', none);
    // An infinite azimuth makes the error infinite too. One such sample in the running mean would
    // spoil the offset for good, so it must be discarded first.
    calibrator.setSpeaker(
        Participant(StandardCoordinate(std::numeric_limits<float>::infinity(), 0.0f, 2.0f), 3000ms, 0.5f, 1));
    offer(calibrator, face(1.0f, 0.0f));
    EXPECT_TRUE(std::isfinite(calibrator.getOffsets().azimuth));
    EXPECT_EQ(calibrator.getOffsets().samplesUsed, 0u);
    EXPECT_EQ(calibrator.getOffsets().discarded, 1u);
}

TEST_F(AutoCalibratorTest, RefusesUnreliableSpeakersAndFacesByCounter)
{
    struct Case {
        char const* name;
        Participant speaker;
        ObjectDetectionGlobal face;
        // Pointer to the counter that this row must raise; the others have to stay at zero.
        unsigned CameraOffset::*counter;
    };
    Case const cases[] = {
        {"heard 1999 ms", speaker(0.0f, 0.0f, 1999ms), face(0.0f, 0.0f), &CameraOffset::audioTime},
        {"quality 0.14", speaker(0.0f, 0.0f, 2000ms, 0.14f), face(0.0f, 0.0f), &CameraOffset::audioQuality},
        {"face score 3", speaker(0.0f, 0.0f), face(0.0f, 0.0f, 3), &CameraOffset::faceQuality},
        {"2.5 degrees off", speaker(0.0f, 0.0f), face(-2.5f, 0.0f), &CameraOffset::distance},
        {"4.5 degrees high", speaker(0.0f, 0.0f), face(0.0f, 4.5f), &CameraOffset::distance},
    };
    for (Case const& c : cases) {
        AutoCalibrator calibrator(log, 'R', none);
        calibrator.setSpeaker(c.speaker);
        offer(calibrator, c.face);
        CameraOffset const o = calibrator.getOffsets();
        EXPECT_EQ(o.*c.counter, 1u) << c.name;
        EXPECT_EQ(o.samplesUsed, 0u) << c.name;
        EXPECT_EQ(o.azimuth, 0.0f) << c.name;
        // A refused sample is counted under one reason, so the four counters add up to 1.
        EXPECT_EQ(o.audioTime + o.audioQuality + o.faceQuality + o.distance, 1u) << c.name;
        // Just a face too far from the speaker counts as discarded; the refusals for time, quality
        // or score do not touch that number.
        EXPECT_EQ(o.discarded, c.counter == &CameraOffset::distance ? 1u : 0u) << c.name;
    }
}

TEST_F(AutoCalibratorTest, WeighsEachSampleByHowManyCameBefore)
{
    // The three parts fit a weight of 1/n for the nth sample, held between 5% and 2%. The 21st
    // gives 2/21 + 20/21, about 1.048; the first would weigh 100% but is held to 5%; the 50th
    // gives 0.04 + 0.98 = 1.02.
    CameraOffset start{};
    start.samplesUsed = 20;
    start.azimuth = 1.0f;
    AutoCalibrator calibrator(log, 'R', start);
    calibrator.setSpeaker(speaker(0.0f, 0.0f));
    // The small addition keeps the error just under 2 degrees.
    offer(calibrator, face(-2.0f + 0.0001f, 0.0f));
    EXPECT_NEAR(calibrator.getOffsets().azimuth, 2.0f / 21 + 20.0f / 21, 1e-4f) << "the 21st sample weighs 1/21";

    AutoCalibrator fresh(log, 'L', none);
    fresh.setSpeaker(speaker(0.0f, 0.0f));
    offer(fresh, face(-1.0f, 0.0f, 1, 'L'));
    EXPECT_FLOAT_EQ(fresh.getOffsets().azimuth, 0.05f) << "the first sample moves by 5%";

    start.samplesUsed = 49;
    AutoCalibrator settled(log, 'R', start);
    settled.setSpeaker(speaker(0.0f, 0.0f));
    offer(settled, face(-2.0f + 0.0001f, 0.0f));
    EXPECT_NEAR(settled.getOffsets().azimuth, 0.02f * 2.0f + 0.98f, 1e-4f) << "from the 50th on by 2%";
}

TEST_F(AutoCalibratorTest, PicksTheFaceNearestTheSpeakerAndDropsABatchCutShort)
{
    AutoCalibrator calibrator(log, 'R', none);
    calibrator.setSpeaker(speaker(10.0f, 0.0f));
    calibrator.setNewFace(face(-20.0f, 0.0f), 3, none);
    calibrator.setNewFace(face(9.0f, 0.0f), 3, none);
    // A new batch of two begins before the third face: the two are dropped.
    calibrator.setNewFace(face(30.0f, 0.0f, 5), 2, none);
    // The new batch has one of its two faces, so nothing has been judged yet and no counter has
    // moved.
    EXPECT_EQ(calibrator.getOffsets().faceQuality + calibrator.getOffsets().samplesUsed, 0u);
    calibrator.setNewFace(face(9.5f, 0.0f), 2, none);
    EXPECT_EQ(calibrator.getOffsets().samplesUsed, 1u) << "the face nearest the speaker of the new batch";
    // The error, 10 - 9.5 = 0.5 degrees, comes first and the face second. The poor score of the
    // face at 30 does no harm, since that face is not the nearest.
    EXPECT_TRUE(testing::hasLine(log, "X:AutoCalibratorCandidate:R 0.5000 0.0000 9.5000 0.0000"));
}

TEST_F(AutoCalibratorTest, ComparesFacesAsSeenWithTheOffsetInForce)
{
    AutoCalibrator calibrator(log, 'R', none);
    calibrator.setSpeaker(speaker(0.0f, 0.0f));
    CameraOffset inForce{};
    inForce.azimuth = 3.0f;
    // Seen at 2 with 3 in force: uncorrected at -1, an error of 1 degree.
    calibrator.setNewFace(face(2.0f, 0.0f), 1, inForce);
    // The first sample weighs 5%, so 1 degree gives 0.05. Without taking out the 3 degrees in
    // force, the face at 2 would pull the offset the other way.
    EXPECT_FLOAT_EQ(calibrator.getOffsets().azimuth, 0.05f);
}

TEST_F(AutoCalibratorTest, WarnsOfAHighDiscardRatio)
{
    struct Case {
        unsigned used;
        bool warned;
    };
    // Against 60 discarded, 5 used samples are few enough to warn and 40 are not.
    for (Case const c : {Case{5, true}, Case{40, false}}) {
        log.lines.clear();
        CameraOffset start{};
        start.samplesUsed = c.used;
        start.discarded = 60;
        AutoCalibrator calibrator(log, 'L', start);
        calibrator.setSpeaker(speaker(0.0f, 0.0f));
        calibrator.setNewFace(face(-10.0f, 0.0f, 1, 'L'), 1, none);
        EXPECT_EQ(testing::hasLine(log, "I:WARNING AutoCalibrator: High discard ratio for camera L, calibration "
                                        "unreliable."),
                  c.warned)
            << c.used;
        // The message gives 60, the count before the face at -10 degrees is refused.
        EXPECT_EQ(testing::hasLine(log, "I:WARNING AutoCalibrator: Used 5 faces, discarded 60 faces."), c.warned);
    }
}

TEST_F(AutoCalibratorTest, SummaryComesBeforeTheBatchThatFindsAHundredRefusals)
{
    // The refusals add up to 40 + 30 + 30 = 100, which triggers the summary. Accepted samples are
    // not part of that sum.
    CameraOffset start{};
    start.audioQuality = 40;
    start.faceQuality = 30;
    start.distance = 30;
    start.accepted = 7;
    start.samplesUsed = 12;
    AutoCalibrator calibrator(log, 'R', start);
    EXPECT_EQ(log.lines.front(), "I:AutoCalibrator startup for camera 'R': az = 0.000000, el = 0.000000, n = 12");
    calibrator.setSpeaker(speaker(0.0f, 0.0f, 100ms));
    offer(calibrator, face(0.0f, 0.0f));
    EXPECT_EQ(
        std::vector<std::string>(log.lines.begin() + 1, log.lines.end()),
        (std::vector<std::string>{"X:AutoCalibrator Summary (R)", "X:     -Accepted     7", "X:     -AudioTime    0",
                                  "X:     -AudioQuality 40", "X:     -FaceQuality  30", "X:     -Distance     30"}));
    CameraOffset const o = calibrator.getOffsets();
    EXPECT_EQ(o.audioTime, 1u);
    // The summary starts the refusal and accepted counts afresh, and the refusal that followed it
    // is the sole one left. The number of samples used survives, as it sets the weight of the next
    // sample.
    EXPECT_EQ(o.audioQuality + o.faceQuality + o.distance + o.accepted, 0u);
    EXPECT_EQ(o.samplesUsed, 12u);
}

} // namespace
} // namespace director::detail
