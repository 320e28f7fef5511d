#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "MultiCameraTestSupport.h"
#include "director/DirectorStatistics.h"
#include "director/ProductProfiles.h"
#include "director/ScheduledJobs.h"
#include "director/VessaFramer.h"
#include "director/VessaTracker.h"

namespace director::detail {
namespace {

using namespace std::chrono_literals;

AudioSampleFlags const voice{true, true, true, false, false, false, false};

TEST(DirectorStatisticsTest, PrintsEveryCounterWithItsShare)
{
    DirectorStatistics none;
    std::ostringstream empty;
    none.printStatistics(empty);
    EXPECT_EQ(empty.str(), "----- Director Statistics -----\ntotal: 0 (0%)\nwidescope: 0 (0%)\nlocalOverview: 0 (0%)\n"
                           "closeUp: 0 (0%)\nstickyPreset: 0 (0%)\nmoving: 0 (0%)\nspeakerOffScreen: 0 (0%)\n");

    DirectorStatistics s;
    s.total = 30;
    s.widescope = 10;
    s.moving = 3;
    s.speakerOffScreen = 30;
    std::ostringstream out;
    s.printStatistics(out);
    EXPECT_NE(out.str().find("widescope: 10 (33.3333%)\n"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("moving: 3 (10%)\nspeakerOffScreen: 30 (100%)\n"), std::string::npos) << out.str();
}

TEST(DirectorStatisticsTest, ShareOfALongRunDoesNotOverflow)
{
    // Two months of ticks: count x 100 no longer fits an int.
    DirectorStatistics s;
    s.total = 60'000'000;
    s.widescope = 30'000'000;
    std::ostringstream out;
    s.printStatistic(out, "widescope", s.widescope);
    EXPECT_EQ(out.str(), "widescope: 30000000 (50%)\n");
}

TEST(PerformanceCountersTest, LogsEachNewMaximumAndWarnsAboveTheBudget)
{
    testing::RecordingLogger log;
    PerformanceCounters perf(log);
    perf.record(10ms);
    perf.record(5ms);
    perf.record(30ms);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"D:DirectorPerf(max=10000µs,av=10000µs)",
                                                   "D:DirectorPerf(max=30000µs,av=15000µs)"}));
    perf.record(30ms + 1ns);
    ASSERT_EQ(log.lines.size(), 4u);
    EXPECT_EQ(log.lines[3], "I:DirectorPerf(max=30000µs) exceeds 30000µs");
    EXPECT_EQ(perf.count(), 4u);
}

TEST(ScheduledJobsTest, PendingEventsAreTakenBackWhenTheOwnerGoes)
{
    testing::VirtualTime time;
    int runs = 0;
    {
        ScheduledJobs jobs(time.scheduler);
        jobs.schedule([&runs] { ++runs; }, 100ms);
        jobs.schedule([&runs] { ++runs; }, 300ms);
        time.advance(200ms);
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(jobs.pending(), 1u) << "a run event gives up its token";
    }
    time.advance(1s);
    EXPECT_EQ(runs, 1);
}

struct VessaTrackerTest : ::testing::Test, testing::VirtualTime {
    testing::RecordingLogger log;
    Config const& config = vessaConfig();
    CameraTraits const& right = config.getCameraById('R');
    CameraTraits const& left = config.getCameraById('L');

    // Two samples per director tick, as the speaker-tracking service sends.
    void talk(VessaTracker& tracker, float azimuth, std::chrono::milliseconds howLong)
    {
        for (auto t = 0ms; t < howLong; t += 100ms) {
            for (int i = 0; i < 2; ++i) {
                AudioPositionEstimate heard(azimuth, 0.0f, 3.0f, 0.6f);
                tracker.onAudioSample(heard, voice);
                advance(50ms);
            }
            tracker.tick();
        }
    }

    // A face is believed after three sightings a little apart.
    void sight(VessaTracker& tracker, StandardCoordinate const& face, PixelPosition const& pixel)
    {
        float const size = calcFaceAngularWidth(face.distance());
        for (unsigned i = 0; i < 3; ++i) {
            StandardCoordinate const at(face.azimuth() + 0.2f * static_cast<float>(i), face.elevation(),
                                        face.distance());
            tracker.onFaceDetect({ObjectDetectionGlobal(at, size, ObjectDetection(pixel, 60, 1, 10 + i), 'R')});
        }
    }
};

