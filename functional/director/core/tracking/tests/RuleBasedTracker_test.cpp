/*
 * Drives RuleBasedTracker through its public calls and checks which rules it reaches, what it
 * reports about the scene and which input it lets in. Rules are handed over as raw pointers and
 * the tracker deletes them, so the tests keep only borrowed pointers or a journal that outlives
 * the tracker. Between start and stop, faces, audio and ticks pass through the rules in the order
 * they were added, each rule seeing the changes of the one before. The later tests cover the
 * limits on bad numbers, batch size and people.
 */
#include "director/RuleBasedTracker.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../../src/tests/TestCameras.h"
#include "TrackingTestSupport.h"
#include "director/Crop.h"
#include "director/Framing.h"
#include "director/RotatedRectangle.h"
#include "director/TrackingParameters.h"
#include "eventlog/capture.h"

namespace director::detail {
namespace {

using testing::face;

// Records every call in one shared journal.
struct Journal {
    std::vector<std::string> calls;
    // Raised by the destructor of EverythingRule, so it shows whether a rule known to the tracker
    // under several kinds is deleted exactly once.
    int destroyed = 0;
};

// Implements all four rule kinds at once, which makes the tracker call one object through four
// interfaces. It also alters the data it is given, so that the next rule's journal entry shows
// whether the change was passed on.
struct EverythingRule : FaceDetectRule, AudioRule, TimingRule, StartStopRule {
    EverythingRule(Journal& j, std::string name) : journal(j), name(std::move(name)) {}
    ~EverythingRule() override { ++journal.destroyed; }
    void onFaceDetect(std::vector<ObjectDetectionGlobal>& d, int tick, std::vector<Person>&) override
    {
        journal.calls.push_back(name + ":face" + std::to_string(d.size()) + "@" + std::to_string(tick));
        // Removing a detection shrinks the batch for later rules: A records face2 and erases one,
        // then B records face1.
        if (!d.empty() && eraseFirst) {
            d.erase(d.begin());
        }
    }
    void onAudioSample(AudioPositionEstimate& e, AudioSampleFlags const&, int, std::vector<Person>&) override
    {
        journal.calls.push_back(name + ":audio" + std::to_string(static_cast<int>(e.azimuth())));
        // Each rule shifts the estimate by one degree. Starting at 10, A logs 10, B logs 11 and
        // the caller reads back 12.
        e.azimuth(e.azimuth() + 1);
    }
    void onTick(int tick, std::vector<Person>&) override
    {
        journal.calls.push_back(name + ":tick" + std::to_string(tick));
    }
    void onTrackingStart() override { journal.calls.push_back(name + ":start"); }
    void onTrackingStop() override { journal.calls.push_back(name + ":stop"); }

