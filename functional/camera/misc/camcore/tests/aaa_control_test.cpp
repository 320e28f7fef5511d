#include "camcore/KorvaneAaaControl.h"

#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "aaa_board.h"
#include "director/ProductProfiles.h"
#include "eventlog/capture.h"
#include "exposure_korvane/exposure_korvane.h"
#include "focus_common/focus_logger.h"
#include "focus_korvane/focus_korvane.h"
#include "focus_korvane/focus_offset.h"
#include "ipp/ipp.h"
#include "ipp/ipp_regs.h"
#include "wb_korvane/wb_korvane.h"

namespace {

director::Config const& config()
{
    return director::korvaneConfig();
}

// Exposure's target: 18 % above black, within its 3 dB dead band.
constexpr double TARGET = 18.0;

class AaaCoupling : public camcoretest::AaaBoardTest {
protected:
    void TearDown() override
    {
        aaa.reset();
        focus_korvane_stop();
        AaaBoardTest::TearDown();
    }
    void start() { aaa = std::make_unique<KorvaneAaaControl>(config(), scheduler); }
    // One frame as video control runs it: the frame step and the 30 Hz tick.
    void videoFrame()
    {
        frame();
        aaa->onNewFrame();
        aaa->on30HzTick();
    }
    // Polls the gate once a frame as video control does; the frames waited.
    int waitForGate(int limit)
    {
        int frames = 0;
        while (!aaa->isReadyToApplyCrop() && frames < limit) {
            videoFrame();
            ++frames;
        }
        return frames;
    }
    // The mean level of a section of a sensor's grid, in percent above black.
    double percent(int sensor, grid_section const& s)
    {
        double sum = 0;
        for (int y = s.y; y < s.y + s.height; ++y)
            for (int x = s.x; x < s.x + s.width; ++x)
                sum += (level(sensor, x, y) - 50) * 100.0 / 973;
        return sum / (s.width * s.height);
    }
    static director::Crop overview()
    {
        return director::Crop::fullOverview(config().getCameraById('W').sensorAspectRatio());
    }

