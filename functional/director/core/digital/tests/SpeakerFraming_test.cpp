#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FramerTestSupport.h"
#include "director/Participant.h"
#include "director/Person.h"
#include "director/TovrinFramer.h"

namespace director::testing {
namespace {

class SpeakerFramingTest : public FramerFixture {};

TEST_F(SpeakerFramingTest, LoneSpeakerKeepsTheSceneFraming)
{
    seat({{0, 0, 2.5f, true}});
    Framing const framing = framer.frameSpeaker();
    EXPECT_EQ(framing.getFramingType(), Widescope);
    EXPECT_TRUE(framing == framer.frameScene());
}

TEST_F(SpeakerFramingTest, SpeakerWithNeighbourGetsAClusterCloseUp)
{
    framer.enableFramingDecisionLogging();
    std::vector<int> const ids = seat({{-8, 0, 2.5f, true}, {0, 0, 2.5f}, {25, 0, 2.5f}});
    Framing const framing = framer.frameSpeaker();
    EXPECT_EQ(framing.getFramingType(), ClusterCloseUp);
    EXPECT_EQ(framing.getCameraId(), 'C');
    EXPECT_EQ(framing.getSubjectIds(), (std::vector<int>{ids[0], ids[1]}));
    auto const data = framing.getDecisionData();
    EXPECT_EQ(data.at("grouping"),
              "[[" + std::to_string(ids[2]) + "], [" + std::to_string(ids[0]) + "," + std::to_string(ids[1]) + "]]");
    EXPECT_EQ(data.at("speaker"), std::to_string(ids[0]));
    EXPECT_EQ(framer.evaluateSpeakerFraming(framing, {}), detail::Good);
}

TEST_F(SpeakerFramingTest, SpeakersApartGetATraditionalCloseUpOfBoth)
{
    std::vector<int> const ids = seat({{-30, 0, 3, true}, {0, 0, 3}, {30, 0, 3, true}});
    // The first speaker shares no crop with anybody.
    EXPECT_TRUE(framer.findPeopleCluster(*scene.getPerson(ids[0])).second.empty());
    Framing const framing = framer.frameSpeaker();
    EXPECT_EQ(framing.getFramingType(), TraditionalCloseUp);
    EXPECT_EQ(framing.getCameraId(), 'W');
    EXPECT_EQ(framing.getSubjectIds(), (std::vector<int>{ids[0], ids[2]}));
}

TEST_F(SpeakerFramingTest, NoSpeakerGivesTheSceneFraming)
{
    framer.enableFramingDecisionLogging();
    seat({{-8, 0, 2.5f}, {8, 0, 2.5f}});
    Framing const framing = framer.frameSpeaker();
    EXPECT_EQ(framing.getFramingType(), Widescope);
    EXPECT_EQ(framing.getDecisionData().at("active_speaker_not_found"), "true");
}

TEST_F(SpeakerFramingTest, GoodHistoricalFramingIsReusedForTwoMinutes)
{
    std::vector<int> const ids = seat({{-8, 0, 2.5f, true}, {0, 0, 2.5f}, {25, 0, 2.5f}});
    Framing const fresh = framer.frameSpeaker();
    // Nearly the same crop, shown a while ago.
    Framing shown(fresh.getCenter().move(0.5f, 0, 0), fresh.getHorizontalFieldOfView(), fresh.getCameraTraits(),
                  fresh.getFramingType(), 0.0f);
    shown.setSubjectIds(fresh.getSubjectIds());
    ASSERT_EQ(framer.evaluateSpeakerFraming(shown, {}), detail::Good);
    history.setTickNumber(100);
    history.storeFraming(shown, detail::Participant());
    framer.enableFramingDecisionLogging();

    history.setTickNumber(1300);
    Framing const reused = framer.frameSpeaker();
    EXPECT_TRUE(reused == shown);
    auto const data = reused.getDecisionData();
    EXPECT_EQ(data.at("reused"), "true");
    EXPECT_EQ(data.count("crop_before_reuse"), 1u);
    EXPECT_EQ(data.count("people"), 1u);
    EXPECT_EQ(data.count("grouping"), 1u);
    EXPECT_EQ(data.count("crop"), 1u);
    EXPECT_EQ(data.at("speaker"), std::to_string(ids[0]));
    EXPECT_EQ(data.count("crop_cost"), 0u);
    EXPECT_EQ(logger.lines.back(), "X:Found reusable framing");

    history.setTickNumber(1301);
    EXPECT_TRUE(framer.frameSpeaker() == fresh);
}

TEST_F(SpeakerFramingTest, HistoricalFramingOfOtherPeopleIsNotReused)
{
    seat({{-8, 0, 2.5f, true}, {0, 0, 2.5f}});
    Framing const fresh = framer.frameSpeaker();
    Framing shown(fresh.getCenter().move(0.5f, 0, 0), fresh.getHorizontalFieldOfView(), fresh.getCameraTraits(),
                  fresh.getFramingType(), 0.0f);
    shown.setSubjectIds({999});
    history.storeFraming(shown, detail::Participant());
    EXPECT_TRUE(framer.frameSpeaker() == fresh);
}

TEST_F(SpeakerFramingTest, ConversationPartnersFaceEachOther)
{
    std::vector<int> const ids = seat({{-3, 0, 3}, {3, 0, 3}, {30, 0, 2.5f}});
    scene.getPerson(ids[0])->setPose(45);
    scene.getPerson(ids[1])->setPose(-45);
    scene.getPerson(ids[2])->setPose(10);
    std::vector<detail::Person> const partners = framer.findConversatingPeople(*scene.getPerson(ids[0]));
    ASSERT_EQ(partners.size(), 2u);
    EXPECT_EQ(partners[0].getId(), ids[0]);
    EXPECT_EQ(partners[1].getId(), ids[1]);
    EXPECT_TRUE(framer.findConversatingPeople(*scene.getPerson(ids[2])).empty());
}

TEST_F(FramerFixture, MinimalFramerAlwaysShowsTheFullOverview)
{
    seat({{-8, 0, 2.5f, true}});
    detail::TovrinFramer minimal(scene, tovrinConfig(), logger);
    CameraTraits const& primary = tovrinConfig().getPrimaryCamera();
    for (Framing const& f : {minimal.frameScene(), minimal.frameSpeaker(), minimal.framePreset(),
                             minimal.defaultFraming(), minimal.standbyFraming()}) {
        EXPECT_TRUE(f.isValid());
        EXPECT_EQ(f.getFramingType(), FullOverview);
        EXPECT_EQ(f.getCameraId(), primary.cameraId());
        EXPECT_EQ(f.getRollAngle(), 0.0f);
    }
    Framing const away(CameraCoordinate(80, 60, 2), 5, primary, TraditionalCloseUp, 0);
    EXPECT_EQ(minimal.evaluateSceneFraming(away), detail::Good);
    EXPECT_EQ(minimal.evaluateSpeakerFraming(away), detail::Good);
}

} // namespace
} // namespace director::testing