TEST_F(VessaTrackerTest, SpeakerBecomesActiveOnlyAfterMoreThanASecondAndNearAFace)
{
    VessaTracker tracker(log, scheduler, config, false);
    tracker.registerCamera(right);
    tracker.registerCamera(left);
    talk(tracker, 10.0f, 1000ms);
    EXPECT_EQ(tracker.getCurrentSpeaker().getAudioDuration(), 1000ms);
    EXPECT_FALSE(tracker.isActiveSpeaker()) << "exactly one second is not enough";
    talk(tracker, 10.0f, 2000ms);
    EXPECT_FALSE(tracker.isActiveSpeaker()) << "nobody is seen where the sound comes from";

    // Nobody was speaking before: a talker far from any earlier speaker is
    // taken for the face seen where the sound comes from.
    StandardCoordinate const seen(10.0f, 0.0f, 3.0f);
    PixelPosition const pixel = seen.toPixelPosition(Framing::fullOverview(right));
    sight(tracker, seen, pixel);
    talk(tracker, 10.0f, 1500ms);
    EXPECT_TRUE(tracker.isActiveSpeaker());
}

TEST_F(VessaTrackerTest, DebugDrawingClearsTheCamerasFaceTrackersOnEachBatch)
{
    VessaTracker tracker(log, scheduler, config, true);
    tracker.registerCamera(right);
    tracker.registerCamera(left);
    std::vector<ObjectDetectionGlobal> const batch{
        ObjectDetectionGlobal(StandardCoordinate(0.0f, 0.0f, 3.0f), 4.0f,
                              ObjectDetection(PixelPosition(900, 500), 60, 0, 1), 'R'),
        ObjectDetectionGlobal(StandardCoordinate(10.0f, 0.0f, 3.0f), 4.0f,
                              ObjectDetection(PixelPosition(300, 500), 60, 0, 2), 'R')};
    tracker.onFaceDetect(batch);
    tracker.onFaceDetect(batch);
    EXPECT_EQ(tracker.faceTrackerSize('R'), 2u) << "the earlier batch was cleared first";
    EXPECT_EQ(tracker.faceTrackerSize('L'), 0u);
    EXPECT_THROW(tracker.onCameraMove('X'), std::out_of_range);
}

TEST_F(VessaTrackerTest, HousekeepingStopsWithTheTracker)
{
    {
        VessaTracker tracker(log, scheduler, config, false);
        tracker.registerCamera(right);
        tracker.start();
        advance(65s);
    }
    // A job left behind would run on a destroyed tracker here.
    advance(65s);
}

struct VessaFramerTest : VessaTrackerTest {
    VessaTracker tracker{log, scheduler, config, false};
    VessaFramer framer{tracker, config, log};
};

TEST_F(VessaFramerTest, CandidatesOfACloseUpCoverTheSteppedOffsets)
{
    Framing const closeup(CameraCoordinate(5.0f, 2.0f, 3.0f), 20.0f, 11.25f, right, NoType);
    std::vector<Framing> candidates;
    framer.generateFramingCandidates(candidates, closeup);
    ASSERT_EQ(candidates.size(), 45u);
    EXPECT_NEAR(candidates.front().getAzimuth(), 5.0f - 4 * 0.6666667f, 1e-4f);
    EXPECT_NEAR(candidates.front().getElevation(), 2.0f - 0.375f, 1e-4f);
    EXPECT_NEAR(candidates.back().getElevation(), 2.0f + 3 * 0.375f, 1e-4f);
    // Nothing in the face matrix: every candidate is as good, so the
    // framing stays as it was and nothing is logged.
    Framing const kept = framer.avoidCuttingFaces(closeup, Participant::INVALID());
    EXPECT_FLOAT_EQ(kept.getAzimuth(), 5.0f);
    EXPECT_FLOAT_EQ(kept.getElevation(), 2.0f);
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(VessaFramerTest, TheCandidateCuttingFewestFacesIsChosen)
{
    // A face on the close-up's left border: some shifted candidates cut it,
    // others clear it.
    tracker.registerCamera(right);
    StandardCoordinate const face(0.0f, 0.0f, 3.0f);
    sight(tracker, face, PixelPosition(900, 500));
    Framing const closeup(face.toCameraCoordinate(right).move(-10.0f, 0.0f, 0.0f), 20.0f, 11.25f, right, NoType);
    std::vector<Framing> candidates;
    framer.generateFramingCandidates(candidates, closeup);
    float lowest = std::numeric_limits<float>::infinity();
    float highest = 0.0f;
    for (Framing const& c : candidates) {
        lowest = std::min(lowest, tracker.getFaceCutFitness(c));
        highest = std::max(highest, tracker.getFaceCutFitness(c));
    }
    ASSERT_LT(lowest, highest) << "the face reaches the matrix";
    Framing const* best = framer.findOptimalFraming(candidates, closeup);
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(tracker.getFaceCutFitness(*best), lowest);
    EXPECT_EQ(tracker.getFaceCutFitness(framer.avoidCuttingFaces(closeup, Participant::INVALID())), lowest);
}

TEST_F(VessaFramerTest, AFramingWithoutAFieldOfViewGetsOneStepEachWay)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    Framing const undefined(CameraCoordinate(5.0f, 2.0f, 3.0f), nan, nan, right, NoType);
    std::vector<Framing> candidates;
    framer.generateFramingCandidates(candidates, undefined);
    EXPECT_EQ(candidates.size(), 9u);
}

