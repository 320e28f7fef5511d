/*
 * Feeds made-up person regions to the analyser and checks which focus regions it hands to its
 * focuser, at which update and for which lenses. The fixture shows the wide lens with the whole
 * overview first, so a test can feed regions straight away. Each hand-over is kept as one entry in
 * call order, and tests clear that list between phases. Much rests on counting updates: a still
 * person is sent at the twentieth, and a lens switch is pending while the two crop settings name
 * different lenses.
 */
#include "camcore/RoiAnalyzer.h"

#include <vector>

#include <gtest/gtest.h>

#include "capture_logger.h"
#include "director/ProductProfiles.h"

namespace {

// The analyser with its focuser call kept for the test.
class RecordingAnalyzer : public RoiAnalyzer {
public:
    using RoiAnalyzer::RoiAnalyzer;
    // The outer index is the call to the focuser, the inner one the region within that call.
    std::vector<std::vector<FocusRoi>> sent;

protected:
    void sendRoisToFocuser(std::vector<FocusRoi> const& rois) override { sent.push_back(rois); }
};

director::RegionOfInterest person(int id, float azimuth, float distance, bool speaking = false, float elevation = 0.0f)
{
    constexpr float size = 4.0f;
    // Azimuth grows to the left, so the first corner, top left, has the larger one. At azimuth 10
    // the corners lie at 12 and 8; the full size goes to either side in elevation, so the box is 4
    // degrees wide and 8 high.
    return {director::StandardCoordinate(azimuth + size / 2, elevation + size, distance),
            director::StandardCoordinate(azimuth - size / 2, elevation - size, distance),
            speaking,
            true,
            false,
            "",
            "",
            id,
            0};
}

// Every read-out window centred on its sensor.
std::map<char, int> centred()
{
    return {{'C', 243}, {'L', 243}, {'R', 243}, {'W', 0}};
}

class RoiAnalysis : public ::testing::Test {
protected:
    RoiAnalysis() : analyzer(director::korvaneConfig(), log) { show('W', wholeWide()); }

    static director::Crop wholeWide() { return director::Crop::fullOverview(16.0f / 9.0f); }
    // The crop of `lens` shown and no switch pending.
    void show(char lens, director::Crop const& crop)
    {
        const CropSetting s{crop, lens, centred()};
        // The first setting is the one to come, the second the one shown; passing the same one
        // twice leaves no switch open.
        analyzer.updateCrops(s, s);
    }
    void feed(std::vector<director::RegionOfInterest> const& rois, int times = 1)
    {
        for (int i = 0; i < times; ++i)
            analyzer.updateRois(rois);
    }
    // The (id, sensor) pairs of one focuser update.
    static std::vector<std::pair<int, unsigned>> ids(std::vector<FocusRoi> const& rois)
    {
        std::vector<std::pair<int, unsigned>> out;
        for (FocusRoi const& r : rois)
            out.emplace_back(r.id, r.lens);
        return out;
    }
    using Ids = std::vector<std::pair<int, unsigned>>;

