// Discovery, waits, frames, suspension, overlay and start-up against the
// simulated board.
#include <gtest/gtest.h>

#include "eventlog/eventlog.h"

#include "board/fpga_map.h"
#include "board/runner.h"
#include "boardtest/board_test.h"
#include "eventlog/capture.h"
#include "fpga/fpga.h"
#include "ipp/ipp.h"
#include "ipp/ipp_regs.h"

namespace {

using IppPipeline = boardtest::BoardTest;
using IppPipelineDeathTest = boardtest::BoardTest;

TEST_F(IppPipeline, BothPipelinesFound)
{
    EXPECT_EQ(ipp_count(), 2);
    EXPECT_EQ(sensor_is_ipp2_available(), 1);
    sensor_enable_ipp2(0);
    EXPECT_EQ(sensor_get_ipp2_status(), 0);
    sensor_enable_ipp2(1);
    EXPECT_EQ(sensor_get_ipp2_status(), 1);
}

TEST_F(IppPipeline, MissingSecondPipeline)
{
    power_on({.second_pipeline = false});
    EXPECT_EQ(ipp_count(), 1);
    EXPECT_EQ(sensor_is_ipp2_available(), 0);
    EXPECT_EQ(sensor_get_ipp2_status(), 0);
    sensor_enable_ipp2(0);
    step_within_frame();
    EXPECT_EQ(ioread32(iomapbus()[K90305_SLOT_IPP(1)], IPP_CONTROL_IPP2_DISABLE), FPGA_ABSENT_BLOCK);

    // Start-up skips it without touching it.
    init_ipp(iomapbus() + K90305_SLOT_IPP(1), IPP1_MEMORY_BASE);
    ipp_sensor_select_init();
    EXPECT_EQ(ioread32(iomapbus()[K90305_SLOT_SENSOR_SELECT], SENSOR_SELECT_0C), 0u);
}

TEST_F(IppPipelineDeathTest, IndexBeyondThePipelinesIsFatal)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    power_on({.second_pipeline = false});
    EXPECT_DEATH(get_ipp(1), "0 <= ipp && ipp < ipp_count\\(\\)");
    EXPECT_DEATH(ipp_sensor_select_get(2), "Assertion `false' failed");
}

TEST_F(IppPipeline, SensorRoutingWithoutAnyPipelineDoesNotDivideByZero)
{
    iowrite32(iomapbus()[K90305_SLOT_IPP(0)], IPP_CONTROL_STATUS, FPGA_ABSENT_BLOCK);
    EXPECT_EQ(ipp_count(), 0);
    ipp_sensor_select_init();
    EXPECT_EQ(ioread32(iomapbus()[K90305_SLOT_SENSOR_SELECT], SENSOR_SELECT_0C), 0u);
}

TEST_F(IppPipeline, SensorRoutingWithTwoPipelines)
{
    ipp_sensor_select_init();
    EXPECT_EQ(ioread32(iomapbus()[K90305_SLOT_SENSOR_SELECT], SENSOR_SELECT_08), 0u);
    EXPECT_EQ(ioread32(iomapbus()[K90305_SLOT_SENSOR_SELECT], SENSOR_SELECT_0C), 1u);
}

TEST_F(IppPipeline, FrameCounterWraps)
{
    step_frames(2);
    EXPECT_EQ(get_frame_counter(), 2u);
    iowrite32(get_ipp(0)[IPP_FRAMEBUFFER], FB_FRAME_COUNTER, 0xFFFFFFFF);
    step_frames(1);
    EXPECT_EQ(get_frame_counter(), 0u);
    step_frames(1);
    EXPECT_EQ(get_frame_counter(), 1u);
    // The count of new frames across the wrap, as a frame loop takes it.
    EXPECT_EQ(get_frame_counter() - 0xFFFFFFFFu, 2u);
}

TEST_F(IppPipeline, StuckShadowLoadIsAnErrorNotAHang)
{
    ioset32(get_ipp(0)[IPP_CONTROL], IPP_CONTROL_SHADOW, IPP_SHADOW_ON);
    ipp_roll(0, 3);
    ipp_update_regs(0);
    step_within_frame(); // the load is pending, and no frame comes
    evlog::Capture log;
    EXPECT_EQ(ipp_wait_for_shregs_done(0), -1);
    EXPECT_TRUE(log.contains("ipp_wait_for_shregs_done: ERROR: IPP0 did not load its shadow registers")) << log.text();
}

TEST_F(IppPipeline, WaitOnSuspendedPipelinesIsRefusedOnce)
{
    ioset32(get_ipp(0)[IPP_CONTROL], IPP_CONTROL_SHADOW, IPP_SHADOW_ON);
    ioset32(get_ipp(0)[IPP_FRAMEBUFFER], FB_CONTROL, 0x3);
    ipp_suspend(iomapbus());
    EXPECT_EQ(ipp_suspended(iomapbus()), 1);
    EXPECT_EQ(ioread32(iomapbus()[K90305_SLOT_SENSOR_SELECT], SENSOR_SELECT_SUSPENDED) & 1u, 1u);
    EXPECT_EQ(ioread32(get_ipp(0)[IPP_FRAMEBUFFER], FB_CONTROL) & 3u, 0u);

    evlog::Capture log;
    EXPECT_EQ(ipp_wait_for_shregs_done(0), 0);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"ipp_wait_for_shregs_done: ERROR: trying to load shadow registers on "
                                       "suspended IPP\n"});
    EXPECT_EQ(ipp_is_shregs_done(0), 1);
    const uint32_t frames = get_frame_counter();
    step_frames(3);
    EXPECT_EQ(get_frame_counter(), frames);
}

