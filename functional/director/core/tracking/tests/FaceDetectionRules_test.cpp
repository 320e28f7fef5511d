#include "director/FaceDetectionRules.h"

#include <climits>
#include <vector>

#include <gtest/gtest.h>

#include "TrackingTestSupport.h"
#include "director/DetectionFilter.h"
#include "director/Trigonometry.h"
#include "eventlog/capture.h"

namespace director::detail {
namespace {

using testing::face;

std::vector<int> ids(std::vector<ObjectDetectionGlobal> const& batch)
{
    std::vector<int> result;
    for (auto const& d : batch) {
        result.push_back(d.getDetection().getId());
    }
    return result;
}

TEST(DetectionFilter, PassesChangedDetectionsFromTheirSecondBatch)
{
    DetectionFilter filter;
    ObjectDetectionGlobal const still = face(1, 0, 0, 2);
    ObjectDetectionGlobal const moved = face(1, 3, 0, 2);
    // The same face three times: never passed.
    EXPECT_TRUE(filter.filter({still}).empty());
    EXPECT_TRUE(filter.filter({still}).empty());
    EXPECT_TRUE(filter.filter({still}).empty());
    // It moves: passed; then unchanged again: passed marked unchanged.
    auto passed = filter.filter({moved});
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_FALSE(passed[0].getDetection().isUnchanged());
    passed = filter.filter({moved});
    ASSERT_EQ(passed.size(), 1u);
    EXPECT_TRUE(passed[0].getDetection().isUnchanged());
    // Forgotten when missing from a batch.
    EXPECT_TRUE(filter.filter({}).empty());
    EXPECT_TRUE(filter.filter({moved}).empty());
}

TEST(DetectionFilter, RepeatedIdsInOneBatch)
{
    DetectionFilter filter;
    filter.filter({face(4, 0, 0, 2), face(0, 1, 0, 2)});
    auto passed = filter.filter({face(4, 1, 0, 2), face(4, 2, 0, 2), face(0, 2, 0, 2), face(0, 3, 0, 2)});
    // Only the first of id 4; ids of 0 or below are all considered.
    EXPECT_EQ(ids(passed), (std::vector<int>{4, 0, 0}));
    EXPECT_EQ(passed[0].getPosition().azimuth(), 1.0f);
}

TEST(DetectionFilter, LargeBatchesAreCut)
{
    DetectionFilter filter;
    std::vector<ObjectDetectionGlobal> batch;
    for (int i = 0; i < 100; ++i) {
        batch.push_back(face(i + 1, static_cast<float>(i % 60) - 30, 0, 2));
    }
    evlog::Capture log;
    EXPECT_TRUE(filter.filter(batch).empty());
    for (auto& d : batch) {
        d.getDetection() =
            ObjectDetection(ObjectDetection::Face, d.getDetection().getId(), PixelPosition(1, 1), 10, 0, 900, 0);
    }
    auto const passed = filter.filter(batch);
    EXPECT_EQ(passed.size(), maxDetectionsPerBatch);
    EXPECT_EQ(passed.back().getDetection().getId(), 64);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"DetectionFilter: 100 detections in one batch, the first 64 are "
                                                     "used"}));
}

TEST(DetectionFilter, FingerprintWrapsWithoutOverflow)
{
    ObjectDetection const extreme(ObjectDetection::Face, INT_MIN, PixelPosition(INT_MAX, -1), UINT_MAX, 0, UINT_MAX, 0);
    std::uint32_t const expected =
        0x80000000u ^ (0xffffffffu << 18) ^ (0x7fffffffu << 12) ^ (0xffffffffu << 6) ^ (0xffffffffu << 24);
    EXPECT_EQ(DetectionFilter::fingerprint(extreme), expected);
}

TEST(UpdateTrackedFaces, MatchesByFaceIdAndErases)
{
    TrackingParameters parameters;
    UpdateTrackedFaces rule(parameters);
    std::vector<Person> people{Person(StandardCoordinate(0, 0, 2), 0.5f), Person(StandardCoordinate(10, 0, 2), 0.5f)};
    people[0].setFaceDetected(7, 800, 1);
    people[1].setFaceDetected(8, 800, 1);
    people[0].setPose(60);

    ObjectDetectionGlobal unchanged = face(7, 1, 1, 3, 900, -120);
    unchanged.getDetection().setUnchanged(true);
    std::vector<ObjectDetectionGlobal> batch{face(9, 30, 0, 2), unchanged};
    rule.onFaceDetect(batch, 5, people);
    EXPECT_EQ(ids(batch), (std::vector<int>{9}));
    EXPECT_EQ(people[0].getPosition().azimuth(), 1.0f);
    EXPECT_FLOAT_EQ(people[0].getPosition().distance(), 2.1f);
    EXPECT_EQ(people[0].getFaceConfidence(), 0.0f); // unchanged detections count 0
    EXPECT_EQ(people[0].getPose(), 57);             // pulled to frontal: 60 - 60 * 0.05
    EXPECT_FALSE(people[1].isFaceDetected());       // no detection of face 8

    parameters.headDetector = true;
    people[0].setPose(0);
    batch = {face(7, 1, 1, 3, 900, -120)};
    rule.onFaceDetect(batch, 6, people);
    EXPECT_EQ(people[0].getPose(), -36); // head detector: weight 0.3
    EXPECT_EQ(people[0].getFaceConfidence(), 900.0f);
}

