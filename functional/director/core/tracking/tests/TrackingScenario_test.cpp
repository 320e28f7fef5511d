// The tracker with its rules, driven as the director drives it: a tick every
// 100 ms on the scheduler, detections and audio arriving between ticks, all
// on virtual time.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "TrackingTestSupport.h"
#include "director/AudioRules.h"
#include "director/DetectionFilter.h"
#include "director/EventClockScheduler.h"
#include "director/FaceDetectionRules.h"
#include "director/MotionAnalyzer.h"
#include "director/PeopleUpkeepRules.h"
#include "director/ProductProfiles.h"
#include "director/RuleBasedTracker.h"
#include "director/SimulatedEventClock.h"
#include "director/TrackingRuleChain.h"
#include "director/UpdateActiveSpeaker.h"
#include "testsupport/sysroot_fixture.h"

namespace director::detail {
namespace {

using namespace std::chrono_literals;
using testing::face;

struct Talk {
    float azimuth;
    float elevation;
};

class Room : public ::testing::Test {
protected:
    Room() : analyzer(Framing::fullOverview(korvaneConfig().getPrimaryCamera()))
    {
        root.mkdir("/config/sysconfig");
        // The director's chain, without the parts of the application.
        TrackingRuleParts parts;
        parts.parameters = &parameters;
        parts.camera = &korvaneConfig().getPrimaryCamera();
        parts.logger = &logger;
        parts.audioOffset = &offset;
        parts.motion = &analyzer;
        addTrackingRules(tracker, parts);
        tracker.start();
        tickEvery100ms();
        feedEvery100ms();
    }

    void tickEvery100ms()
    {
        scheduler.schedule(
            [this] {
                tracker.tick();
                tickEvery100ms();
            },
            100ms);
    }

    // Detections 50 ms and audio 20 ms after each tick, from what the scene
    // holds at that moment; faces jitter a little, as real ones do.
    void feedEvery100ms()
    {
        scheduler.schedule(
            [this] {
                std::vector<ObjectDetectionGlobal> batch;
                float const jitter = (frame++ % 2) * 0.05f;
                for (auto const& [id, az] : faces) {
                    batch.push_back(face(id, az + jitter, -5, 2));
                }
                tracker.onFaceDetect(filter.filter(batch));
            },
            50ms);
        scheduler.schedule(
            [this] {
                AudioSampleFlags flags;
                AudioPositionEstimate estimate(0, 0, 2, 0.5f);
                if (talk) {
                    flags.fdVad = true;
                    flags.se = true;
                    estimate =
                        AudioPositionEstimate(talk->azimuth + bias.azimuth, talk->elevation + bias.elevation, 2, 0.5f);
                }
                tracker.onAudioSample(estimate, flags);
                feedEvery100ms();
            },
            20ms);
    }

    Person const* personWithFace(int faceId) const
    {
        for (Person const& p : tracker.getAllPeople()) {
            if (p.getFaceId() == faceId) {
                return &p;
            }
        }
        return nullptr;
    }

    testsupport::TempSysroot root;
    SimulatedEventClock clock;
    EventClockScheduler scheduler{clock};
    TrackingParameters parameters;
    AudioTrackerOffset offset;
    testing::RecordingLogger logger;
    MotionAnalyzer analyzer;
    DetectionFilter filter;
    RuleBasedTracker tracker;

