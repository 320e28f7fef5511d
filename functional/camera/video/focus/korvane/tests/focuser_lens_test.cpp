#include "focus_korvane/FocuserLens.h"

#include <cmath>

#include <gtest/gtest.h>

#include "focus_board.h"
#include "focus_korvane/FocuserKorvane.h"
#include "scripted_searcher.h"

namespace {

using focustest::go;
using focustest::script;
using focustest::Step;
using focustest::step;

class LensFocus : public focustest::FocusBoardTest {
protected:
    void SetUp() override
    {
        FocusBoardTest::SetUp();
        FocuserKorvane::makeConfig("SWEEP");
    }
    void TearDown() override
    {
        lens_.reset();
        FocusBoardTest::TearDown();
    }
    FocuserLens& make(unsigned number = CENTER)
    {
        lens_ = std::make_unique<FocuserLens>(number, FocuserKorvane::motorNames[number], number == WIDE ? 149 : 101,
                                              number == WIDE ? 165 : 114, number == WIDE ? 175 : 127,
                                              number == WIDE ? 4 : 8);
        lens_->initialize();
        return *lens_;
    }
    // One 30 Hz focus step on a new frame.
    void frame()
    {
        step_frames(1);
        focusstat_sync();
        lens_->run();
    }
    // Frames until the lens locks; -1 when it does not within `limit`.
    int until_locked(int limit)
    {
        for (int i = 1; i <= limit; ++i) {
            frame();
            if (lens_->isLockedAndStopped())
                return i;
        }
        return -1;
    }