TEST(UpdateLostFaces, PreviousFaceIdWinsOverPosition)
{
    std::vector<Person> people{Person(StandardCoordinate(0, 0, 2), 1.0f), Person(StandardCoordinate(20, 0, 2), 1.0f)};
    people[1].setFaceDetected(5, 800, 1);
    people[1].updateHistory(2);
    people[1].setFaceNotDetected(3);
    ASSERT_EQ(people[1].getPreviousFaceId(), 5);

    UpdateLostFaces rule;
    // Face 5 reappears right where person 0 sits.
    std::vector<ObjectDetectionGlobal> batch{face(5, 0, 0, 2, 700, 30), face(6, -40, 0, 2)};
    rule.onFaceDetect(batch, 4, people);
    EXPECT_EQ(people[1].getFaceId(), 5);
    EXPECT_EQ(people[1].getPosition().azimuth(), 0.0f);
    EXPECT_EQ(people[1].getPose(), 30);
    EXPECT_FALSE(people[0].isFaceDetected());
    EXPECT_EQ(ids(batch), (std::vector<int>{6})); // matches nobody: stays

    // Near person 0, by position.
    batch = {face(11, 0.5f, 0, 2)};
    rule.onFaceDetect(batch, 4, people);
    EXPECT_EQ(people[0].getFaceId(), 11);
    EXPECT_TRUE(batch.empty());
}

TEST(AddPersonFromFace, ConfidentFacesBecomePeople)
{
    TrackingParameters parameters;
    AddPersonFromFace rule(parameters);
    std::vector<Person> people;
    std::vector<ObjectDetectionGlobal> batch{face(1, 0, 0, 2, 509), face(2, 10, 0, 2, 510, 20)};
    rule.onFaceDetect(batch, 3, people);
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0].getFaceId(), 2);
    EXPECT_EQ(people[0].getConfidence(), 0.0f);
    EXPECT_EQ(people[0].getPose(), 20);
    EXPECT_EQ(batch.size(), 2u); // not erased

    // A body-only person close by takes the face instead.
    Person body(StandardCoordinate(30, 0, 2), 0.4f);
    body.setBodyDetected(3, 2);
    people.push_back(body);
    batch = {face(4, 30.5f, 0, 2, 800)};
    rule.onFaceDetect(batch, 4, people);
    ASSERT_EQ(people.size(), 2u);
    EXPECT_EQ(people[1].getFaceId(), 4);
    EXPECT_EQ(people[1].getPosition().azimuth(), 30.5f);
}

TEST(AddPersonFromFace, NewPeopleAreCapped)
{
    TrackingParameters parameters;
    AddPersonFromFace rule(parameters);
    std::vector<Person> people;
    std::vector<ObjectDetectionGlobal> batch;
    for (int i = 0; i < 70; ++i) {
        batch.push_back(face(i + 1, static_cast<float>(i) - 35, 0, 2));
    }
    evlog::Capture log;
    rule.onFaceDetect(batch, 1, people);
    EXPECT_EQ(people.size(), maxTrackedPeople);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"Tracker: 64 people tracked, no more are added"}));
}

TEST(AddPersonFromFace, HeadDetectorLowersTheOneLostTrack)
{
    TrackingParameters parameters;
    parameters.headDetector = true;
    AddPersonFromFace rule(parameters);
    std::vector<Person> people{Person(StandardCoordinate(0, 0, 2), 0.8f), Person(StandardCoordinate(10, 0, 2), 0.8f)};
    people[0].setFaceDetected(1, 800, 10);
    people[0].setFaceNotDetected(11); // lost 20 ticks before tick 30
    people[1].setFaceDetected(2, 800, 29);
    std::vector<ObjectDetectionGlobal> batch{face(3, -10, 0, 2)};
    rule.onFaceDetect(batch, 30, people);
    ASSERT_EQ(people.size(), 3u);
    EXPECT_FLOAT_EQ(people[0].getConfidence(), 0.1f);
    EXPECT_FLOAT_EQ(people[1].getConfidence(), 0.8f);
    // Lost 21 ticks ago: left alone.
    people[0].setConfidence(0.8f);
    people.pop_back();
    batch = {face(4, -10, 0, 2)};
    rule.onFaceDetect(batch, 31, people);
    EXPECT_FLOAT_EQ(people[0].getConfidence(), 0.8f);
}

} // namespace
} // namespace director::detail
