#include "focus_korvane/focus_korvane.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "focus_board.h"
#include "focus_korvane/focus_offset.h"
#include "scripted_searcher.h"
#include "testsupport/special_files.h"

namespace {

using focustest::occurrences;

class FocusControl : public focustest::FocusBoardTest {
protected:
    void TearDown() override
    {
        focus_korvane_stop();
        FocuserKorvane::makeConfig("SWEEP");
        FocusBoardTest::TearDown();
    }
    void run(int frames)
    {
        for (int i = 0; i < frames; ++i) {
            step_frames(1);
            focus_korvane_run();
        }
    }
    // Runs until every enabled lens has locked; false when that takes more
    // than `limit` frames.
    bool until_locked(int limit)
    {
        for (int i = 0; i < limit; ++i) {
            run(1);
            if (focus_korvane_is_search_locked())
                return true;
        }
        return false;
    }
};

TEST_F(FocusControl, WithoutAFocuserEverythingIsSettled)
{
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(focus_korvane_is_started(), 0);
        EXPECT_EQ(focus_korvane_is_search_locked(), 1);
        EXPECT_EQ(focus_korvane_is_search_locked_lens(2), 1);
        EXPECT_EQ(focus_korvane_get_brenvik_mode(), 0);
        EXPECT_STREQ(focus_korvane_get_algorithm_name(), "Focus object not created");
        EXPECT_EQ(focus_korvane_set_algorithm("SWEEP"), -1);
        focus_korvane_run();
        focus_korvane_trigger();
        focus_korvane_set_updated_rois_in_scene(nullptr, 0);
        focus_korvane_start();
        EXPECT_EQ(focus_korvane_is_started(), 1);
        focus_korvane_stop();
    }
}

TEST_F(FocusControl, AlgorithmsByExactNameAndAStartReturnsToTheDefault)
{
    focus_korvane_start();
    const std::string initial = focus_korvane_get_algorithm_name();
    for (const char* name : {"sweep", "SWEEPX", "SWEE", ""})
        EXPECT_EQ(focus_korvane_set_algorithm(name), -1) << name;
    EXPECT_EQ(focus_korvane_get_algorithm_name(), initial);
    EXPECT_EQ(focus_korvane_set_algorithm("SWEEP"), 0);
    EXPECT_STREQ(focus_korvane_get_algorithm_name(), "SWEEP");
    focus_korvane_start();
    EXPECT_EQ(focus_korvane_get_algorithm_name(), initial);
    EXPECT_STRNE(focus_korvane_get_algorithm_name(), "SWEEP");
}

TEST_F(FocusControl, AllFourLensesFocusOnTheRoom)
{
    focus_korvane_start();
    ASSERT_EQ(focus_korvane_set_algorithm("SWEEP"), 0);
    EXPECT_EQ(focus_korvane_is_search_locked(), 0);
    ASSERT_TRUE(until_locked(200));
    run(1);
    // The room is 2 m away: the tele lenses are sharp at 111, the wide lens
    // half-way between 162 and 163.
    for (int lens : {1, 2, 3})
        EXPECT_EQ(motor(lens), 111) << lens;
    EXPECT_GE(motor(0), 162);
    EXPECT_LE(motor(0), 163);
    for (size_t lens = 0; lens < 4; ++lens)
        EXPECT_EQ(focus_korvane_is_search_locked_lens(lens), 1);
}

TEST_F(FocusControl, AfterStartTheDirectionSearcherFocusesEveryLens)
{
    focus_korvane_start();
    EXPECT_STREQ(focus_korvane_get_algorithm_name(), "DIR");
    EXPECT_EQ(focus_korvane_is_search_locked(), 0);
    ASSERT_TRUE(until_locked(400));
    run(3);
    for (int lens : {1, 2, 3})
        EXPECT_NEAR(motor(lens), 111, 1) << lens;
    EXPECT_NEAR(motor(0), 162.5, 1.5);
    // Noise alone starts no new search.
    run(100);
    EXPECT_EQ(focus_korvane_is_search_locked(), 1);
}

TEST_F(FocusControl, TheDepthMapSearcherSweepsOnceAndLocksEveryLens)
{
    focus_korvane_start();
    ASSERT_EQ(focus_korvane_set_algorithm("DEPTHMAP"), 0);
    EXPECT_EQ(focus_korvane_is_search_locked(), 0);
    ASSERT_TRUE(until_locked(400));
    run(3);
    for (int lens : {1, 2, 3})
        EXPECT_NEAR(motor(lens), 111, 1) << lens;
    run(100);
    EXPECT_EQ(focus_korvane_is_search_locked(), 1);
}

