#include "director/Person.h"

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "../../src/tests/TestCameras.h"
#include "director/Trigonometry.h"

namespace director::detail {
namespace {

// Writes one history record per voice value, oldest first.
void speak(Person& p, std::vector<float> const& valuesOldestFirst, int& tick)
{
    for (float v : valuesOldestFirst) {
        p.setVoiceStatus(VoiceStatus(v, false));
        p.updateHistory(++tick);
    }
}

TEST(Person, NewPersonHasNoHistory)
{
    resetPersonId();
    Person a(StandardCoordinate(0, 0, 2), 0.5f);
    Person b;
    EXPECT_EQ(a.getId(), 1);
    EXPECT_EQ(b.getId(), 2);
    EXPECT_EQ(Person(40).getId(), 40);
    EXPECT_EQ(Person().getId(), 3);

    EXPECT_EQ(a.getHistorySize(), 0);
    EXPECT_TRUE(a.determineWalkingState());
    EXPECT_FALSE(a.isWalking());
    EXPECT_EQ(a.getSilenceDuration(), 110);
    EXPECT_EQ(a.getPreviousFaceId(), -1);
    EXPECT_FALSE(a.getLastFacePosition().valid());
    EXPECT_FALSE(a.isLastPositionFromMotion());
    EXPECT_FALSE(a.stationaryRecently());
    EXPECT_EQ(a.getAlternatePosition(), a.getPosition());
}

TEST(Person, HistoryRingWrapsAfter110Ticks)
{
    Person p(StandardCoordinate(0, 0, 2), 1.0f);
    for (int tick = 1; tick <= 110; ++tick) {
        p.setPosition(StandardCoordinate(static_cast<float>(tick), 0, 2));
        p.updateHistory(tick);
        EXPECT_EQ(p.getHistorySize(), tick);
    }
    EXPECT_EQ(p.getHistoryRecord(0).position.azimuth(), 110.0f);
    EXPECT_EQ(p.getHistoricalPosition(109).azimuth(), 1.0f);
    p.setPosition(StandardCoordinate(111, 0, 2));
    p.updateHistory(111);
    EXPECT_EQ(p.getHistorySize(), 110);
    EXPECT_EQ(p.getHistoricalPosition(0).azimuth(), 111.0f);
    EXPECT_EQ(p.getHistoricalPosition(109).azimuth(), 2.0f);
}

TEST(Person, HistoryRecordsWhatTheLastIntervalBrought)
{
    Person p(StandardCoordinate(0, 0, 2), 1.0f);
    p.setFaceDetected(5, 800, 9); // between ticks 9 and 10
    p.setMotionState(MotionState::Stationary);
    p.updateHistory(10);
    p.updateHistory(11);
    EXPECT_TRUE(p.getHistoryRecord(1).faceSeen);
    EXPECT_TRUE(p.getHistoryRecord(1).stationary);
    EXPECT_FALSE(p.getHistoryRecord(0).faceSeen);
    EXPECT_EQ(p.getHistoryRecord(0).faceId, 5);
    EXPECT_EQ(p.getPreviousFaceId(), 5);
    EXPECT_EQ(p.getLastFacePosition(), StandardCoordinate(0, 0, 2));
    EXPECT_FALSE(p.isLastPositionFromMotion());
}

TEST(Person, FaceDetectionBookkeeping)
{
    Person p(StandardCoordinate(3, 0, 2), 0.5f);
    p.setFaceDetected(7, 600, 10);
    p.setFaceRecStatus(11, QuerySent);
    p.setFaceDetected(7, 0, 12);
    EXPECT_EQ(p.getFirstFaceTick(), 10);
    EXPECT_EQ(p.getFaceRecStatus(), QuerySent);
    EXPECT_EQ(p.getFaceRecAttempts(), 1);
    EXPECT_EQ(p.getLastFaceTick(), 10); // confidence 0 does not count
    p.setFaceDetected(8, 700, 13);
    EXPECT_EQ(p.getFirstFaceTick(), 13);
    EXPECT_EQ(p.getFaceRecStatus(), NotRequested);
    EXPECT_EQ(p.getFaceRecAttempts(), 0);
    EXPECT_EQ(p.getLastFaceRecStatusTick(), 13);

    p.setFaceLabel(14, FaceLabel{8, "u1", "Ada", "Chair"});
    EXPECT_EQ(p.getFaceRecStatus(), Match);
    EXPECT_EQ(p.getLabel(), "Ada\nChair");
    p.setFaceLabel(15, FaceLabel{});
    EXPECT_EQ(p.getFaceRecStatus(), NotRequested);
    EXPECT_EQ(p.getLabel(), "");
}

TEST(Person, PoseTakesTheShorterWayAndStaysInRange)
{
    struct Case {
        int from;
        int to;
        float weight;
        int expected;
    };
    Case const cases[] = {
        {170, -170, 1.0f, -170},  {170, -170, 0.5f, 180}, {0, 1, 0.5f, 1}, // not above 1 / weight: applied whole
        {0, 10, 0.5f, 5},                                                  // damped, truncated towards zero
        {0, -11, 0.5f, -5},                                                //
        {-179, 180, 1.0f, 180},   {0, 540, 1.0f, 180},                     // the wire's int is normalised first
        {0, INT_MAX, 1.0f, 127},                                           // no overflow at the extremes
        {0, INT_MIN, 1.0f, -128},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to << " w " << c.weight);
        Person p;
        p.setPose(c.from);
        p.updatePose(c.to, c.weight);
        EXPECT_EQ(p.getPose(), c.expected);
        EXPECT_GE(p.getPose(), -179);
        EXPECT_LE(p.getPose(), 180);
    }
    Person p;
    p.setPose(-181);
    EXPECT_EQ(p.getPose(), 179);
    p.setPose(INT_MIN);
    EXPECT_EQ(p.getPose(), -128);
}

TEST(Person, ConfidenceIsClamped)
{
    Person p;
    p.setConfidence(1.7f);
    EXPECT_EQ(p.getConfidence(), 1.0f);
    p.setConfidence(-0.2f);
    EXPECT_EQ(p.getConfidence(), 0.0f);
    EXPECT_EQ(Person(StandardCoordinate(0, 0, 1), 3.0f).getConfidence(), 3.0f);
}

TEST(Person, NonFiniteDistanceDoesNotStick)
{
    Person p(StandardCoordinate(0, 0, 2), 1.0f);
    p.updateDistance(std::numeric_limits<float>::quiet_NaN(), 0.2f);
    EXPECT_EQ(p.getPosition().distance(), 2.0f);
    p.updateDistance(std::numeric_limits<float>::infinity(), 0.2f);
    EXPECT_EQ(p.getPosition().distance(), 2.0f);
    p.updateDistance(3.0f, 0.5f);
    EXPECT_FLOAT_EQ(p.getPosition().distance(), 2.5f);
    // A person whose distance is unknown takes the first good one whole.
    Person q(StandardCoordinate(0, 0, std::numeric_limits<float>::quiet_NaN()), 1.0f);
    q.updatePosition(StandardCoordinate(4, 1, 3), 0.1f);
    EXPECT_EQ(q.getPosition(), StandardCoordinate(4, 1, 3));
}

TEST(Person, LookupsAndFormatting)
{
    std::vector<Person> people;
    EXPECT_EQ(getPersonWithId(people, 3).getId(), 0);
    Person p(7);
    p.setPosition(StandardCoordinate(0, 0, 2));
    p.setConfidence(0.5f);
    p.setFaceDetected(1, 900, 1);
    p.setWalking(true);
    people.push_back(p);
    people.push_back(Person(2));
    EXPECT_EQ(getPersonWithId(people, 7).getId(), 7);
    EXPECT_EQ(getPersonIds(people), (std::vector<int>{2, 7}));

    std::string const text = formatPeople({p}, fixtures::wide());
    EXPECT_EQ(text.rfind("[{\"id\": 7, \"confidence\": 0.500, \"area\": [", 0), 0u) << text;
    EXPECT_NE(text.find("], \"flags\": \"FW\"}]"), std::string::npos) << text;
    EXPECT_EQ(formatPeople({}, fixtures::wide()), "[]");
}

TEST(Person, SpeechDurationBridgesShortGaps)
{
    struct Case {
        int gap;
        int expected;
    };
    for (Case c : {Case{11, 1}, Case{10, 12}}) {
        Person p(StandardCoordinate(0, 0, 2), 1.0f);
        int tick = 0;
        std::vector<float> v{0.8f};
        v.insert(v.end(), static_cast<std::size_t>(c.gap), 0.0f);
        v.push_back(0.8f);
        speak(p, v, tick);
        EXPECT_EQ(p.getSpeechDuration(), c.expected) << c.gap;
        EXPECT_EQ(p.getRecentSpeech(30), 2);
        EXPECT_EQ(p.getSilenceDuration(), 0);
    }
    // Listening for more than 5 records ends the stretch.
    Person p(StandardCoordinate(0, 0, 2), 1.0f);
    int tick = 0;
    speak(p, {0.8f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, -0.5f, 0.8f}, tick);
    EXPECT_EQ(p.getSpeechDuration(), 1);
    speak(p, {0.0f, 0.0f, -0.05f}, tick);
    EXPECT_EQ(p.getSilenceDuration(), 3);
    EXPECT_EQ(p.getSpeechDuration(), 0); // not speaking now
}

TEST(Person, WalkingNeedsSteadyMovement)
{
    float const w = calcFaceAngularWidth(2.0f);
    Person walker(StandardCoordinate(0, 0, 2), 1.0f);
    Person sitter(StandardCoordinate(0, 0, 2), 1.0f);
    for (int tick = 1; tick <= 25; ++tick) {
        walker.setPosition(StandardCoordinate(0.5f * w * static_cast<float>(tick), 0, 2));
        walker.updateHistory(tick);
        sitter.setPosition(StandardCoordinate(0.01f * static_cast<float>(tick % 2), 0, 2));
        sitter.updateHistory(tick);
    }
    EXPECT_TRUE(walker.determineWalkingState());
    EXPECT_FALSE(sitter.determineWalkingState());
    // Back where it was 30 ticks ago: not walking.
    for (int tick = 26; tick <= 60; ++tick) {
        float const a = tick <= 45 ? 0.5f * w * static_cast<float>(tick) : 0.0f;
        walker.setPosition(StandardCoordinate(a, 0, 2));
        walker.updateHistory(tick);
    }
    walker.setPosition(StandardCoordinate(0.5f * w * 29, 0, 2));
    EXPECT_FALSE(walker.determineWalkingState());
}

TEST(Person, WalkingPersonMovesWithItsEstimate)
{
    Person p(StandardCoordinate(0, 0, 2), 1.0f);
    int tick = 0;
    for (; tick < 10; ++tick) {
        p.setPosition(StandardCoordinate(static_cast<float>(tick) * 2, 0, 2));
        p.setFaceDetected(1, 900, tick);
        p.updateHistory(tick + 1);
        p.recalculatePosition(tick + 1);
    }
    EXPECT_TRUE(p.isWalking());
    EXPECT_GT(p.getPositionEstimate().getSpeed(), 1.0f);
    // The face is lost: the estimate, and with it the person, travels on.
    p.setFaceNotDetected(tick);
    float const before = p.getPosition().azimuth();
    p.recalculatePosition(tick + 3);
    EXPECT_GT(p.getPosition().azimuth(), before + 3.0f);
}

TEST(Person, AudioMatch)
{
    Person p(StandardCoordinate(10, 0, 2), 1.0f);
    EXPECT_FLOAT_EQ(p.getAudioPositionMatch(StandardCoordinate(10, 0, 2), true), 1.0f);
    EXPECT_EQ(p.getAudioPositionMatch(StandardCoordinate(50, 0, 2), true), -1.0f);
    EXPECT_EQ(p.getAudioPositionMatch(StandardCoordinate(10, 0, 0.2f), true), -1.0f);
    // Elevation counts a third, and only when asked for.
    float const withElevation = p.getAudioPositionMatch(StandardCoordinate(10, 9, 2), true);
    EXPECT_LT(withElevation, 1.0f);
    EXPECT_FLOAT_EQ(p.getAudioPositionMatch(StandardCoordinate(10, 9, 2), false), 1.0f);
    // A reflection comes from below the person only.
    EXPECT_EQ(p.getReflectedAudioPositionMatch(StandardCoordinate(10, 5, 2)), 0.0f);
    EXPECT_FLOAT_EQ(p.getReflectedAudioPositionMatch(StandardCoordinate(10, -5, 2)), 1.0f);
}

TEST(Person, LostFaceMatchesAroundItsLastPlaces)
{
    Person p(StandardCoordinate(10, 0, 2), 0.5f);
    EXPECT_FLOAT_EQ(p.positionMatch(StandardCoordinate(10, 0, 2)), 0.5f);
    EXPECT_EQ(p.positionMatch(StandardCoordinate(40, 0, 2)), 0.0f);
    p.setAlternatePosition(StandardCoordinate(30, 0, 2));
    EXPECT_FLOAT_EQ(
        p.positionMatch(StandardCoordinate(30.5f, 0, 2)),
        0.5f *
            PositionEstimate({{StandardCoordinate(30, 0, 2), 0}}, false, true).match(StandardCoordinate(30.5f, 0, 2)));
    // With a face only the estimate counts.
    p.setFaceDetected(3, 800, 1);
    EXPECT_EQ(p.positionMatch(StandardCoordinate(10, 0, 2)), 0.0f);
}

} // namespace
} // namespace director::detail

