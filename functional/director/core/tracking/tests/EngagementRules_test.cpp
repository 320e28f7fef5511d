#include "director/EngagementRules.h"

#include <gtest/gtest.h>

#include <vector>

#include "TrackingTestSupport.h"
#include "director/EventClockScheduler.h"
#include "director/Metrics.h"
#include "director/RoomAnalyticsListener.h"
#include "director/Scene.h"
#include "director/SimulatedEventClock.h"
#include "director/SystemState.h"
#include "director/VideoControlProxy.h"

namespace director::detail {
namespace {

struct RecordingAnalytics : RoomAnalyticsListener {
    std::vector<int> faceCounts;
    std::vector<bool> engagements;
    void on_face_count(int count) override { faceCounts.push_back(count); }
    void on_engagement(bool engaged) override { engagements.push_back(engaged); }
};

Person personAt(float distance, float confidence, int pose)
{
    Person p(StandardCoordinate(0, 0, distance), confidence);
    p.setPose(pose);
    return p;
}

TEST(UpdateEngagement, ACloseAttentivePersonEngagesUntilWalkingAway)
{
    RecordingAnalytics analytics;
    UpdateEngagement rule(analytics);
    std::vector<Person> people = {personAt(0.9f, 0.8f, 30), personAt(0.5f, 0.9f, 50)};
    rule.onTick(1, people);
    rule.onTick(2, people);
    EXPECT_TRUE(people[0].isEngaged());
    EXPECT_FALSE(people[1].isEngaged()) << "looking away";
    // Leaning back up to 1.5 m keeps the engagement; beyond it ends it.
    for (float const distance : {1.2f, 1.45f, 1.5f}) {
        people[0].setPosition(StandardCoordinate(0, 0, distance));
        rule.onTick(3, people);
        EXPECT_TRUE(people[0].isEngaged()) << distance;
    }
    people[0].setPosition(StandardCoordinate(0, 0, 1.6f));
    rule.onTick(3, people);
    EXPECT_EQ(analytics.engagements, (std::vector<bool>{true, false}));
    people[0].setPosition(StandardCoordinate(0, 0, 0.9f));
    rule.onTick(4, people);
    rule.onTrackingStop();
    rule.onTrackingStop();
    EXPECT_EQ(analytics.engagements, (std::vector<bool>{true, false, true, false}));
}

struct NoSpeakers : Scene {
    bool isGoodData() const override { return true; }
    bool isActiveSpeaker() const override { return false; }
    std::vector<Person> getActiveSpeakers() const override { return {}; }
    BoundingBox getBoundingBox() const override { return {}; }
    std::vector<Person> getQualityPeople() const override { return {}; }
    std::vector<Person> const& getAllPeople() const override { return none; }
    bool recentWalking() const override { return false; }
    std::vector<Person> none;
};

struct Discard : VideoControl {
    void setFraming(Framing const&) override {}
    void setSecondaryFraming(Framing const&) override {}
    void setRegionsOfInterest(std::vector<RegionOfInterest> const&) override {}
};

struct UpdateMetricsTest : ::testing::Test {
    SimulatedEventClock clock;
    EventClockScheduler scheduler{clock};
    director::testing::RecordingLogger logger;
    RecordingAnalytics analytics;
    Metrics metrics;
    NoSpeakers scene;
    Discard target;
    VideoControlProxy video{target};
    SystemState system{scheduler};
    UpdateMetrics rule{metrics, scene, video, system, &analytics, logger};
    std::vector<Person> people;
    int tick = 0;

    void batch(int faces)
    {
        std::vector<ObjectDetectionGlobal> detections;
        for (int i = 0; i < faces; ++i)
            detections.push_back(director::testing::face(i + 1, 10.0f * i, 0, 2));
        rule.onFaceDetect(detections, tick, people);
    }
    void step() { rule.onTick(++tick, people); }
};

TEST_F(UpdateMetricsTest, TheFaceCountIsTheModeReportedAfterTwentyOneBatches)
{
    for (int i = 0; i < 20; ++i)
        batch(i < 10 ? 3 : 2);
    step();
    EXPECT_TRUE(analytics.faceCounts.empty());
    batch(3);
    step();
    EXPECT_EQ(analytics.faceCounts, (std::vector<int>{3}));
    for (int i = 0; i < 21; ++i)
        batch(2);
    for (int i = 0; i < 59; ++i)
        step();
    EXPECT_EQ(analytics.faceCounts.size(), 1u);
    step();
    EXPECT_EQ(analytics.faceCounts, (std::vector<int>{3, 2}));
    EXPECT_EQ(metrics.faceCount, 2);
}

TEST_F(UpdateMetricsTest, ARestartLogsAndZeroesThePeopleCount)
{
    people = {personAt(2, 0.9f, 0), personAt(3, 0.9f, 0)};
    for (int i = 0; i < 30; ++i)
        step();
    EXPECT_EQ(metrics.peopleCount, 2);
    tick = 0;
    logger.lines.clear();
    step();
    EXPECT_EQ(logger.lines, (std::vector<std::string>{"D:UpdateMetrics director has restarted"}));
    EXPECT_EQ(metrics.peopleCount, 0);
    EXPECT_EQ(metrics.tickCount, 31);
}

} // namespace
} // namespace director::detail