TEST_F(FocusControl, PanoramaSideLensesFollowTheCentreWithTheirOffsets)
{
    focus_korvane_start();
    ASSERT_EQ(focus_korvane_set_algorithm("SWEEP"), 0);
    focus_korvane_set_offsets(2.5f, -1.4f); // rounded: 3, -1
    focus_korvane_set_panorama_mode(1);
    EXPECT_EQ(focus_korvane_get_brenvik_mode(), 1);
    ASSERT_TRUE(until_locked(200)) << "the centre lens alone decides";
    run(40);
    EXPECT_EQ(motor(2), 111);
    EXPECT_EQ(motor(3), 114);
    EXPECT_EQ(motor(1), 110);
    focus_korvane_set_panorama_mode(0);
    EXPECT_EQ(focus_korvane_get_brenvik_mode(), 0);
}

TEST_F(FocusControl, StoredOffsetsAreTruncatedAtStart)
{
    focus_offset_analyzer_add_offset(FocusOffsetEntry{2.7f, -1.6f, 40, 0.0f, 0.1f, "Good", "2024-01-31 13:45:07"});
    place(2, 110);
    place(1, 110);
    place(3, 110);
    focus_korvane_start();
    // Searchers that have already locked: only the following moves.
    focustest::use_scripted();
    focustest::script.startLocked = true;
    focus_korvane_reset();
    focus_korvane_set_panorama_mode(1);
    run(5);
    EXPECT_EQ(motor(3), 112);
    EXPECT_EQ(motor(1), 109);
    focus_korvane_set_offsets(2.7f, -1.6f);
    run(5);
    EXPECT_EQ(motor(3), 113);
    EXPECT_EQ(motor(1), 108);
}

TEST_F(FocusControl, StartsWithoutOffsetsWhenAFifoTakesTheFilesPlace)
{
    const char* const offsets = "/config/sysconfig/focusoffset";
    testsupport::make_fifo(boardtest::shared_sysroot(), offsets);
    const auto run = testsupport::result_unless_stuck([] {
        evlog::Capture capture;
        focus_korvane_start();
        std::printf("%d|%s", focus_korvane_is_started(), capture.text().c_str());
        return 0;
    });
    ::unlink(boardtest::shared_sysroot().path(offsets).c_str());
    ASSERT_TRUE(run.has_value()) << "the start waited on the FIFO";
    EXPECT_EQ(run->out, "1|Refusing /config/sysconfig/focusoffset: not a regular file\n");
}

TEST_F(FocusControl, ExposureDisturbanceStopsASearchOnce)
{
    focus_korvane_start();
    ASSERT_EQ(focus_korvane_set_algorithm("SWEEP"), 0);
    run(3);
    EXPECT_EQ(focus_korvane_is_search_locked_lens(1), 0);
    capture_log(2);
    focus_korvane_trigger_not_locked();
    focus_korvane_trigger_not_locked();
    const std::string text = log();
    EXPECT_EQ(occurrences(text, "Trigger not locked focusers, lens 1. Probably disturbed by AE!\n"), 1u);
    EXPECT_EQ(focus_korvane_is_search_locked_lens(1), 1);
    // The pending triggers start the searches again at the next run.
    run(1);
    EXPECT_EQ(focus_korvane_is_search_locked(), 0);
}

TEST_F(FocusControl, SceneRegionsAreCheckedWhereTheyEnter)
{
    focus_korvane_start();
    capture_log(2);
    focus_korvane_set_updated_rois_in_scene(nullptr, 0);
    FocusRoi bad{3, false, 9, 2.0f, {0, 0, 4, 4}};
    focus_korvane_set_updated_rois_in_scene(&bad, 1);
    focus_korvane_set_roi_to_focus_on(&bad);
    focus_korvane_set_roi_to_focus_on(nullptr);
    focus_korvane_set_crop(2, nullptr);
    focus_korvane_trigger_lens(9);
    focus_korvane_enable_single_lens(7);
    focus_korvane_print_info_lens(9, 0);
    const std::string text = log();
    EXPECT_EQ(occurrences(text, "New scene rois (#rois: 0):\n"), 2u);
    EXPECT_NE(text.find("focus: scene roi 3 names lens 9, ignored\n"), std::string::npos);
    EXPECT_NE(text.find("focus: no lens 7, single-lens mode unchanged\n"), std::string::npos);
}

} // namespace