namespace director::detail {
namespace {

TEST(Person, MotionAndWalkingHistory)
{
    Person p(StandardCoordinate(0, 0, 2), 1.0f);
    p.setMotionState(MotionState::Stationary);
    for (int tick = 1; tick <= 30; ++tick) {
        p.updateHistory(tick);
    }
    EXPECT_FALSE(p.stationaryRecently()); // 30 records are not enough
    p.updateHistory(31);
    EXPECT_TRUE(p.stationaryRecently());
    p.setMotionState(MotionState::MotionDetected);
    EXPECT_FALSE(p.stationaryRecently()); // not stationary now

    // The newest record that brought a position decides.
    p.setMotionState(MotionState::TrackingMotion);
    p.updateHistory(32);
    EXPECT_TRUE(p.isLastPositionFromMotion());
    p.setMotionState(MotionState::Unknown);
    p.setFaceDetected(2, 800, 32);
    p.updateHistory(33);
    EXPECT_FALSE(p.isLastPositionFromMotion());

    p.setWalking(true);
    p.updateHistory(34);
    p.setWalking(false);
    for (int tick = 35; tick < 34 + 16; ++tick) {
        p.updateHistory(tick);
    }
    EXPECT_TRUE(p.hasWalkedRecently()); // 16 records back
    p.updateHistory(50);
    EXPECT_FALSE(p.hasWalkedRecently());
}

TEST(Person, BoundsAroundTheFaceOrTheEstimate)
{
    Person p(StandardCoordinate(10, 2, 2), 1.0f);
    float const w = calcFaceAngularWidth(2.0f);
    BoundingBox const box = p.getBoundingBox();
    EXPECT_FLOAT_EQ(box.minAzimuth(), 10 - w / 2);
    EXPECT_FLOAT_EQ(box.maxElevation(), 2 + w / 2);
    EXPECT_EQ(box.minRange(), 2.0f);
    EXPECT_EQ(p.getExtendedBounds(), box); // no estimate yet
    p.setFaceDetected(1, 900, 4);
    p.recalculatePosition(5);
    EXPECT_EQ(p.getExtendedBounds(), p.getPositionEstimate().getBoundingBox());
    EXPECT_GT(p.getExtendedBounds().width(), box.width());
}

} // namespace
} // namespace director::detail
