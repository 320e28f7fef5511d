// The codec's own picture control on the simulated board: crops and ramps on
// either image pipeline, the second pipeline's own framing, the zoom the two
// pipelines share, and panorama.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "director/RollCompensation.h"
#include "eventlog/capture.h"
#include "ipp/ipp.h"
#include "sensor/sensor.h"
#include "video_control_board.h"

namespace {

using camcoretest::CropReport;
using director::Framing;

class ManualControl : public camcoretest::VideoControlBoard {
protected:
    // Pipeline 1's crop as its registers hold it.
    director::RotatedRectangle secondCrop()
    {
        const int sensor = ipp_sensor_select_get(1);
        const ipp_crop_params c = current_crop(1, sensor_get_vwinpos(sensor));
        return toRotatedRectangle(fpga_crop{c.x, c.y, c.zoom, 0.0f}, sensor, config());
    }
};

TEST_F(ManualControl, TheSecondPipelineShowsItsOwnFramingAndLeavesTheWideWindowAlone)
{
    setWindow(0, 120);
    start();
    ASSERT_TRUE(video->is_dual_pipeline());
    // The director's second framing, whatever the mode of pipeline 0.
    video->setSecondaryFraming(framing('R', 0.2f, 0.0f, 1.0f, director::ClusterCloseUp));
    frames(2);
    ASSERT_EQ(reportsOf(1).size(), 1u);
    EXPECT_EQ(reportsOf(1)[0].sensor, 1);
    EXPECT_EQ(board().pipeline(1).sensor(), 1u);
    EXPECT_NEAR(secondCrop().center().x, 0.2f, 0.01);
    EXPECT_TRUE(reportsOf(0).empty());

    video->setCrop(1, 'W', -0.3f, 0.1f, 0.9f, 0.0f);
    frames(2);
    ASSERT_EQ(reportsOf(1).size(), 2u);
    EXPECT_EQ(board().pipeline(1).sensor(), 0u);
    EXPECT_NEAR(secondCrop().center().x, -0.3f, 0.01);
    EXPECT_EQ(sensor_get_vwinpos(0), 120);
    EXPECT_EQ(board().pipeline(0).sensor(), 0u);

    // The codec asks again for what is shown.
    reports.clear();
    video->reportCrop();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].pipeline, 1);
    EXPECT_NEAR(reports[1].crop.center().x, -0.3f, 1e-3);
}

TEST_F(ManualControl, ASecondPipelineCropWithoutOneIsRefusedWithALine)
{
    refitBoard(board::BoardConfig{.second_pipeline = false});
    start();
    ASSERT_FALSE(video->is_dual_pipeline());
    evlog::Capture log;
    video->setCrop(1, 'C', 0.0f, 0.0f, 1.0f, 0.0f);
    video->ramp(1, Velka::Ramp{0, 2, 2});
    video->estimate_panorama_framing(3.0f);
    settle();
    int refusals = 0;
    for (std::string const& line : log.lines())
        refusals += line.find("Dual pipeline not available") != std::string::npos ? 1 : 0;
    EXPECT_EQ(refusals, 2) << log.text();
    EXPECT_TRUE(log.contains("Failed to estimate panorama framing because of no dual pipeline"));
    EXPECT_TRUE(reports.empty());
}