    std::unique_ptr<KorvaneAaaControl> aaa;
};

TEST_F(AaaCoupling, AFramingOnAnotherLensWaitsForTheGateThenFocusAndExposureSettleOnItsCrop)
{
    // A bright person 1.2 m away fills the new crop on the centre lens; the
    // rest of the room is dim and far.
    const director::Crop crop({-0.3f, -0.1f}, {0.1f, 0.125f});
    const grid_section section = convertToGridSection(config().getCameraById('C'), crop, IPP_VWINPOS_NOMINAL);
    ASSERT_GT(section.width, 4);
    ASSERT_GT(section.height, 2);
    scene::Scene s;
    s.background.radiance = 1.0;
    s.background.depth = 4.0;
    scene::Region person = scene::patch(section.x, section.y, section.width, section.height, 8.0, 1u << 2);
    person.surface.depth = 1.2;
    s.regions.push_back(person);
    show(s);
    setWindow(0, 0);
    setWindow(2, IPP_VWINPOS_NOMINAL);

    start();
    aaa->setExposureConfig(Velka::CameraConfig{.exposure_auto = true, .face_exposure = false});
    aaa->setPendingCrop('W', overview(), 0);
    EXPECT_LE(waitForGate(31), 31);
    aaa->cropApplied();
    for (int i = 0; i < 60; ++i)
        videoFrame();

    // The new crop reaches the centre lens's focuser at once; the picture
    // waits until that lens has locked, a second at most.
    aaa->setPendingCrop('C', crop, IPP_VWINPOS_NOMINAL);
    EXPECT_FALSE(aaa->isReadyToApplyCrop());
    const int waited = waitForGate(100);
    EXPECT_GE(waited, 1);
    EXPECT_LE(waited, 31); // 1,000,999 us at 30 frames a second
    aaa->cropApplied();

    const double low = TARGET * std::pow(10.0, -3.0 / 20);
    const double high = TARGET * std::pow(10.0, 3.0 / 20);
    auto settled = [&] {
        const double p = percent(2, section);
        return focus_korvane_is_search_locked_lens(2) && exposureIsAELocked() && p > low && p < high;
    };
    int frames = 0;
    for (; frames < 300 && !settled(); ++frames)
        videoFrame();
    EXPECT_LT(frames, 200);
    // Sharp on the person, not on the room behind.
    EXPECT_NEAR(motor(2), scene::focus_position(2, 1.2), 2.0);
    // Exposed for the person: the crop is on target, the dim room around
    // it well below.
    const double inCrop = percent(2, section);
    EXPECT_GT(inCrop, low) << inCrop;
    EXPECT_LT(inCrop, high) << inCrop;
    EXPECT_LT(percent(2, fullSensorSection), low);
}

TEST_F(AaaCoupling, TheGateOpensAtOnceOnTheShownLensAndWaitsAtMostASecondForAnother)
{
    start();
    EXPECT_FALSE(aaa->isReadyToApplyCrop()); // nothing pending
    aaa->setPendingCrop('W', overview(), 0);
    EXPECT_LE(waitForGate(40), 31);
    aaa->cropApplied();
    EXPECT_TRUE(aaa->isReadyToApplyCrop()); // the same lens never waits
    aaa->setPendingCrop('W', director::Crop({-0.5f, -0.28f}, {0.5f, 0.28f}), 100);
    EXPECT_TRUE(aaa->isReadyToApplyCrop());
    // A lens whose search never locks (a flat grey room) holds the gate
    // for just over a second.
    show(scene::Scene{});
    aaa->cropApplied();
    aaa->setPendingCrop('L', director::Crop({-0.5f, -0.28f}, {0.5f, 0.28f}), 50);
    focus_korvane_trigger_lens(3);
    int frames = 0;
    while (!aaa->isReadyToApplyCrop() && frames < 100) {
        frame(); // no focus steps: the lens cannot lock
        ++frames;
    }
    EXPECT_GE(frames, 30);
    EXPECT_LE(frames, 31);
    EXPECT_TRUE(aaa->focusTimerExpired());
}

// A crop whose read-out window starts elsewhere than the shown one makes its
// lens search again on the centre of the crop: the focuser gets the moved
// region (id -2) of that lens instead of the most relevant person.
TEST_F(AaaCoupling, AMovedReadOutWindowSendsTheMovedRegionOfThePendingLens)
{
    start();
    aaa->setPendingCrop('W', overview(), 0);
    waitForGate(40);
    aaa->cropApplied();
    logging::getLogger("AaaControl").enableDebugLevel(1);
    focus_logger_debug_print_set_level(2);
    focus_logger_debug_log_to_file_start();
    const struct {
        char lens;
        int window;
        const char* region; // as the focuser reports it
        const char* moved;  // the coupling's line, none when the window stays
    } cases[] = {
        {'W', 100, "lens 0, id -2,", "setRoiToFocusOn, vWinPos changed, 0 -> 100, so go for global!"},
        {'C', 0, "lens 2, id -4,", nullptr},
        {'C', 200, "lens 2, id -2,", "setRoiToFocusOn, vWinPos changed, 0 -> 200, so go for global!"},
        {'W', 0, "lens 0, id -4,", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.lens) + " " + std::to_string(c.window));
        evlog::Capture log;
        ::truncate(boardtest::shared_sysroot().path("/tmp/focus.log").c_str(), 0);
        aaa->setPendingCrop(c.lens, director::Crop({-0.4f, -0.2f}, {0.4f, 0.25f}), c.window);
        focus_logger_debug_log_to_file_stop();
        const std::string focus = boardtest::shared_sysroot().read("/tmp/focus.log");
        focus_logger_debug_log_to_file_start();
        EXPECT_NE(focus.find(std::string("Setting section-roi to focus on, ") + c.region), std::string::npos) << focus;
        EXPECT_EQ(log.contains("vWinPos changed"), c.moved != nullptr);
        if (c.moved) {
            EXPECT_TRUE(log.contains(c.moved)) << log.text();
        }
    }
    focus_logger_debug_log_to_file_stop();
    focus_logger_debug_print_set_level(0);
    logging::getLogger("AaaControl").enableDebugLevel(0);
}