    camcoretest::CaptureLogger log;
    RecordingAnalyzer analyzer;
};

TEST_F(RoiAnalysis, NobodyBeforeAndNowSendsNothing)
{
    // More than the twenty updates after which a still person is sent, so the silence is not just
    // waiting.
    feed({}, 30);
    EXPECT_TRUE(analyzer.sent.empty());
    EXPECT_TRUE(analyzer.isRoiNew(0));
}

TEST_F(RoiAnalysis, AStillPersonIsSentOnceAtTheTwentiethUpdateForEveryLensThatShowsThemWhole)
{
    feed({person(5, 0.0f, 3.0f)}, 19);
    EXPECT_TRUE(analyzer.sent.empty());
    feed({person(5, 0.0f, 3.0f)});
    ASSERT_EQ(analyzer.sent.size(), 1u);
    // The wide lens, the centre and the left tele; the right one shows only
    // part of them.
    EXPECT_EQ(ids(analyzer.sent[0]), (Ids{{5, 0}, {5, 2}, {5, 3}}));
    const FocusRoi& wide = analyzer.sent[0][0];
    EXPECT_FLOAT_EQ(wide.distance, 3.0f);
    EXPECT_FALSE(wide.depthMapInvalid);
    EXPECT_GT(wide.section.width, 0);
    // The whole grid is 78 wide, so a smaller width shows that a person's own region was sent.
    EXPECT_LT(wide.section.width, 78);
    EXPECT_FALSE(analyzer.isRoiNew(5));
    feed({person(5, 0.0f, 3.0f)}, 30);
    EXPECT_EQ(analyzer.sent.size(), 1u);
}

TEST_F(RoiAnalysis, AMovedPersonIsSentWhenStillAgainTogetherWithTheOthersTheFocuserHas)
{
    feed({person(1, 0.0f, 3.0f), person(2, 10.0f, 2.0f)}, 20);
    ASSERT_EQ(analyzer.sent.size(), 1u);
    // Copied, because the list it comes from is cleared before the comparison at the end.
    const FocusRoi other = analyzer.sent[0][1];
    ASSERT_EQ(other.id, 2);
    analyzer.sent.clear();
    // 1 walks to the right; while walking the focuser keeps the old region.
    for (int step = 1; step <= 5; ++step)
        feed({person(1, -4.0f * static_cast<float>(step), 3.0f), person(2, 10.0f, 2.0f)});
    EXPECT_TRUE(analyzer.sent.empty());
    // Standing at the new place, they are sent once the window is still.
    int updates = 0;
    // The cap ends the loop if nothing is ever sent; the checks below then fail.
    while (analyzer.sent.empty() && updates < 25) {
        feed({person(1, -20.0f, 3.0f), person(2, 10.0f, 2.0f)});
        ++updates;
    }
    // After at most twenty updates at -20 degrees the window holds nothing of the walk any more; a
    // count of ten or less would mean that the person was sent too early.
    EXPECT_GT(updates, 10);
    EXPECT_LE(updates, 20);
    ASSERT_EQ(analyzer.sent.size(), 1u);
    // On the wide lens: 1 at the new place, 2 again with its old region.
    std::vector<FocusRoi> wide;
    for (FocusRoi const& r : analyzer.sent[0])
        if (r.lens == 0)
            wide.push_back(r);
    ASSERT_EQ(ids(wide), (Ids{{1, 0}, {2, 0}}));
    EXPECT_GT(wide[0].section.x, 50); // azimuth grows to the left
    EXPECT_EQ(wide[1].section.x, other.section.x);
}

TEST_F(RoiAnalysis, WhenTheLastVisiblePersonLeavesTheLensGetsTheWholeGrid)
{
    feed({person(4, 0.0f, 3.0f)}, 20);
    analyzer.sent.clear();
    // A single empty update is enough: leaving is not held back by the window as arriving is.
    feed({});
    ASSERT_EQ(analyzer.sent.size(), 1u);
    // The same three lenses that had shown the person are reset, under id -3 instead of a
    // person's.
    ASSERT_EQ(ids(analyzer.sent[0]), (Ids{{-3, 0}, {-3, 2}, {-3, 3}}));
    const FocusRoi& r = analyzer.sent[0][0];
    EXPECT_FLOAT_EQ(r.distance, 666.0f);
    EXPECT_EQ(r.section.width, 78);
    EXPECT_EQ(r.section.height, 45);
    feed({}, 5);
    EXPECT_EQ(analyzer.sent.size(), 1u);
}

TEST_F(RoiAnalysis, UpdatesWaitWhileNoCropIsShownOrTheLensSwitches)
{
    const CropSetting none{director::EMPTY_CROP, ' ', invalidVWinPos()};
    analyzer.updateCrops(none, none);
    feed({person(1, 0.0f, 3.0f)}, 25);
    // One line for each of the 25 updates. As that is more than a full window, the missing crop
    // alone explains why nothing is sent.
    EXPECT_EQ(log.find("Active lens not set").size(), 25u);
    EXPECT_TRUE(analyzer.sent.empty());
    analyzer.updateCrops({director::Crop({-0.5f, -0.3f}, {0.5f, 0.3f}), 'C', centred()}, {wholeWide(), 'W', centred()});
    EXPECT_TRUE(analyzer.isLensSwitchOngoing());
    feed({person(1, 0.0f, 3.0f)});
    EXPECT_EQ(log.find("Changing lenses from W to C").size(), 1u);
    EXPECT_TRUE(analyzer.sent.empty());
    show('C', director::Crop({-0.5f, -0.3f}, {0.5f, 0.3f}));
    // One update is enough now, as the person has already stood still for 26 updates that sent
    // nothing.
    feed({person(1, 0.0f, 3.0f)});
    ASSERT_EQ(analyzer.sent.size(), 1u);
}

TEST_F(RoiAnalysis, TheNewLensFocusesOnTheSpeakerElseTheNearestInItsCropElseTheWholeGrid)
{
    const director::Crop left({-0.9f, -0.3f}, {-0.1f, 0.3f});
    const CropSetting pending{left, 'C', centred()};
    analyzer.updateCrops(pending, {wholeWide(), 'W', centred()});

    // Nobody has been fed yet, so the region falls back to the whole grid of the pending lens, C,
    // which has number 2.
    FocusRoi r = analyzer.focusRoiForMostRelevantPerson();
    EXPECT_EQ(r.id, -4);
    EXPECT_FLOAT_EQ(r.distance, -1.0f);
    EXPECT_EQ(r.lens, 2u);
    EXPECT_EQ(r.section.width, 78);

    // 1 is nearest but right of the crop; 2 is in it (azimuth grows to
    // the left); 3 speaks, wherever it is.
    feed({person(1, -10.0f, 1.5f), person(2, 8.0f, 3.0f), person(3, -12.0f, 4.0f)});
    r = analyzer.focusRoiForMostRelevantPerson();
    EXPECT_EQ(r.id, 2);
    EXPECT_FLOAT_EQ(r.distance, 3.0f);
    // Only the speaking flag differs from the update before: person 3 is the farthest and outside
    // the crop, and still wins.
    feed({person(1, -10.0f, 1.5f), person(2, 8.0f, 3.0f), person(3, -12.0f, 4.0f, true)});
    r = analyzer.focusRoiForMostRelevantPerson();
    EXPECT_EQ(r.id, 3);
    EXPECT_FLOAT_EQ(r.distance, 4.0f);
    EXPECT_GT(r.section.x, 39);
    EXPECT_EQ(analyzer.makeGlobalFocusRoi(1).id, -1);
    EXPECT_FLOAT_EQ(analyzer.makeGlobalFocusRoi(1).distance, 666.0f);
}

TEST_F(RoiAnalysis, ALaterRegionOfTheSameIdReplacesTheEarlierInOneUpdate)
{
    feed({person(6, 30.0f, 2.0f), person(6, 0.0f, 3.0f)}, 10);
    EXPECT_FALSE(analyzer.isRoiGone(6));
    const CropSetting pending{wholeWide(), 'W', centred()};
    analyzer.updateCrops(pending, pending);
    // The two regions differ in distance, so 3.0 tells that the later one was kept. Had the one at
    // 2.0 metres stayed as well, it would be the nearer.
    const FocusRoi r = analyzer.focusRoiForMostRelevantPerson();
    EXPECT_EQ(r.id, 6);
    EXPECT_FLOAT_EQ(r.distance, 3.0f);
}

} // namespace