TEST_F(IppPipeline, ResumeRestartsThePipelinesAndKeepsTheFilterBypass)
{
    power_on({.second_pipeline = false});
    ipp_rtfilter_bypass_enable(0);
    ipp_suspend(iomapbus());
    {
        board::Runner runner(board());
        ipp_resume(iomapbus());
    }
    EXPECT_EQ(ipp_suspended(iomapbus()), 0);
    EXPECT_EQ(ioread32(iomapbus()[K90305_SLOT_SENSOR_SELECT], SENSOR_SELECT_SUSPENDED) & 1u, 0u);
    EXPECT_EQ(ioread32(get_ipp(0)[IPP_FRAMEBUFFER], FB_CONTROL), 0x5FFu);
    EXPECT_EQ(ipp_rtfilter_is_enabled(0), 1);
    EXPECT_FLOAT_EQ(ipp_rtfilter_get_threshold(0), 0);
    const uint32_t frames = get_frame_counter();
    step_frames(2);
    EXPECT_EQ(get_frame_counter() - frames, 2u);
    ipp_rtfilter_bypass_disable(0);
}

TEST_F(IppPipeline, OverlayIsClearedAndEnabled)
{
    uint32_t* pixels = fpga_overlay_framebuffer();
    pixels[1234] = 0xFFFFFFFF;
    init_overlay();
    EXPECT_EQ(board().overlay().pixels()[1234], 0u);
    EXPECT_EQ(ioread32(get_ipp(0)[IPP_OVERLAY_READER], OVERLAY_READER_ADDRESS), FPGA_OVERLAY_BUFFER_ADDR);
    EXPECT_EQ(ioread32(get_ipp(0)[IPP_OVERLAY_READER], 0) & OVERLAY_ENABLE, OVERLAY_ENABLE);
    EXPECT_EQ(ioread32(get_ipp(0)[IPP_DISPLAY_OVERLAY], 0) & OVERLAY_ENABLE, OVERLAY_ENABLE);
    EXPECT_EQ(get_overlay_mode(), 0);
    set_overlay_mode(1);
    EXPECT_EQ(get_overlay_mode(), 1);
    set_overlay_mode(0);
    EXPECT_EQ(get_overlay_mode(), 0);
    const std::string hwmon = board::Hwmon::DIRECTORY;
    EXPECT_EQ(boardtest::shared_sysroot().read(hwmon + "/hwmon_scratch1"), "122\n");
}

TEST_F(IppPipeline, RawSensorWindowIsClampedToTheSensor)
{
    ipp_output_raw_sensor(0, 1);
    EXPECT_EQ(ioread32(get_ipp(0)[IPP_CONTROL], IPP_CONTROL_MODE) & 3u, 3u);
    EXPECT_EQ(ioread32(get_ipp(0)[IPP_RAW_OUTPUT], RAW_OUTPUT_ON), 1u);
    ipp_raw_sensor_crop(0, 700, -5);
    k90305_block window = get_ipp(0)[IPP_INPUT_WINDOW];
    EXPECT_EQ(ioread32(window, IPP_INPUT_FIRST_COLUMN), 589u);
    EXPECT_EQ(ioread32(window, IPP_INPUT_LAST_COLUMN), 589u + 1923);
    EXPECT_EQ(ioread32(window, IPP_INPUT_FIRST_ROW), 0u);
    EXPECT_EQ(ioread32(window, IPP_INPUT_LAST_ROW), 1083u);
    ipp_output_raw_sensor(0, 0);
    EXPECT_EQ(ioread32(get_ipp(0)[IPP_CONTROL], IPP_CONTROL_MODE) & 3u, 0u);
}

// Start-up waits on the temporal filter's memory path, so the board runs
// from the wall clock here.
TEST_F(IppPipeline, StartUpBringsThePipelineToItsDefaults)
{
    evlog::Capture log;
    {
        board::Runner runner(board());
        init_ipp(get_ipp(0), IPP0_MEMORY_BASE);
        EXPECT_EQ(ipp_wait_for_shregs_done(0), 0);
    }
    EXPECT_FALSE(log.contains("CRC mismatch")) << log.text();
    EXPECT_TRUE(log.contains("INFO: init_ipp: framebuffer active_height: 1084\n")) << log.text();
    EXPECT_TRUE(log.contains("INFO: init_ipp: framebuffer active_width:  1924\n"));
    EXPECT_TRUE(log.contains("INFO: init_ipp: framebuffer control:  0x5ff\n"));

    k90305_block* group = get_ipp(0);
    int32_t gains[3] = {};
    get_digital_gains(0, gains);
    EXPECT_EQ(gains[0], 1168);
    EXPECT_EQ(gains[1], 1024);
    EXPECT_EQ(gains[2], 2914);
    EXPECT_EQ(static_cast<int32_t>(ioread32(group[IPP_COLOUR_CORRECTION], 4)), -177);
    EXPECT_EQ(ioread32(group[IPP_BLACK_LEVEL], 8), 1235u);
    EXPECT_EQ(ioread32(group[IPP_FRAMEBUFFER], FB_BASE1), 0xA33380u);
    EXPECT_EQ(ipp_blfiler_is_bypass_enabled(0), 0);
    EXPECT_FLOAT_EQ(ipp_tfilter_get_read_noise_var(0, 0), 67);
    const ipp_crop_params crop = current_crop(0, IPP_VWINPOS_NOMINAL);
    EXPECT_FLOAT_EQ(crop.zoom, 2);
}

} // namespace