// A zoom beyond 1.7 on one pipeline sends the other one back to zoom 1
// about its centre, when that one is zoomed beyond 1.7 too.
TEST_F(ManualControl, ThePipelinesShareTheZoom)
{
    start();
    video->setMode(KorvaneVideoControl::CropMode, true);
    const Framing moderate = framing('C', 0.1f, 0.0f, 2.0f / 1.5f, director::ClusterCloseUp);
    video->setFraming(moderate);
    settle();
    video->setCrop(1, 'R', 0.0f, 0.0f, 1.0f, 0.0f);
    frames(2);
    EXPECT_NEAR(video->getCurrentFraming().getZoomFactor(), moderate.getZoomFactor(), 1e-4);

    const Framing close = framing('C', 0.1f, 0.0f, 0.8f, director::ClusterCloseUp);
    ASSERT_GT(close.getZoomFactor(), 1.7f);
    video->setFraming(close);
    settle();
    // Pipeline 1 is at zoom 2 and goes back to 1: the whole sensor width.
    EXPECT_NEAR(secondCrop().width(), 2.0f, 0.02);

    video->setCrop(1, 'R', 0.0f, 0.0f, 1.0f, 0.0f);
    frames(2);
    const Framing primary = video->getCurrentFraming();
    EXPECT_FLOAT_EQ(primary.getZoomFactor(), 1.0f);
    EXPECT_NEAR(primary.getAzimuth(), close.getAzimuth(), 1e-3);
    EXPECT_EQ(primary.getCameraId(), 'C');
}

TEST_F(ManualControl, ARampMovesTheCropEveryFrameAcrossTheCounterWrapAndItsStopBecomesTheFraming)
{
    start();
    video->setCrop(0, 'C', 0.0f, 0.0f, 1.0f, 0.0f);
    settle();
    reports.clear();
    setFrameCounter(0xFFFFFFF8u);

    video->ramp(0, Velka::Ramp{0, 2, 2});
    std::vector<float> xs;
    for (int i = 0; i < 16; ++i) {
        frames(1);
        xs.push_back(video->currentZeroRollCrop().center().x);
    }
    EXPECT_LT(frameCounter(), 0x10u);
    for (size_t i = 1; i < xs.size(); ++i)
        EXPECT_GT(xs[i], xs[i - 1]) << "frame " << i;

    // Zooming in sends pipeline 1 back to its widest view, once per request:
    // the same request again is not carried out.
    video->setCrop(1, 'R', 0.0f, 0.0f, 1.0f, 0.0f);
    frames(2);
    video->ramp(0, Velka::Ramp{2, 2, 0});
    frames(2);
    EXPECT_NEAR(secondCrop().width(), 2.0f, 0.02);
    video->setCrop(1, 'R', 0.0f, 0.0f, 1.0f, 0.0f);
    frames(2);
    video->ramp(0, Velka::Ramp{2, 2, 0});
    frames(2);
    EXPECT_NEAR(secondCrop().width(), 1.0f, 0.02);

    video->ramp(0, Velka::Ramp{2, 2, 2});
    frames(1);
    const float reached = video->currentZeroRollCrop().center().x;
    frames(3);
    EXPECT_NEAR(video->currentZeroRollCrop().center().x, reached, 1e-3);
    const Framing current = video->getCurrentFraming();
    EXPECT_EQ(current.getFramingType(), director::Manual);
    EXPECT_EQ(current.getCameraId(), 'C');
    EXPECT_NEAR(current.toCrop().centerX(), reached, 0.01);
    ASSERT_FALSE(reportsOf(0).empty());
    EXPECT_EQ(reportsOf(0).back().sensor, 2);
    EXPECT_NEAR(reportsOf(0).back().crop.center().x, reached, 0.01);
}

TEST_F(ManualControl, RampsWaitForTheSensorsAndASecondPipelineRampStopReportsItsCrop)
{
    start();
    video->powerSensorsOff();
    video->ramp(0, Velka::Ramp{2, 0, 2});
    video->powerSensorsOn();
    frames(2);
    const float before = video->currentZeroRollCrop().center().y;
    // Refused while off, so the same request is carried out now.
    video->ramp(0, Velka::Ramp{2, 0, 2});
    frames(8);
    EXPECT_LT(video->currentZeroRollCrop().center().y, before);

    video->ramp(1, Velka::Ramp{2, 2, 1});
    frames(8);
    video->ramp(1, Velka::Ramp{2, 2, 2});
    ASSERT_FALSE(reportsOf(1).empty());
    EXPECT_EQ(reportsOf(1).back().crop, secondCrop());
}

