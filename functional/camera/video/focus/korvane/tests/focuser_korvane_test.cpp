#include "focus_korvane/FocuserKorvane.h"

#include <gtest/gtest.h>

#include "focus_board.h"
#include "scripted_searcher.h"

namespace {

using focustest::go;
using focustest::occurrences;
using focustest::script;

bool same(const grid_section& a, const grid_section& b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

FocusRoi roi(int id, unsigned lens, grid_section section)
{
    return FocusRoi{id, false, lens, 2.0f, section};
}

class FourLenses : public focustest::FocusBoardTest {
protected:
    void TearDown() override
    {
        focuser_.reset();
        FocuserKorvane::makeConfig("SWEEP");
        FocusBoardTest::TearDown();
    }
    // A focuser with the configuration of `algorithm` whose searchers play
    // the script.
    FocuserKorvane& make(const char* algorithm)
    {
        focuser_ = std::make_unique<FocuserKorvane>();
        FocuserKorvane::makeConfig(algorithm);
        focustest::use_scripted();
        focuser_->initialize();
        return *focuser_;
    }
    void run(int frames = 1)
    {
        for (int i = 0; i < frames; ++i) {
            step_frames(1);
            focuser_->run();
        }
    }
    void lock_all()
    {
        for (unsigned i = 0; i < NUM_LENSES; ++i)
            focuser_->lens(i).getSearcher()->stop();
    }

    std::unique_ptr<FocuserKorvane> focuser_;
};

TEST_F(FourLenses, ACropChangeResetsOnlyThatLensWhileSweeping)
{
    FocuserKorvane& f = make("SWEEP");
    lock_all();
    const int created = script.created;
    const grid_section crop{10, 5, 40, 20};
    f.setCrop(CENTER, crop);
    EXPECT_EQ(f.getActiveLens(), CENTER);
    EXPECT_EQ(script.created, created + 1) << "the lens restarts its search";
    for (unsigned i : {0u, 1u, 3u})
        EXPECT_FALSE(f.lens(i).hasPendingTrigger());
    f.setCrop(CENTER, crop);
    EXPECT_EQ(script.created, created + 1) << "the same crop again changes nothing";

    // Off the grid by one row is refused; the last row still fits.
    f.setCrop(RIGHT, {0, 40, 78, 6});
    EXPECT_EQ(f.getActiveLens(), CENTER);
    f.setCrop(RIGHT, {0, 39, 78, 6});
    EXPECT_EQ(f.getActiveLens(), RIGHT);
    EXPECT_TRUE(same(f.lens(RIGHT).getCrop(), {0, 39, 78, 6}));
}

TEST_F(FourLenses, ALensChangeTriggersTheLockedLensesWithTheDepthMap)
{
    FocuserKorvane& f = make("DEPTHMAP");
    f.lens(WIDE).getSearcher()->stop();
    f.lens(RIGHT).getSearcher()->stop();
    capture_log(1);
    const int created = script.created;
    f.setCrop(CENTER, {10, 5, 40, 20});
    EXPECT_NE(log().find("New lens: 2,\n"), std::string::npos);
    EXPECT_EQ(script.created, created) << "no reset on a new crop";
    EXPECT_TRUE(f.lens(WIDE).hasPendingTrigger());
    EXPECT_TRUE(f.lens(RIGHT).hasPendingTrigger());
    EXPECT_FALSE(f.lens(LEFT).hasPendingTrigger()) << "still searching";
    EXPECT_FALSE(f.lens(CENTER).hasPendingTrigger());
}

TEST_F(FourLenses, SideLensesFollowTheCentreOneStepAtATime)
{
    struct Case {
        int centre, left, right;
        int leftAfter, rightAfter;
    };
    // Offsets CL 3 and CR -2: both sides follow the left lens's corrected
    // position, one step towards the centre.
    const Case cases[] = {
        {110, 110, 105, 111, 106},
        {110, 113, 108, 113, 108},
        {110, 120, 100, 119, 114},
    };
    for (const Case& c : cases) {
        place(CENTER, c.centre);
        place(LEFT, c.left);
        place(RIGHT, c.right);
        FocuserKorvane& f = make("SWEEP");
        f.setOffsets(3, -2);
        f.setBrenvikMode(true);
        f.lens(CENTER).getSearcher()->stop();
        run();
        step_frames(1);
        EXPECT_EQ(motor(LEFT), c.leftAfter) << c.left;
        EXPECT_EQ(motor(RIGHT), c.rightAfter) << c.right;
        EXPECT_EQ(motor(CENTER), c.centre);
    }
}

TEST_F(FourLenses, SynchronousSearchWaitsForTheOtherLenses)
{
    FocuserKorvane& f = make("DEPTHMAP");
    f.lens(RIGHT).getSearcher()->stop();
    f.lens(CENTER).getSearcher()->stop();
    f.lens(LEFT).getSearcher()->stop();
    f.trigger(RIGHT);
    capture_log(2);
    run(3);
    EXPECT_TRUE(f.lens(RIGHT).hasPendingTrigger()) << "the wide lens is still searching";
    const std::string text = log();
    EXPECT_EQ(occurrences(text, "Trigger pending for lens 1, lenses not currently locked and stopped: 0, \n"), 1u);

    f.lens(WIDE).getSearcher()->stop();
    run();
    EXPECT_FALSE(f.lens(RIGHT).hasPendingTrigger());
    EXPECT_FALSE(f.isLockedAndStopped(RIGHT)) << "its search has begun";
}

TEST_F(FourLenses, RegionsToFocusOn)
{
    EXPECT_TRUE(same(FocuserKorvane::makeTorsoSection({30, 10, 4, 4}), {26, 10, 13, 17}));
    EXPECT_TRUE(same(FocuserKorvane::makeTorsoSection({76, 40, 4, 4}), {72, 40, 6, 5}));

    FocuserKorvane& f = make("DEPTHMAP");
    lock_all();
    // The crop goes to the lens itself: the active lens would not search.
    f.lens(RIGHT).setCrop({10, 5, 40, 20});
    // Nothing confirmed yet: the whole crop, whatever the region.
    EXPECT_TRUE(same(f.calculateAreaInAaaGridToFocusOn(roi(3, RIGHT, {30, 10, 4, 4})), {10, 5, 40, 20}));

    // A search of the right lens confirms what the scene held at its start.
    f.setUpdatedRois({roi(3, RIGHT, {30, 10, 4, 4}), roi(5, CENTER, {40, 10, 4, 4})});
    script.steps = {{go(112), true}};
    run(4);
    ASSERT_EQ(f.getConfirmedRois(RIGHT).size(), 2u);

    struct Case {
        FocusRoi roi;
        grid_section area;
    };
    FocusRoi moved = roi(FOCUS_ROI_MOVED, RIGHT, {0, 0, 78, 45});
    moved.depthMapInvalid = true;
    const Case cases[] = {
        {roi(3, RIGHT, {31, 11, 4, 4}), {26, 10, 13, 17}},               // found: its torso
        {roi(FOCUS_ROI_GLOBAL, RIGHT, {0, 0, 78, 45}), {10, 5, 40, 20}}, // the crop
        {moved, {20, 7, 20, 16}},                                        // centre of the crop
        {roi(5, RIGHT, {40, 10, 4, 4}), {20, 7, 20, 16}},                // confirmed for another lens only
    };
    for (const Case& c : cases)
        EXPECT_TRUE(same(f.calculateAreaInAaaGridToFocusOn(c.roi), c.area)) << c.roi.id;
}

TEST_F(FourLenses, KeepsAFocusPositionHistoryPerRegion)
{
    FocuserKorvane& f = make("DEPTHMAP");
    lock_all();
    f.setUpdatedRois({roi(3, RIGHT, {30, 10, 4, 4}), roi(4, RIGHT, {50, 10, 4, 4})});
    EXPECT_TRUE(f.lens(RIGHT).hasPendingTrigger());
    script.steps = {{go(112), true}};
    run(4);
    // The searcher's answer for each region's torso: 100 + its column.
    ASSERT_EQ(f.getRoiDistances(RIGHT).size(), 2u);
    EXPECT_EQ(f.getRoiDistances(RIGHT).at(3).front().distance, 126.0f);
    EXPECT_EQ(f.getRoiDistances(RIGHT).at(4).front().distance, 146.0f);

    // The person with id 4 leaves; the next search adds to id 3 only.
    f.setUpdatedRois({roi(3, RIGHT, {30, 10, 4, 4})});
    script.roiAnswer = 90;
    script.steps = {{go(112), true}};
    run(4);
    EXPECT_EQ(f.getRoiDistances(RIGHT).at(3).size(), 2u);
    EXPECT_EQ(f.getRoiDistances(RIGHT).at(4).size(), 1u);

    capture_log(0);
    f.printInfoLens(RIGHT, 0);
    const std::string text = log();
    EXPECT_NE(text.find("focus1: All distances histogram:\nfocus1:  116 117"), std::string::npos) << text;
    EXPECT_NE(text.find("focus1: Active   id:    3: 126.0, 116.0, \n"), std::string::npos) << text;
    EXPECT_NE(text.find("focus1: Inactive id:    4: 146.0, \n"), std::string::npos) << text;
    EXPECT_EQ(focus_logger_debug_print_get_level(), 0) << "the printout restores the level";
}

TEST_F(FourLenses, ARegionUpdateReplacesTheLensesRegions)
{
    FocuserKorvane& f = make("DEPTHMAP");
    lock_all();
    f.setUpdatedRois({roi(3, RIGHT, {30, 10, 4, 4}), roi(4, RIGHT, {50, 10, 4, 4}), roi(7, LEFT, {5, 5, 4, 4})});
    EXPECT_EQ(f.getLatestRois().size(), 3u);
    f.setUpdatedRois({roi(FOCUS_ROI_GLOBAL, RIGHT, {0, 0, 78, 45})});
    ASSERT_EQ(f.getLatestRois().size(), 1u);
    EXPECT_EQ(f.getLatestRois().front().id, 7);

    capture_log(0);
    f.printInfoLens(RIGHT, 0);
    const std::string text = log();
    EXPECT_NE(text.find("focus1: All distances histogram:\nfocus1: <Histogram is empty>\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Roi Distances"), std::string::npos);
}

TEST_F(FourLenses, ExposureDisturbanceRestartsOnlySearchingLenses)
{
    FocuserKorvane& f = make("SWEEP");
    f.lens(WIDE).getSearcher()->stop();
    capture_log(2);
    f.triggerNotLocked();
    f.triggerNotLocked();
    const std::string text = log();
    EXPECT_EQ(occurrences(text, "Probably disturbed by AE!"), 3u);
    EXPECT_EQ(text.find("lens 0. Probably"), std::string::npos);
    EXPECT_FALSE(f.lens(WIDE).hasPendingTrigger());
    for (unsigned i : {1u, 2u, 3u}) {
        EXPECT_TRUE(f.lens(i).hasPendingTrigger());
        EXPECT_TRUE(f.lens(i).isInvalidSearch());
        EXPECT_TRUE(f.isLockedAndStopped(i));
    }
}

} // namespace
