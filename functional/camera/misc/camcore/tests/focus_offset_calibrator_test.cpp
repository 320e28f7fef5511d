#include "camcore/FocusOffsetCalibrator.h"

#include <cmath>
#include <memory>

#include <gtest/gtest.h>

#include "aaa_board.h"
#include "exposure_korvane/exposure_korvane.h"
#include "focus_korvane/focus_korvane.h"
#include "focus_korvane/focus_offset.h"
#include "sensor/sensor.h"

namespace {

constexpr int RIGHT = 1;
constexpr int LEFT = 3;

class FocusOffsetCalibration : public camcoretest::AaaBoardTest {
protected:
    void SetUp() override
    {
        AaaBoardTest::SetUp();
        // People at two depths before a far wall, seen by every lens.
        scene::Scene s;
        s.background.depth = 3.0;
        scene::Region person = scene::patch(16, 8, 46, 34, 1.0);
        person.surface.depth = 1.5;
        s.regions.push_back(person);
        scene::Region near = scene::patch(5, 5, 20, 12, 1.0);
        near.surface.depth = 1.1;
        s.regions.push_back(near);
        show(s);
        exposureCreate();
        place(0, 160);
        for (int lens = 1; lens <= 3; ++lens)
            place(lens, 110);
        // Each sensor reads out its own rows.
        const int windows[] = {0, 100, 200, 300};
        for (int i = 0; i < 4; ++i)
            setWindow(i, windows[i]);
    }
    void TearDown() override
    {
        calibrator.reset();
        focus_korvane_stop();
        exposureDestroy();
        AaaBoardTest::TearDown();
    }
    // Runs a calibration to its completion; the frames it took.
    int calibrate(char lens, const std::function<void(int)>& during = nullptr)
    {
        completions = 0;
        calibrator = std::make_unique<FocusOffsetCalibrator>(lens, scheduler, [this] { ++completions; });
        int frames = 0;
        for (; completions == 0 && frames < 200; ++frames) {
            if (during)
                during(frames);
            frame();
        }
        EXPECT_EQ(completions, 1);
        step_frames(1); // the sensors take the last SPI writes
        return frames;
    }
    void expectWindows(int w, int r, int c, int l)
    {
        EXPECT_EQ(sensor_get_vwinpos(0), w);
        EXPECT_EQ(sensor_get_vwinpos(1), r);
        EXPECT_EQ(sensor_get_vwinpos(2), c);
        EXPECT_EQ(sensor_get_vwinpos(3), l);
    }

    std::unique_ptr<FocusOffsetCalibrator> calibrator;
    int completions = 0;
};

TEST_F(FocusOffsetCalibration, RecoversTheLensOffsetsStoresThemAndRestoresExposureAndWindows)
{
    const struct {
        char lens;
        double left, right;
        int mode;
        int aligned; // the window start the tele sensors share meanwhile
    } cases[] = {{'W', 3.0, -2.0, 0, 100}, {'C', 3.0, -2.0, 3, 200}, {'L', -4.0, 5.0, 0, 300}};
    int stored = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lens);
        board().statistics().set_focus_offset(LEFT, c.left);
        board().statistics().set_focus_offset(RIGHT, c.right);
        exposureSetMode(c.mode);
        bool aligned = false;
        calibrate(c.lens, [&](int frame) {
            if (frame == 1) {
                aligned = sensor_get_vwinpos(1) == c.aligned && sensor_get_vwinpos(2) == c.aligned &&
                          sensor_get_vwinpos(3) == c.aligned && sensor_get_vwinpos(0) == 0;
                EXPECT_EQ(exposureGetMode(), 3); // frozen while sweeping
            }
        });
        EXPECT_TRUE(aligned);
        expectWindows(0, 100, 200, 300);
        EXPECT_EQ(exposureGetMode(), c.mode);
        // Appended to the file, one line a calibration.
        std::vector<FocusOffsetEntry> entries = focus_offset_entries_get(focus_offset_open_file());
        ASSERT_EQ(entries.size(), static_cast<size_t>(++stored));
        EXPECT_NEAR(entries.back().CL, c.left, 0.5);
        EXPECT_NEAR(entries.back().CR, c.right, 0.5);
    }
    // What the focuser is given is what the samples agree on, not the
    // newest measurement.
    const auto [CL, CR] = focus_offset_analyzer_get_offset();
    EXPECT_NEAR(CL, 3.0f, 0.5f);
    EXPECT_NEAR(CR, -2.0f, 0.5f);
}

// The running focuser takes the offsets as soon as they are agreed: in the
// panorama mode the left and right lenses then stand off the centre lens by
// them, without a restart of focus.
TEST_F(FocusOffsetCalibration, TheRunningFocuserFollowsTheCentreLensWithTheAgreedOffsets)
{
    focus_korvane_start(); // no offsets stored yet: both are 0
    board().statistics().set_focus_offset(LEFT, 6.0);
    board().statistics().set_focus_offset(RIGHT, -5.0);
    calibrate('C');
    const auto [CL, CR] = focus_offset_analyzer_get_offset();
    ASSERT_NEAR(CL, 6.0f, 0.5f);
    ASSERT_NEAR(CR, -5.0f, 0.5f);

    focus_korvane_set_panorama_mode(1);
    auto followed = [&] {
        return focus_korvane_is_search_locked_lens(2) && motor(LEFT) - motor(2) == std::lround(CL) &&
               motor(RIGHT) - motor(2) == std::lround(CR);
    };
    int frames = 0;
    for (; frames < 600 && !followed(); ++frames) {
        frame();
        focus_korvane_run();
    }
    EXPECT_TRUE(followed()) << "centre " << motor(2) << " left " << motor(LEFT) << " right " << motor(RIGHT);
}

TEST_F(FocusOffsetCalibration, AFailedMeasurementKeepsTheStoredOffsetsFileAsItWas)
{
    focus_offset_analyzer_add_offset(FocusOffsetEntry{1.0f, -1.0f, 20, 6.0f, 0.01f, "Good", "2026-01-01 00:00:00"});
    calibrate('W');
    const std::string before = offsetsFile();
    // A tele motor that goes away half way spoils the sweep.
    calibrate('C', [&](int frame) {
        if (frame == 30)
            board().lens_motors().remove("focus3");
    });
    EXPECT_EQ(offsetsFile(), before);
    expectWindows(0, 100, 200, 300);
    EXPECT_EQ(exposureGetMode(), 0);
}

TEST_F(FocusOffsetCalibration, ACalibratorDestroyedBeforeItsEndRunsNoMoreEvents)
{
    completions = 0;
    calibrator = std::make_unique<FocusOffsetCalibrator>('R', scheduler, [this] { ++completions; });
    for (int i = 0; i < 5; ++i)
        frame();
    calibrator.reset();
    for (int i = 0; i < 100; ++i)
        frame();
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(clock.armed_time(), director::SimulatedEventClock::time_point{});
}

} // namespace