    std::unique_ptr<FocuserLens> lens_;
};

TEST_F(LensFocus, SweepsToThePeakAndHoldsItUntilTheSceneChanges)
{
    place(CENTER, 140);
    FocuserLens& lens = make();
    ASSERT_GT(until_locked(200), 0);
    frame();
    EXPECT_EQ(motor(CENTER), 111) << "sharp on the room at 2 m";
    EXPECT_EQ(lens.getLockedFocusPos(), 111);

    // Noise alone never starts a new search.
    for (int i = 0; i < 300; ++i) {
        frame();
        ASSERT_TRUE(lens.isLockedAndStopped()) << "frame " << i;
    }
    EXPECT_EQ(motor(CENTER), 111);

    // A person walks up to 1 m: once the scene is at rest again the lens
    // searches anew and focuses on the person, the nearer subject.
    show(with_person(2.0, 1.0));
    int searching = 0;
    for (int i = 0; i < 600 && !(searching && lens.isLockedAndStopped()); ++i) {
        frame();
        if (!lens.isLockedAndStopped() && !searching)
            searching = i + 1;
    }
    EXPECT_GE(searching, 110);
    EXPECT_TRUE(lens.isLockedAndStopped());
    frame();
    EXPECT_EQ(motor(CENTER), 103);
}

TEST_F(LensFocus, DirFocusesOnTheRoomFromEveryStartPosition)
{
    // The room at 2 m: the tele lenses are sharpest at 111, the wide lens
    // half-way between 162 and 163.
    // In the other room a person stands at 1.2 m in the top left corner, in
    // front of a wall at 4 m: the lens must focus on what its crop shows,
    // the person or the wall, whatever the rest of the picture holds.
    scene::Scene corner = at_depth(4.0);
    scene::Region person = scene::patch(2, 2, 22, 12, 1.0);
    person.surface.depth = 1.2;
    corner.regions.push_back(person);
    const grid_section on_person{0, 0, 26, 15};
    const grid_section on_wall{52, 30, 26, 15};
    struct Case {
        unsigned lens;
        int first, last, every;
        double sharp;
        scene::Scene room = at_depth(2.0);
        grid_section crop{0, 0, AAA_GRID_WIDTH, AAA_GRID_HEIGHT};
    };
    // Starts over the whole hard range, either side of the peak.
    for (const Case& c : {Case{CENTER, 93, 135, 3, 111}, Case{WIDE, 141, 183, 6, 162.5},
                          Case{CENTER, 93, 135, 6, scene::focus_position(CENTER, 1.2), corner, on_person},
                          Case{CENTER, 93, 135, 6, scene::focus_position(CENTER, 4.0), corner, on_wall},
                          Case{WIDE, 141, 183, 6, scene::focus_position(WIDE, 1.2), corner, on_person}}) {
        FocuserKorvane::makeConfig("DIR");
        show(c.room);
        for (int start = c.first; start <= c.last; start += c.every) {
            place(static_cast<int>(c.lens), start);
            FocuserLens& lens = make(c.lens);
            lens.setCrop(c.crop);
            const int frames = until_locked(400);
            ASSERT_GT(frames, 0) << start;
            // Straight to the peak and back over it: two frames a step, and
            // the confirmation. Setting out the wrong way costs far more.
            EXPECT_LE(frames, 26 + 2 * std::abs(start - c.sharp)) << "lens " << c.lens << " from " << start;
            frame();
            frame();
            EXPECT_NEAR(motor(static_cast<int>(c.lens)), c.sharp, 1) << "lens " << c.lens << " from " << start;
            EXPECT_NEAR(lens.getLockedFocusPos(), c.sharp, 1) << "confirmed, lens " << c.lens << " from " << start;
        }
    }
}

TEST_F(LensFocus, TurnsTheSearchersActionsIntoMotorMoves)
{
    struct Case {
        const char* what;
        std::vector<Step> steps;
        int position;
        const char* logged;
    };
    const Case cases[] = {
        {"lock nearer than the near limit",
         {{go(99.5), true}},
         101,
         "Lens 2, overriding searcher, since nearer than near limit. Not going to to reported lock pos: 100, but "
         "rather 101\n"},
        {"lock beyond the far limit",
         {{go(140), true}},
         127,
         "Lens 2, overriding searcher, since farther than far limit. Going to lock, pos = 114 => 127\n"},
        {"out of focus goes back to the last good lock",
         {{go(110), true}, {go(120), true, false}},
         110,
         "Lens 2 locked out of focus at 120. Going to previous lock, pos: 110\n"},
        {"a reversal costs one frame", {{step(-1)}, {step(1)}}, 113, "Lens 2, next direction: DIRECTION_FAR\n"},
        {"steps go on after a reversal", {{step(-1)}, {step(1)}, {step(1)}}, 114, ""},
        {"tele lock with its distance",
         {{go(111), true}},
         111,
         "focus2: going from pos = 114 to lock: 111 (2.00 meters)\n"},
    };
    for (const Case& c : cases) {
        place(CENTER, 114);
        capture_log(3);
        FocuserLens& lens = make();
        focustest::use_scripted();
        lens.reset();
        script.steps.assign(c.steps.begin(), c.steps.end());
        for (int i = 0; i < 30 && !script.steps.empty(); ++i) {
            frame();
            if (lens.isLockedAndStopped() && !script.steps.empty())
                lens.getSearcher()->trigger();
        }
        frame();
        frame();
        EXPECT_EQ(motor(CENTER), c.position) << c.what;
        EXPECT_NE(log().find(c.logged), std::string::npos) << c.what;
    }
}

TEST_F(LensFocus, RetriesALockOutOfFocusAfterTwoSeconds)
{
    FocuserLens& lens = make();
    focustest::use_scripted();
    lens.reset();
    script.steps = {{go(118), true, false}};
    for (int i = 0; i < 3; ++i)
        frame();
    ASSERT_TRUE(lens.isLockedAndStopped());
    const int created = script.created;
    // 60 trigger checks later the lens starts again with a new searcher.
    int frames = 0;
    while (script.created == created && frames < 100) {
        frame();
        ++frames;
    }
    EXPECT_EQ(script.created, created + 1);
    EXPECT_GE(frames, 60);
    EXPECT_LE(frames, 63);
}

TEST_F(LensFocus, ResetWaitsForASearcherThatIsLogging)
{
    FocuserLens& lens = make();
    focustest::use_scripted();
    lens.reset();
    script.logging = true;
    capture_log(2);
    const int created = script.created;
    lens.reset();
    EXPECT_EQ(script.created, created);
    EXPECT_NE(log().find("focus2, reset aborted, logging ongoing\n"), std::string::npos);
}

class RegionValues : public focustest::FocusBoardTest {};

TEST_F(RegionValues, AverageTheCropsShareOfEachRegion)
{
    FocuserKorvane::makeConfig("SWEEP");
    // Only the cells of the first region of crop (10, 5, 40, 20), that is
    // (15, 12, 7, 4), are sharp at the lens position.
    scene::Scene s = at_depth(100.0);
    scene::Region near = scene::patch(15, 12, 7, 4, 1.0);
    near.surface.depth = 2.0;
    s.regions.push_back(near);
    board().statistics().set_focus_noise(0);
    board().statistics().set_sensor_noise(0);
    show(s);
    place(CENTER, 111);
    step_frames(1);
    focusstat_sync();
    std::vector<uint32_t> values(25);
    FocuserLens::getRegionFocusValues(values.data(), {10, 5, 40, 20}, CENTER);
    grid_section cell{15, 12, 1, 1};
    focusstat sharp[4];
    ASSERT_EQ(focusstat_get_average(&cell, sharp), 0);
    EXPECT_EQ(values[0], sharp[CENTER].lores_value);
    EXPECT_LT(values[1], values[0]);
    // A crop too small for a region gives it no cells rather than a fault.
    FocuserLens::getRegionFocusValues(values.data(), {0, 0, 3, 3}, CENTER);
}

} // namespace