TEST_F(AaaCoupling, ACalibrationHoldsCropsBackAndRestoresThePanoramaModeAskedFor)
{
    scene::Scene s;
    s.background.depth = 3.0;
    scene::Region person = scene::patch(16, 8, 46, 34, 1.0);
    person.surface.depth = 1.5;
    s.regions.push_back(person);
    show(s);
    logging::getLogger("AaaControl").enableDebugLevel(1);
    evlog::Capture log;
    start();
    aaa->setPendingCrop('C', director::Crop({-0.5f, -0.28f}, {0.5f, 0.28f}), IPP_VWINPOS_NOMINAL);
    waitForGate(40);
    aaa->cropApplied();
    ASSERT_TRUE(focus_offset_analyzer_need_new_offset());

    aaa->focusCalibrateAllow();
    aaa->focusCalibrateAllow();
    EXPECT_TRUE(log.contains("Ongoing calibration"));
    aaa->setPendingCrop('C', director::Crop({-0.4f, -0.2f}, {0.4f, 0.25f}), IPP_VWINPOS_NOMINAL);
    EXPECT_FALSE(aaa->isReadyToApplyCrop()); // even on the shown lens
    // Asked for while calibrating, the panorama mode holds afterwards (the
    // sweep restarts the focuser without it).
    aaa->panoramaOn();
    int frames = 0;
    while (!aaa->isReadyToApplyCrop() && frames < 200) {
        frame();
        ++frames;
    }
    EXPECT_GT(frames, 60); // the sweep takes its time
    EXPECT_LT(frames, 200);
    EXPECT_TRUE(log.contains("Done with calibration"));
    EXPECT_EQ(focus_korvane_get_brenvik_mode(), 1);
    EXPECT_FALSE(focus_offset_analyzer_need_new_offset());
    log.clear();
    aaa->focusCalibrateAllow();
    EXPECT_TRUE(log.contains("Don't bother to run calibration"));
    // The calibrator went with the event after its completion.
    frame();
    EXPECT_EQ(clock.armed_time(), director::SimulatedEventClock::time_point{});
    logging::getLogger("AaaControl").enableDebugLevel(0);
}

TEST_F(AaaCoupling, WithoutAnImagePipelineImageControlStaysOffAndEveryCallIsSafe)
{
    iowrite32(iomapbus()[K90305_SLOT_IPP(0)], IPP_CONTROL_STATUS, FPGA_ABSENT_BLOCK);
    ASSERT_EQ(ipp_count(), 0);
    start();
    EXPECT_EQ(focus_korvane_is_started(), 0);
    aaa->onNewFrame();
    aaa->on30HzTick();
    EXPECT_FALSE(aaa->isReadyToApplyCrop());
    aaa->setPendingCrop('R', director::Crop({-0.5f, -0.28f}, {0.5f, 0.28f}), 100);
    EXPECT_TRUE(aaa->isReadyToApplyCrop()); // no focuser: nothing to wait for
    aaa->cropApplied();
    aaa->panoramaOn();
    aaa->panoramaOff();
    aaa->focusCalibrateAllow();
    aaa->setExposureConfig(Velka::CameraConfig{});
    aaa->leavingStandby();
    EXPECT_EQ(aaa->getLightingConditions(), 0);
    EXPECT_EQ(aaa->getWhitebalanceGain(), (std::array<float, 3>{1.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(aaa->isReadyToApplyCrop());
}

TEST_F(AaaCoupling, WhiteBalanceGainsComeInReverseOrder)
{
    start();
    wb_state* wb = wb_korvane_get_obj();
    ASSERT_NE(wb, nullptr);
    wb->dgain[0] = 1.0f;
    wb->dgain[1] = 1.1f;
    wb->dgain[2] = 1.2f;
    EXPECT_EQ(aaa->getWhitebalanceGain(), (std::array<float, 3>{1.2f, 1.1f, 1.0f}));
}

} // namespace