TEST_F(VessaFramerTest, CloseUpLeavesRoomTowardsTheMiddleUnlessCentred)
{
    StandardCoordinate const ahead = CameraCoordinate(0.0f, 0.0f, 3.0f).toStandardCoordinate(right);
    EXPECT_NEAR(framer.frameFace(right, ahead, false).getAzimuth(), 0.0f, 1e-3f);
    StandardCoordinate const outer(40.0f, 0.0f, 3.0f);
    Framing const shifted = framer.frameFace(right, outer, false);
    Framing const centred = framer.frameFace(right, outer, true);
    EXPECT_LT(shifted.getAzimuth(), centred.getAzimuth());
    EXPECT_NEAR(centred.getAzimuth() - shifted.getAzimuth(), shifted.getHorizontalFieldOfView() / 6 * (1 - 1.0f / 32),
                0.01f);
}

TEST_F(VessaFramerTest, WithoutDataTheFramerOffersTheFullOverview)
{
    EXPECT_FALSE(framer.frameSpeaker().isValid());
    EXPECT_EQ(framer.evaluateSpeakerFraming(Framing::fullOverview(right)), Bad);
    EXPECT_TRUE(framer.frameScene().isEqual(Framing::fullOverview(config.getPrimaryCamera())));
    EXPECT_EQ(framer.evaluateSceneFraming(Framing::fullOverview(left)), Good);
    EXPECT_EQ(framer.evaluateSceneFraming(framer.frameFace(left, StandardCoordinate(0, 0, 3), true)), Bad);
}

TEST_F(VessaFramerTest, MarginsIgnoreAFaceWithoutAPosition)
{
    Framing const f(CameraCoordinate(0.0f, 0.0f, 3.0f), 40.0f, 22.5f, right, NoType);
    EdgeFaces edges;
    edges.left = edges.right = edges.top = edges.bottom = ObjectDetectionGlobal(
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 4.0f, 0, 1, 'R');
    Framing const kept = framer.guaranteeWidescopeMargins(f, edges);
    EXPECT_FLOAT_EQ(kept.getHorizontalFieldOfView(), 40.0f);
    EXPECT_FLOAT_EQ(kept.getVerticalFieldOfView(), f.getVerticalFieldOfView());

    // A face 60 pixels below the top border pulls the top out by 15 pixels.
    float const pixel = pixelWidthToAngularWidth(f, 15) / 15;
    StandardCoordinate const near =
        PixelPosition(960, 60).toSensorPosition(right).toCameraCoordinate(f, 3.0f).toStandardCoordinate(right);
    ObjectDetectionGlobal const face(near.azimuth(), near.elevation(), 4.0f, 0, 1, 'R');
    edges.left = edges.right = edges.top = edges.bottom = face;
    Framing const raised = framer.guaranteeWidescopeMargins(f, edges);
    EXPECT_NEAR(raised.getTopEdge() - f.getTopEdge(), pixelWidthToAngularWidth(f, 15), 2 * pixel);
}

} // namespace
} // namespace director::detail