    Journal& journal;
    std::string name;
    bool eraseFirst = true;
};

// Has only the timing kind, so it must appear in the journal for ticks and nowhere else, neither
// for start and stop nor for faces and audio.
struct OnlyTiming : TimingRule {
    explicit OnlyTiming(Journal& j) : journal(j) {}
    void onTick(int tick, std::vector<Person>&) override { journal.calls.push_back("T:tick" + std::to_string(tick)); }
    Journal& journal;
};

TEST(RuleBasedTracker, EventsReachTheRulesOfTheirKindInOrder)
{
    // Declared outside the inner scope because the rules write to it from their destructors, which
    // run when the tracker goes away at the end of that scope.
    Journal journal;
    {
        RuleBasedTracker tracker;
        tracker.addRule(new EverythingRule(journal, "A"));
        tracker.addRule(new OnlyTiming(journal));
        tracker.addRule(new EverythingRule(journal, "B"));

        std::vector<ObjectDetectionGlobal> const batch{face(1, 0, 0, 2), face(2, 5, 0, 2)};
        tracker.onFaceDetect(batch); // stopped: dropped
        EXPECT_TRUE(journal.calls.empty());

        tracker.start();
        tracker.onFaceDetect(batch);
        AudioPositionEstimate estimate(10, 0, 2, 0.5f);
        tracker.onAudioSample(estimate, AudioSampleFlags{});
        tracker.tick();
        tracker.stop();
        EXPECT_EQ(batch.size(), 2u);          // the caller's batch is untouched
        EXPECT_EQ(estimate.azimuth(), 12.0f); // the corrections come back
        // Face and audio calls come before the first tick and so carry tick 0, while the first
        // tick reports 1. T is added between A and B and keeps that place.
        EXPECT_EQ(journal.calls,
                  (std::vector<std::string>{"A:start", "B:start", "A:face2@0", "B:face1@0", "A:audio10", "B:audio11",
                                            "A:tick1", "T:tick1", "B:tick1", "A:stop", "B:stop"}));
        EXPECT_EQ(tracker.getTickNumber(), 0);
    }
    EXPECT_EQ(journal.destroyed, 2); // once each, though filed several times
}

TEST(RuleBasedTracker, GoodDataAfter100TicksOrASpeaker)
{
    RuleBasedTracker tracker;
    tracker.start();
    // Stops one short of the limit of 100, so the next tick call is the one that decides.
    for (int i = 0; i < 99; ++i) {
        tracker.tick();
    }
    EXPECT_FALSE(tracker.isGoodData()); // nobody
    // With a person present but only 99 ticks passed, the data is still not good; tick 100 turns
    // it.
    tracker.addPerson(Person(StandardCoordinate(0, 0, 2), 0.5f));
    EXPECT_FALSE(tracker.isGoodData());
    tracker.tick();
    EXPECT_TRUE(tracker.isGoodData());

    tracker.stop();
    tracker.start();
    EXPECT_EQ(tracker.getTickNumber(), 0);
    EXPECT_TRUE(tracker.getAllPeople().empty());
    Person speaker(StandardCoordinate(0, 0, 2), 0.5f);
    speaker.setActiveSpeakerState(ActiveSpeakerState::Speaking);
    tracker.addPerson(speaker);
    tracker.tick();
    EXPECT_TRUE(tracker.isGoodData()); // the latch is set
    tracker.stop();
    tracker.start();
    // This person does not speak and only one tick has passed since the restart, so neither
    // condition holds now and the result can only come from the remembered state.
    tracker.addPerson(Person(StandardCoordinate(0, 0, 2), 0.5f));
    tracker.tick();
    EXPECT_TRUE(tracker.isGoodData()); // and survives a stop
}

TEST(RuleBasedTracker, SceneQueries)
{
    RuleBasedTracker tracker;
    EXPECT_EQ(tracker.getBoundingBox(), EMPTY_BOX);
    // Confidence 0.2 is exactly the framing limit, and the comparison is strict, so this person
    // stays out of the box here and out of the regions below.
    Person low(StandardCoordinate(0, 0, 2), 0.2f);
    tracker.addPerson(low);
    EXPECT_EQ(tracker.getBoundingBox(), EMPTY_BOX); // at the limit is not above it

    Person a(StandardCoordinate(10, 0, 2), 0.9f);
    a.setImportant(true);
    a.setFaceDetected(4, 800, 0);
    // Pausing still counts as an active speaker, both for isActiveSpeaker and for the list.
    a.setActiveSpeakerState(ActiveSpeakerState::Pausing);
    Person b(StandardCoordinate(-10, 2, 3), 0.9f);
    tracker.addPerson(a);
    tracker.addPerson(b);
    // The box is the union of the people above the limit: a at azimuth 10 gives the largest
    // azimuth and b at -10 the smallest.
    BoundingBox const box = tracker.getBoundingBox();
    EXPECT_EQ(box.maxAzimuth(), a.getBoundingBox().maxAzimuth());
    EXPECT_EQ(box.minAzimuth(), b.getBoundingBox().minAzimuth());
    EXPECT_TRUE(tracker.isActiveSpeaker());
    ASSERT_EQ(tracker.getActiveSpeakers().size(), 1u);
    EXPECT_EQ(tracker.getActiveSpeakers()[0].getId(), a.getId());
    ASSERT_EQ(tracker.getQualityPeople().size(), 1u);
    EXPECT_FALSE(tracker.recentWalking());
    EXPECT_EQ(tracker.getPerson(b.getId())->getId(), b.getId());
    EXPECT_EQ(tracker.getPerson(12345), nullptr);

    std::vector<RegionOfInterest> const rois = tracker.getRois();
    // Three people are tracked but two regions come back, since the one at the confidence limit is
    // skipped. The rest keep the order in which they were added.
    ASSERT_EQ(rois.size(), 2u);
    EXPECT_EQ(rois[0].getId(), a.getId());
    EXPECT_TRUE(rois[0].isSpeaking());
    EXPECT_TRUE(rois[0].isFaceVisible());
    EXPECT_EQ(rois[0].getFaceId(), 4);
    // Azimuth grows to the left, so the left edge of a region is the largest azimuth of the box
    // and the bottom is the smallest elevation.
    EXPECT_EQ(rois[0].topLeft().azimuth(), a.getBoundingBox().maxAzimuth());
    EXPECT_EQ(rois[0].bottomRight().elevation(), a.getBoundingBox().minElevation());
    EXPECT_EQ(rois[1].getTicksSinceFacedetect(), 1);
}

TEST(RuleBasedTracker, FaceCutCost)
{
    CameraTraits camera = fixtures::pinhole();
    RuleBasedTracker tracker;
    Person p(StandardCoordinate(0, 0, 2), 0.9f);
    tracker.addPerson(p);
    // The rectangles below are in sensor coordinates, so the person's room position is projected
    // through the same camera to place an edge right on the face.
    SensorPosition const at = p.getPosition().toSensorPosition(camera);
    // An edge through the face costs, one far away does not.
    RotatedRectangle const cutting(SensorArea({at.x, -0.5f}, {at.x + 0.5f, 0.5f}));
    // Its edges lie near the border of the sensor range, away from the face in the middle, so
    // nothing is cut.
    RotatedRectangle const clear(SensorArea({-0.9f, -0.5f}, {0.9f, 0.5f}));
    EXPECT_FLOAT_EQ(tracker.faceCutCost(cutting, camera), 1.0f);
    EXPECT_EQ(tracker.faceCutCost(clear, camera), 0.0f);

    Crop const crop({-0.5f, -0.3f}, {0.5f, 0.3f});
    EXPECT_LT(tracker.faceCutCost(crop, camera, 0.0f), 10.0f);
    // The view now begins at x = 0 while the crop reaches left to -0.5, so the crop leaves the
    // permitted area and gets the fixed cost of 10.
    camera.setViewLimits(SensorArea({0.0f, -0.5f}, {1.0f, 0.5f}));
    EXPECT_EQ(tracker.faceCutCost(crop, camera, 0.0f), 10.0f);
}

// Keeps the last batch as it looks after the tracker's checks and counts the audio samples that
// got through.
struct Capturing : FaceDetectRule, AudioRule {
    void onFaceDetect(std::vector<ObjectDetectionGlobal>& d, int, std::vector<Person>&) override { seen = d; }
    void onAudioSample(AudioPositionEstimate&, AudioSampleFlags const&, int, std::vector<Person>&) override { ++audio; }
    std::vector<ObjectDetectionGlobal> seen;
    int audio = 0;
};

TEST(RuleBasedTracker, InputIsCheckedWhereItEnters)
{
    float const nan = std::numeric_limits<float>::quiet_NaN();
    float const inf = std::numeric_limits<float>::infinity();
    RuleBasedTracker tracker;
    // The tracker owns the rule; this pointer may be used only while the tracker lives.
    auto* rule = new Capturing;
    tracker.addRule(rule);
    tracker.start();
    evlog::Capture log;

    // A pose and a score far out of range, but still finite numbers. Such a detection is kept with
    // its pose normalized and its score limited to 1000, unlike the ones with a position or size
    // that is not finite.
    ObjectDetection const wild(ObjectDetection::Face, 3, PixelPosition(1, 2), 50, 100000, 4000000000u, 0);
    // Three of the four must go: one for its azimuth, one for its distance and one for its angular
    // size. Only the last entry is passed on.
    std::vector<ObjectDetectionGlobal> batch{face(1, nan, 0, 2), face(2, 0, 0, inf),
                                             ObjectDetectionGlobal(StandardCoordinate(1, 2, 3), nan, wild, 'W'),
                                             ObjectDetectionGlobal(StandardCoordinate(1, 2, 3), 2.0f, wild, 'W')};
    tracker.onFaceDetect(batch);
    ASSERT_EQ(rule->seen.size(), 1u);
    EXPECT_EQ(rule->seen[0].getDetection().getPose(), normalizePose(100000));
    EXPECT_EQ(rule->seen[0].getDetection().getScore(), 1000u);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Tracker: dropped 3 detections with a position or size that is "
                                                     "not a finite number"}));
    tracker.onFaceDetect(batch); // logged once while it lasts
    EXPECT_EQ(log.lines().size(), 1u);

    // Here the quality is not a number, and in the next sample the elevation is infinite; either
    // is enough to keep the sample from the rules.
    AudioPositionEstimate bad(0, 0, 2, nan);
    tracker.onAudioSample(bad, AudioSampleFlags{});
    AudioPositionEstimate far(0, inf, 2, 0.5f);
    tracker.onAudioSample(far, AudioSampleFlags{});
    EXPECT_EQ(rule->audio, 0);
    EXPECT_TRUE(log.contains("Tracker: dropped an audio sample with a position or quality that "
                             "is not a finite number"));
    AudioPositionEstimate good(0, 0, 2, 0.5f);
    tracker.onAudioSample(good, AudioSampleFlags{});
    EXPECT_EQ(rule->audio, 1);

    // Earlier lines would otherwise still be in the capture and break the exact comparison at the
    // end.
    log.clear();
    std::vector<ObjectDetectionGlobal> flood;
    // Ids run from 1 to 100 in order, so the last one kept, id 64, proves that the front of the
    // batch is used and the tail cut.
    for (int i = 0; i < 100; ++i) {
        flood.push_back(face(i + 1, static_cast<float>(i % 50), 0, 2));
    }
    tracker.onFaceDetect(flood);
    EXPECT_EQ(rule->seen.size(), maxDetectionsPerBatch);
    EXPECT_EQ(rule->seen.back().getDetection().getId(), static_cast<int>(maxDetectionsPerBatch));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Tracker: 100 detections in one batch, the first 64 are used"}));
}

TEST(RuleBasedTracker, PeopleAreCapped)
{
    RuleBasedTracker tracker;
    evlog::Capture log;
    // Five additions exceed the cap, yet the log must hold a single line, so the message is not
    // repeated for every refused person.
    for (std::size_t i = 0; i < maxTrackedPeople + 5; ++i) {
        tracker.addPerson(Person(StandardCoordinate(0, 0, 2), 0.5f));
    }
    EXPECT_EQ(tracker.getAllPeople().size(), maxTrackedPeople);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Tracker: 64 people tracked, no more are added"}));
}

} // namespace
} // namespace director::detail