TEST_F(ManualControl, PanoramaShowsItsStoredHalvesInPassthroughAndTheWideViewWhenItEnds)
{
    start();
    // Nothing stored yet: nothing to show.
    video->activate_panorama_framings(director::Manual);
    settle();
    EXPECT_TRUE(reports.empty());

    const Framing left = framing('L', 0.2f, 0.0f, 1.6f, director::NoType);
    const Framing right = framing('R', -0.2f, 0.0f, 1.6f, director::NoType);
    video->store_panorama_framings(left, right);
    video->panoramaOn();
    EXPECT_TRUE(video->isPanoramaActive());
    settle();
    EXPECT_EQ(board().pipeline(0).sensor(), 3u);
    EXPECT_EQ(board().pipeline(1).sensor(), 1u);
    EXPECT_NEAR(video->currentZeroRollCrop().center().x, 0.2f, 0.01);
    EXPECT_NEAR(secondCrop().center().x, -0.2f, 0.01);

    video->panoramaOff();
    settle();
    const Framing wide = video->getCurrentFraming();
    EXPECT_EQ(wide.getCameraId(), config().getPrimaryCamera().cameraId());
    EXPECT_FLOAT_EQ(wide.getHorizontalFieldOfView(), 77.3f);
    EXPECT_EQ(wide.getFramingType(), director::Manual);
    EXPECT_EQ(board().pipeline(0).sensor(), 0u);
}

TEST_F(ManualControl, AnEstimatedPanoramaNeedsAMetreAndShowsTheLeftAndRightHalves)
{
    start();
    evlog::Capture log;
    video->estimate_panorama_framing(0.5f);
    settle();
    EXPECT_TRUE(log.contains("Failed to estimate panorama framing, distance parameter is too low (distance: 0.5m, "
                             "required minimum: 1m)"))
        << log.text();
    EXPECT_TRUE(reports.empty());

    video->estimate_panorama_framing(1.0f);
    settle();
    EXPECT_EQ(board().pipeline(0).sensor(), 3u);
    EXPECT_EQ(board().pipeline(1).sensor(), 1u);
    // Each half reaches from its own side in to the room's centre line.
    const director::SensorPosition centreOnLeft =
        makePanoramaPoints(camera('L'), 1.0f)[1].toSensorPosition(camera('L'));
    const director::SensorPosition centreOnRight =
        makePanoramaPoints(camera('R'), 1.0f)[1].toSensorPosition(camera('R'));
    ASSERT_FALSE(reportsOf(0).empty());
    ASSERT_FALSE(reportsOf(1).empty());
    EXPECT_NEAR(reportsOf(0).back().crop.rightEdge().x, centreOnLeft.x, 0.1);
    EXPECT_NEAR(reportsOf(1).back().crop.leftEdge().x, centreOnRight.x, 0.1);
    EXPECT_EQ(video->getCurrentFraming().getCameraId(), 'L');
    EXPECT_EQ(video->getCurrentFraming().getFramingType(), director::Manual);
    // Estimates are shown, not kept: activating shows nothing.
    reports.clear();
    video->activate_panorama_framings(director::Manual);
    settle();
    EXPECT_TRUE(reports.empty());
}

TEST(PanoramaPoints, TheOffsetPointTurnsOutwardsBy42AndAHalfPercentOfTheWidestView)
{
    director::Config const& config = director::korvaneConfig();
    for (char lens : {'L', 'R'}) {
        director::CameraTraits const& camera = config.getCameraById(lens);
        const auto points = makePanoramaPoints(camera, 4.0f);
        const float side = lens == 'L' ? 1.0f : -1.0f;
        EXPECT_NEAR(points[0].azimuth() - points[1].azimuth(), side * 0.425f * camera.fixedHfov(), 1e-4) << lens;
        EXPECT_FLOAT_EQ(points[0].elevation(), points[1].elevation());
        EXPECT_FLOAT_EQ(points[0].distance(), points[1].distance());
        EXPECT_NEAR(points[1].azimuth(), 0.0f, 1e-4);
        EXPECT_NEAR(points[1].elevation(), std::atan(-0.035) * 180.0 / M_PI, 1e-3);
    }
}

} // namespace
