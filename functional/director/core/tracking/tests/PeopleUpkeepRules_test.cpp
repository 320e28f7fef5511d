#include "director/PeopleUpkeepRules.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "../../src/tests/TestCameras.h"
#include "director/Trigonometry.h"

namespace director::detail {
namespace {

// The azimuth at which a point 2 m away projects to sensor x on the camera.
float azimuthAt(float x, CameraTraits const& camera)
{
    float low = -80.0f; // projects right of x
    float high = 0.0f;
    for (int i = 0; i < 60; ++i) {
        float const mid = (low + high) / 2;
        (StandardCoordinate(mid, -5, 2).toSensorPosition(camera).x > x ? low : high) = mid;
    }
    return (low + high) / 2;
}

TEST(RecalculatePositions, PeopleWhoLeaveThePictureAreDropped)
{
    CameraTraits const& camera = fixtures::wide();
    RecalculatePositions rule(camera);
    float const inside = azimuthAt(0.99f, camera);
    float const outside = azimuthAt(1.01f, camera);
    std::vector<Person> people{Person(StandardCoordinate(inside, -5, 2), 1.0f),
                               Person(StandardCoordinate(outside, -5, 2), 1.0f),
                               Person(StandardCoordinate(0, -5, 2), 1.0f)};
    int const kept = people[2].getId();
    rule.onTick(1, people);
    ASSERT_EQ(people.size(), 2u);
    EXPECT_EQ(people[1].getId(), kept);

    // A position that cannot be placed on the picture does not linger.
    float const nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(rule.isOffScreen(Person(StandardCoordinate(nan, 0, 2), 1.0f)));
    EXPECT_TRUE(rule.isOffScreen(Person(StandardCoordinate(0, 0, nan), 1.0f)));
}

TEST(MergePeople, FacelessPersonFoldsIntoANearbyFace)
{
    struct Case {
        float bodyDistance;
        float faceDistance;
        bool merged;
    };
    for (Case c : {Case{2.0f, 2.2f, true}, Case{2.0f, 2.4f, false}}) {
        float const w = calcFaceAngularWidth(c.bodyDistance);
        Person body(StandardCoordinate(0, 0, c.bodyDistance), 0.9f);
        Person face(StandardCoordinate(w, 0, c.faceDistance), 0.3f);
        face.setFaceDetected(3, 800, 1);
        face.setFaceLabel(1, FaceLabel{3, "u", "Ada", ""});
        std::vector<Person> people{body, face};
        MergePeople().onTick(5, people);
        ASSERT_EQ(people.size(), c.merged ? 1u : 2u) << c.faceDistance;
        if (c.merged) {
            EXPECT_EQ(people[0].getId(), face.getId());
            EXPECT_FLOAT_EQ(people[0].getConfidence(), 0.9f);
            EXPECT_EQ(people[0].getLabel(), "");
            EXPECT_EQ(people[0].getFaceRecStatus(), NotRequested);
        }
    }
}

TEST(UpdateImportance, EverybodyWithoutACheck)
{
    struct FarOnly : VipCheck {
        bool is_vip(Person const& p) const override { return p.getPosition().distance() > 3; }
    };
    std::vector<Person> people{Person(StandardCoordinate(0, 0, 2), 0.5f), Person(StandardCoordinate(0, 0, 4), 0.5f)};
    FarOnly check;
    UpdateImportance(&check).onTick(1, people);
    EXPECT_FALSE(people[0].isImportant());
    EXPECT_TRUE(people[1].isImportant());
    UpdateImportance(nullptr).onTick(2, people);
    EXPECT_TRUE(people[0].isImportant());
    people[1].setPosition(StandardCoordinate(0, 0, 1));
    UpdateImportance(&check).onTick(3, people);
    EXPECT_TRUE(people[1].isImportant()); // stays important
}

TEST(UpdateConfidence, FirstApplicableCase)
{
    enum Setup { Silent, Voice, Face500, Face300, Tracking, Motion, Walking };
    struct Case {
        Setup setup;
        float before;
        bool headDetector;
        float after;
    };
    Case const cases[] = {
        {Voice, 0.5f, false, 0.6f},      {Face500, 0.0f, false, 0.015f},
        {Face500, 0.5f, false, 0.55f},   {Face300, 0.5f, false, 0.5f - 0.00333f},
        {Tracking, 0.69f, false, 0.79f}, {Tracking, 0.7f, false, 0.7f},
        {Motion, 0.3f, false, 0.31f},    {Motion, 0.2f, false, 0.2f - 0.00333f},
        {Walking, 0.5f, false, 0.45f},   {Silent, 0.5f, true, 0.48f},
        {Silent, 0.001f, false, 0.0f},   {Voice, 0.95f, false, 1.0f},
    };
    for (Case const& c : cases) {
        TrackingParameters parameters;
        parameters.headDetector = c.headDetector;
        Person p(StandardCoordinate(0, 0, 2), c.before);
        switch (c.setup) {
        case Voice: p.setVoiceStatus(VoiceStatus(0.8f, true)); break;
        case Face500: p.setFaceDetected(1, 500, 1); break;
        case Face300: p.setFaceDetected(1, 300, 1); break;
        case Tracking: p.setMotionState(MotionState::TrackingMotion); break;
        case Motion: p.setMotionState(MotionState::MotionDetected); break;
        case Walking: p.setWalking(true); break;
        case Silent: break;
        }
        std::vector<Person> people{p};
        UpdateConfidence(parameters).onTick(2, people);
        EXPECT_FLOAT_EQ(people[0].getConfidence(), c.after) << c.setup << " " << c.before;
    }
}

TEST(RemoveStalePeople, ErasedInTheTickConfidenceRunsOut)
{
    TrackingParameters parameters;
    UpdateConfidence confidence(parameters);
    RemoveStalePeople stale;
    std::vector<Person> people{Person(StandardCoordinate(0, 0, 2), 0.006f), Person(StandardCoordinate(5, 0, 2), 0.5f)};
    int const kept = people[1].getId();
    for (int tick = 1; tick <= 2; ++tick) {
        confidence.onTick(tick, people);
        stale.onTick(tick, people);
        EXPECT_EQ(people.size(), tick == 1 ? 2u : 1u);
    }
    EXPECT_EQ(people[0].getId(), kept);
}

TEST(UpdateHistory, OneRecordPerPersonAndTick)
{
    std::vector<Person> people{Person(StandardCoordinate(0, 0, 2), 0.5f), Person(StandardCoordinate(5, 0, 2), 0.5f)};
    UpdateHistory rule;
    rule.onTick(1, people);
    rule.onTick(2, people);
    EXPECT_EQ(people[0].getHistorySize(), 2);
    EXPECT_EQ(people[1].getHistorySize(), 2);
}

} // namespace
} // namespace director::detail
