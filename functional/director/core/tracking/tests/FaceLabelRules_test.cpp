#include "director/FaceLabelRules.h"

#include <gtest/gtest.h>

#include <vector>

#include "TrackingTestSupport.h"
#include "director/Person.h"

namespace director::detail {
namespace {

Person face(int faceId, float confidence = 0.9f, std::string const& user = "")
{
    Person p(StandardCoordinate(0, 0, 2), confidence);
    p.setFaceDetected(faceId, 800, 0);
    if (!user.empty()) {
        FaceLabel label;
        label.faceId = faceId;
        label.userId = user;
        p.setFaceLabel(0, label);
    }
    return p;
}

struct ScriptedService : FaceRecognitionService {
    bool accept = true;
    std::vector<int> asked;
    bool request_face_recognition(int faceId) override
    {
        asked.push_back(faceId);
        return accept;
    }
    bool request_face_recognition_for_all(int) override { return false; }
};

struct FaceLabelRulesTest : ::testing::Test {
    director::testing::RecordingLogger logger;
    ScriptedService service;
    UpdateFaceRecStatus rule{&service, logger};
};

TEST_F(FaceLabelRulesTest, RecognitionIsAskedAgainAfterTheRetryInterval)
{
    struct Case {
        FaceRecognitionStatus status;
        int attempts;
        int setAt;
        int now;
        bool needed;
    } const cases[] = {
        {NotRequested, 0, 0, 0, true},         {NoMatch, 5, 1000, 1299, false},
        {NoMatch, 5, 1000, 1300, true},        {NeedMoreData, 1, 100, 149, false},
        {NeedMoreData, 6, 100, 1300, true},    {RecognitionError, 0, 500, 799, false},
        {RecognitionError, 0, 500, 800, true}, {QuerySent, 0, 0, 9999, false},
        {ReRecognize, 0, 0, 9999, false},      {Match, 0, 0, 9999, false},
        {Pending, 0, 0, 9999, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.status << " at " << c.now);
        Person p = face(4);
        for (int i = 0; i < c.attempts; ++i)
            p.setFaceRecStatus(c.setAt, QuerySent);
        p.setFaceRecStatus(c.setAt, c.status);
        EXPECT_EQ(rule.faceRecNeeded(c.now, p), c.needed);
    }
    EXPECT_FALSE(rule.faceRecNeeded(0, face(-1)));
    EXPECT_FALSE(rule.faceRecNeeded(0, face(4, 0.19f)));
}

TEST_F(FaceLabelRulesTest, ASentRequestMarksThePersonPendingAnUnsentOneIsAskedAgain)
{
    std::vector<Person> people = {face(4)};
    service.accept = false;
    rule.onTick(10, people);
    EXPECT_EQ(people[0].getFaceRecStatus(), NotRequested);
    EXPECT_TRUE(logger.lines.empty());
    service.accept = true;
    rule.onTick(11, people);
    rule.onTick(12, people);
    EXPECT_EQ(service.asked, (std::vector<int>{4, 4}));
    EXPECT_EQ(people[0].getFaceRecStatus(), Pending);
    EXPECT_EQ(logger.lines, (std::vector<std::string>{"D:UpdateFaceRecStatus: Requested recognition of face 4"}));
}

TEST_F(FaceLabelRulesTest, StatusesReachTheirFaceAndReRecognizeReachesEverybody)
{
    std::vector<Person> people = {face(4), face(5)};
    rule.onFaceRecStatus(20, 5, NoMatch, people);
    EXPECT_EQ(people[0].getFaceRecStatus(), NotRequested);
    EXPECT_EQ(people[1].getFaceRecStatus(), NoMatch);
    rule.onFaceRecStatus(21, 99, ReRecognize, people);
    for (Person const& p : people) {
        EXPECT_EQ(p.getFaceRecStatus(), ReRecognize);
        EXPECT_EQ(p.getLastFaceRecStatusTick(), -1);
    }
}

TEST_F(FaceLabelRulesTest, ALabelRemovesOtherCarriersOfItsUserAndNeverOnABlankUser)
{
    std::vector<Person> people = {face(30, 0.9f, "ann"), face(12), face(31), face(32, 0.9f, "bob")};
    FaceLabel blank;
    blank.faceId = 12;
    RemovePersonDuplicates().onFaceLabel(1, blank, people);
    EXPECT_EQ(people.size(), 4u) << "a blank user id names nobody";

    FaceLabel ann;
    ann.faceId = 12;
    ann.userId = "ann";
    RemovePersonDuplicates().onFaceLabel(1, ann, people);
    ConnectNewLabelToPerson().onFaceLabel(2, ann, people);
    ASSERT_EQ(people.size(), 3u);
    EXPECT_EQ(people[0].getFaceId(), 12);
    EXPECT_EQ(people[0].getUserId(), "ann");
    EXPECT_EQ(people[0].getFaceRecStatus(), Match);
    EXPECT_EQ(people[1].getUserId(), "");
    EXPECT_EQ(people[2].getUserId(), "bob");
}

} // namespace
} // namespace director::detail