    // The scene: face id to azimuth, who talks, the audio's bias.
    std::vector<std::pair<int, float>> faces;
    std::optional<Talk> talk;
    Talk bias{0, 0};
    int frame = 0;
};

TEST_F(Room, PeopleComeSpeakAndGo)
{
    faces = {{1, 10}};
    clock.advance(1s);
    ASSERT_EQ(tracker.getAllPeople().size(), 1u);
    Person const* a = personWithFace(1);
    ASSERT_NE(a, nullptr);
    int const aId = a->getId();
    EXPECT_TRUE(a->isConfidenceAboveFramingLimit());
    EXPECT_TRUE(a->isImportant());
    EXPECT_FALSE(tracker.isGoodData()); // 10 ticks only

    // A talks: an active speaker once 10 ticks of speech are on record.
    talk = Talk{10, -5};
    clock.advance(900ms);
    EXPECT_FALSE(tracker.getPerson(aId)->isActiveSpeaker());
    clock.advance(300ms);
    EXPECT_TRUE(tracker.getPerson(aId)->isSpeaking());
    EXPECT_TRUE(tracker.isGoodData()); // a speaker was seen

    // B sits down and is matched, not duplicated, batch after batch.
    faces.push_back({2, -20});
    clock.advance(2s);
    ASSERT_EQ(tracker.getAllPeople().size(), 2u);
    int const bId = personWithFace(2)->getId();

    // A stops talking and pauses; 7 s after its last speech it expires.
    talk.reset();
    clock.advance(1s);
    EXPECT_EQ(tracker.getPerson(aId)->getActiveSpeakerState(), ActiveSpeakerState::Pausing);
    clock.advance(5s);
    EXPECT_TRUE(tracker.getPerson(aId)->isActiveSpeaker());
    clock.advance(2s);
    EXPECT_FALSE(tracker.isActiveSpeaker());

    // A's face is lost for good: its confidence runs out in about 30 s.
    faces = {{2, -20}};
    clock.advance(25s);
    EXPECT_NE(tracker.getPerson(aId), nullptr);
    EXPECT_FALSE(tracker.getPerson(aId)->isFaceDetected());
    clock.advance(10s);
    EXPECT_EQ(tracker.getPerson(aId), nullptr);
    ASSERT_EQ(tracker.getAllPeople().size(), 1u);
    EXPECT_EQ(tracker.getAllPeople()[0].getId(), bId);

    // The history holds the last 110 ticks.
    Person const& b = tracker.getAllPeople()[0];
    EXPECT_EQ(b.getHistorySize(), Person::HISTORY_SIZE);
    EXPECT_EQ(b.getHistoryRecord(0).faceId, 2);
    EXPECT_FALSE(b.hasWalkedRecently());
}

TEST_F(Room, LostFaceReturnsToItsPersonAndDuplicatesMerge)
{
    faces = {{1, 10}};
    clock.advance(2s);
    int const id = personWithFace(1)->getId();

    // The detector loses the track for half a second and finds the same
    // face again under a new id: the person keeps it.
    faces.clear();
    clock.advance(500ms);
    EXPECT_FALSE(tracker.getPerson(id)->isFaceDetected());
    faces = {{7, 10}};
    clock.advance(500ms);
    ASSERT_EQ(tracker.getAllPeople().size(), 1u);
    EXPECT_EQ(tracker.getPerson(id)->getFaceId(), 7);

    // A faceless duplicate close to the face is folded into it.
    Person ghost(StandardCoordinate(10.5f, -5, 2.1f), 0.9f);
    tracker.addPerson(ghost);
    clock.advance(100ms);
    ASSERT_EQ(tracker.getAllPeople().size(), 1u);
    EXPECT_EQ(tracker.getAllPeople()[0].getId(), id);
    EXPECT_FLOAT_EQ(tracker.getAllPeople()[0].getConfidence(), 1.0f);
}

TEST_F(Room, SecondSpeakerTakesOverAfterTwoSeconds)
{
    faces = {{1, 10}, {2, -20}};
    clock.advance(1s);
    int const a = personWithFace(1)->getId();
    int const b = personWithFace(2)->getId();
    talk = Talk{10, -5};
    clock.advance(3s);
    ASSERT_TRUE(tracker.getPerson(a)->isSpeaking());

    // B answers at once: a newcomer needs 20 ticks of speech and 20 ticks of
    // A's silence before it takes over.
    talk = Talk{-20, -5};
    clock.advance(1500ms);
    EXPECT_TRUE(tracker.getPerson(a)->isActiveSpeaker());
    EXPECT_FALSE(tracker.getPerson(b)->isActiveSpeaker());
    clock.advance(1000ms);
    EXPECT_FALSE(tracker.getPerson(a)->isActiveSpeaker());
    EXPECT_TRUE(tracker.getPerson(b)->isSpeaking());

    // A was a speaker moments ago: it takes the floor back as soon as it
    // qualifies.
    talk = Talk{10, -5};
    clock.advance(1200ms);
    EXPECT_TRUE(tracker.getPerson(a)->isSpeaking());
    EXPECT_FALSE(tracker.getPerson(b)->isActiveSpeaker());
}

TEST_F(Room, AudioOffsetConvergesTowardsMinusTheBias)
{
    faces = {{1, 10}};
    bias = Talk{1.5f, 2.0f};
    talk = Talk{10, -5};
    clock.advance(200s);
    EXPECT_NEAR(offset.azimuth, -1.5f, 0.05f);
    EXPECT_NEAR(offset.elevation, -2.0f, 0.05f);
    // Kept in the file within a quarter degree.
    AudioTrackerOffset saved;
    ASSERT_TRUE(saved.loadFromFile());
    EXPECT_NEAR(saved.azimuth, offset.azimuth, 0.25f);
    EXPECT_NEAR(saved.elevation, offset.elevation, 0.25f);
}

} // namespace
} // namespace director::detail
