// Video control on the simulated board: framings reach image pipeline 0 as
// legal crops once image control allows them, in the modes the codec sets;
// the frame loop runs image control on the board's frame counter; the
// sensors power off and on with their boot-progress trail.
#include "camcore/KorvaneVideoControl.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera-metadata-encdec/camera_metadata.h"
#include "director/RollCompensation.h"
#include "eventlog/capture.h"
#include "fpga/fpga.h"
#include "sensor/sensor.h"
#include "video_control_board.h"

namespace {

using camcoretest::CropReport;
using director::Framing;

class VideoControlTest : public camcoretest::VideoControlBoard {};

int countLines(evlog::Capture const& log, std::string const& needle)
{
    int n = 0;
    for (std::string const& line : log.lines())
        if (line.find(needle) != std::string::npos)
            ++n;
    return n;
}

TEST_F(VideoControlTest, DirectorFramingsWaitInPassthroughAndAreShownInCropModeWhileManualOnesAlwaysAre)
{
    start();
    settle();
    const uint32_t sensorBefore = board().pipeline(0).sensor();
    const director::RotatedRectangle cropBefore = video->currentZeroRollCrop();

    // Passthrough: the director's framing is kept, nothing is written.
    const Framing decided = framing('C', 0.1f, 0.05f, 0.8f, director::ClusterCloseUp);
    video->setFraming(decided);
    settle();
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(board().pipeline(0).sensor(), sensorBefore);
    EXPECT_EQ(video->currentZeroRollCrop(), cropBefore);

    // Crop mode shows it: the centre sensor, cropped where it was framed.
    video->setMode(KorvaneVideoControl::CropMode, false);
    settle();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].pipeline, 0);
    EXPECT_EQ(reports[0].sensor, 2);
    EXPECT_NEAR(reports[0].crop.center().x, 0.1f, 1e-3);
    EXPECT_NEAR(reports[0].crop.center().y, 0.05f, 1e-3);
    EXPECT_EQ(board().pipeline(0).sensor(), 2u);
    EXPECT_NEAR(video->currentZeroRollCrop().center().x, 0.1f, 0.01);
    EXPECT_NEAR(video->currentZeroRollCrop().width(), 0.8f, 0.01);

    // Back in passthrough a codec's crop is still shown.
    video->setMode(KorvaneVideoControl::PassthroughMode, true);
    video->setCrop(0, 'L', -0.2f, 0.0f, 1.0f, 0.0f);
    settle();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].sensor, 3);
    EXPECT_EQ(video->getCurrentFraming().getFramingType(), director::Manual);
    EXPECT_EQ(board().pipeline(0).sensor(), 3u);
    EXPECT_NEAR(video->currentZeroRollCrop().center().x, -0.2f, 0.01);
}

TEST_F(VideoControlTest, OverlayModeShowsTheWholePictureOfTheSelectedLensWhateverIsFramed)
{
    start();
    video->selectLens(LensWide);
    video->setMode(KorvaneVideoControl::OverlayMode, false);
    EXPECT_EQ(video->getStatus(), "Overlay mode");
    video->setFraming(framing('C', 0.1f, 0.05f, 0.8f, director::ClusterCloseUp));
    settle();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().sensor, 0);
    EXPECT_EQ(board().pipeline(0).sensor(), 0u);
    const Framing overview = Framing::fullOverview(camera('W'));
    EXPECT_NEAR(reports.back().crop.center().x, overview.toCrop().centerX(), 1e-3);
    EXPECT_NEAR(reports.back().crop.width(), overview.toCrop().width(), 1e-3);
    // The framing itself is kept for when the picture follows it again.
    EXPECT_EQ(video->getCurrentFraming().getCameraId(), 'C');
}

// The texts of the diagnostics layer as last drawn.
std::vector<std::string> texts(overlay::Layer const& layer)
{
    std::vector<std::string> out;
    for (overlay::Shape const* shape : layer.getShapes())
        if (auto const* text = dynamic_cast<overlay::Text const*>(shape))
            out.push_back(text->getText());
    return out;
}

bool has(std::vector<std::string> const& texts, std::string const& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(VideoControlTest, OverlayModeDrawsTheDiagnosticsOfTheFramingOnTheShownLensOnEverySecondDetection)
{
    const struct {
        const char* name;
        LensSelection lens;
        const char* displayed; // the shown lens's line, none for the wide lens
    } cases[] = {
        {"automatic", LensAutomatic, nullptr},
        {"centre", LensCentre, "Displayed: Center"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        video->setFraming(framing('L', -0.1f, 0.0f, 0.8f, director::ClusterCloseUp));
        video->selectLens(c.lens);
        video->setMode(KorvaneVideoControl::OverlayMode, false);
        settle();
        // The framing's lens is named and its crop drawn on the shown one.
        std::vector<std::string> drawn = texts(*layer);
        EXPECT_TRUE(has(drawn, "Lens: Left"));
        EXPECT_EQ(has(drawn, c.displayed ? c.displayed : ""), c.displayed != nullptr);
        EXPECT_FALSE(has(drawn, "Displayed: Wide"));

        // New detections redraw every second time.
        std::vector<bool> redrawn;
        for (int i = 0; i < 4; ++i) {
            layer->clear();
            diagnostics->setFaceDetections({});
            redrawn.push_back(!layer->getShapes().empty());
        }
        EXPECT_EQ(redrawn, (std::vector<bool>{true, false, true, false}));

        // Out of overlay mode nothing is drawn on them.
        video->setMode(KorvaneVideoControl::CropMode, false);
        for (int i = 0; i < 2; ++i) {
            diagnostics->setFaceDetections({});
            EXPECT_TRUE(layer->getShapes().empty());
        }
        video.reset();
        reports.clear();
    }
}

TEST_F(VideoControlTest, RequestsHeldBackByImageControlRetryInOneChain)
{
    start();
    logging::getLogger("VideoControl").enableDebugLevel(2);
    evlog::Capture log;
    // Nothing is pending yet, so image control holds every request back.
    video->selectLens(LensWide);
    video->selectLens(LensCentre);
    video->setMode(KorvaneVideoControl::CropMode, false);
    clock.advance(10 * KorvaneVideoControl::aaa_check_interval + std::chrono::milliseconds(10));
    // Three requests and ten retries: each request took over the one chain.
    EXPECT_EQ(countLines(log, "Control not ready to apply crop, wait"), 13) << log.text();
    EXPECT_TRUE(reports.empty());

    // Once a crop is pending the chain ends by showing it.
    video->setFraming(framing('W', 0.0f, 0.0f, 1.2f, director::ClusterCloseUp));
    settle();
    log.clear();
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(countLines(log, "Control not ready to apply crop, wait"), 0);
    // The lens selection has the last word.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].sensor, 2);
}

TEST_F(VideoControlTest, ANewerFramingReplacesOneWaitingForTheShadowRegisters)
{
    start();
    video->setMode(KorvaneVideoControl::CropMode, true);
    video->setFraming(framing('C', 0.0f, 0.0f, 1.0f, director::ClusterCloseUp));
    settle();
    ASSERT_EQ(reports.size(), 1u);

    // A load is pending until the next frame: both later framings find the
    // registers busy, and only the last one goes in.
    video->setFraming(framing('C', 0.3f, 0.0f, 1.0f, director::ClusterCloseUp));
    ASSERT_TRUE(video->isPrimaryReframeInProgress());
    video->setFraming(framing('C', 0.2f, 0.0f, 1.0f, director::ClusterCloseUp));
    ASSERT_TRUE(video->isPrimaryReframeInProgress());
    video->setFraming(framing('C', -0.2f, 0.0f, 1.0f, director::ClusterCloseUp));
    EXPECT_TRUE(video->isPrimaryReframeInProgress());
    frames(3);
    EXPECT_FALSE(video->isAnyReframeInProgress());
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NEAR(reports[1].crop.center().x, -0.2f, 1e-3);
    EXPECT_NEAR(video->currentZeroRollCrop().center().x, -0.2f, 0.01);
}

TEST_F(VideoControlTest, TheWideLensKeepsItsReadOutWindowAndTheSameLensKeepsItsWindowToBeApplicable)
{
    setWindow(0, 100);
    start();
    video->setMode(KorvaneVideoControl::CropMode, true);
    video->setFraming(framing('W', 0.0f, 0.3f, 0.6f, director::ClusterCloseUp));
    settle();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(sensor_get_vwinpos(0), 100);

    video->setFraming(framing('C', 0.0f, 0.0f, 1.0f, director::ClusterCloseUp));
    settle();
    ASSERT_EQ(reports.size(), 2u);
    const int window = sensor_get_vwinpos(2);
    // Another lens is always applicable; on the same lens only a framing
    // that keeps the window.
    EXPECT_TRUE(video->isApplicable(framing('L', 0.0f, 0.5f, 0.5f, director::ClusterCloseUp)));
    EXPECT_TRUE(video->isApplicable(framing('C', 0.1f, 0.0f, 0.9f, director::ClusterCloseUp)));
    EXPECT_FALSE(video->isApplicable(framing('C', 0.0f, 0.6f, 0.3f, director::ClusterCloseUp)));
    EXPECT_EQ(sensor_get_vwinpos(2), window);
}

TEST_F(VideoControlTest, ACodecCropWithoutRollCompensatesTheCameraTilt)
{
    tilt.tilt = 10.0f;
    start();
    video->setCrop(0, 'L', 0.3f, 0.0f, 0.8f, std::numeric_limits<float>::quiet_NaN());
    settle();
    const Framing shown = video->getCurrentFraming();
    const Framing expected = director::getRollCompensatedFraming(
        Framing(director::Crop({0.3f, 0.0f}, 0.8f, 0.45f), camera('L'), director::NoType), 10.0f);
    EXPECT_NE(shown.getRollAngle(), 0.0f);
    EXPECT_FLOAT_EQ(shown.getRollAngle(), expected.getRollAngle());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NEAR(board().pipeline(0).roll_degrees(), reports[0].crop.angle(), 0.05);
    EXPECT_NE(board().pipeline(0).roll_degrees(), 0.0);
}

// The codec hears of a shown crop twice, in the framing report and in the
// metadata; both carry the crop the pipeline was given, also when the
// pipeline's limits moved it away from where it was framed.
TEST_F(VideoControlTest, TheMetadataCarriesTheCropTheFramingReportCarriesWhenTheLimitsMoveIt)
{
    start();
    metadata->start(false);
    std::vector<std::vector<uint8_t>> sent;
    video->setMetaDataReporter([&sent](std::vector<uint8_t> const& bytes) { sent.push_back(bytes); });
    video->setMode(KorvaneVideoControl::CropMode, true);
    // Past the right edge of the sensor: the crop is moved in.
    video->setFraming(framing('R', 0.9f, 0.05f, 0.8f, director::ClusterCloseUp));
    settle();
    ASSERT_EQ(reports.size(), 1u);
    const director::RotatedRectangle shown = reports[0].crop;
    EXPECT_LT(shown.center().x, 0.85f);
    ASSERT_FALSE(sent.empty());
    ASSERT_FALSE(sent.back().empty());

    metadata_packet packets[4];
    size_t decoded = 0;
    MetaDataDecodeStatus status = METADATA_DECODE_OK;
    ASSERT_TRUE(metadata_decode(sent.back().data(), sent.back().size(), packets, 4, &decoded, &status)) << status;
    ASSERT_GE(decoded, 1u);
    ASSERT_EQ(packets[0].type, METADATA_TYPE_CROPS);
    ASSERT_EQ(packets[0].crops.count, 1u);
    const metadata_crop& crop = packets[0].crops.crops[0];
    EXPECT_NEAR(crop.coord.cx, shown.center().x, 2e-3);
    EXPECT_NEAR(crop.coord.cy, shown.center().y, 2e-3);
    EXPECT_NEAR(crop.coord.w, shown.width(), 2e-3);
    EXPECT_NEAR(crop.roll, shown.angle(), 0.05);
}

// The last metadata report, its crops packet decoded.
metadata_crop lastMetadataCrop(std::vector<std::vector<uint8_t>> const& sent)
{
    metadata_packet packets[4];
    size_t decoded = 0;
    MetaDataDecodeStatus status = METADATA_DECODE_OK;
    if (sent.empty() || !metadata_decode(sent.back().data(), sent.back().size(), packets, 4, &decoded, &status) ||
        decoded < 1 || packets[0].type != METADATA_TYPE_CROPS || packets[0].crops.count != 1) {
        ADD_FAILURE() << "no crops packet in the last report, status " << status;
        return {};
    }
    return packets[0].crops.crops[0];
}

// In overlay mode the picture is the whole view of the wide lens, whatever
// the director framed; the metadata names that view and its kind, never
// the framed close-up's.
TEST_F(VideoControlTest, TheMetadataOfOverlayModeNamesTheWholeViewShown)
{
    start();
    metadata->start(false);
    std::vector<std::vector<uint8_t>> sent;
    video->setMetaDataReporter([&sent](std::vector<uint8_t> const& bytes) { sent.push_back(bytes); });
    video->setMode(KorvaneVideoControl::CropMode, true);
    video->setFraming(framing('C', 0.1f, 0.05f, 0.8f, director::ClusterCloseUp));
    settle();
    const metadata_crop framed = lastMetadataCrop(sent);
    EXPECT_EQ(framed.camera, 3);
    EXPECT_EQ(framed.croptype, 5);

    video->setMode(KorvaneVideoControl::OverlayMode, false);
    settle();
    ASSERT_EQ(reports.back().sensor, 0);
    const metadata_crop shown = lastMetadataCrop(sent);
    EXPECT_EQ(shown.camera, 0);
    EXPECT_EQ(shown.croptype, 1); // the full overview
    EXPECT_NEAR(shown.coord.cx, reports.back().crop.center().x, 2e-3);
    EXPECT_NEAR(shown.coord.w, reports.back().crop.width(), 2e-3);
    EXPECT_EQ(video->getShownFraming().getFramingType(), director::FullOverview);
    EXPECT_EQ(video->getCurrentFraming().getFramingType(), director::ClusterCloseUp);
}

// The pipeline is given a rolled crop's centre shifted for its roll; the
// codec is told of the crop as it was framed.
TEST_F(VideoControlTest, TheFramingReportOfARolledFramingCarriesTheCropAsFramed)
{
    start();
    video->setMode(KorvaneVideoControl::CropMode, true);
    const director::Crop crop({0.1f, 0.05f}, 0.8f, 0.45f);
    const Framing rolled(director::RotatedRectangle(crop, crop.center(), 2.0f), camera('C'), director::ClusterCloseUp);
    const director::RotatedRectangle requested = rolled.getRollCompensatedCrop();
    video->setFraming(rolled);
    settle();
    ASSERT_EQ(reports.size(), 1u);
    // The shift is large enough to tell the two apart.
    const AdjustedCrop programmed(requested);
    ASSERT_GT(std::hypot(programmed.center().x - requested.center().x, programmed.center().y - requested.center().y),
              1e-3);
    EXPECT_NEAR(reports[0].crop.center().x, requested.center().x, 1e-4);
    EXPECT_NEAR(reports[0].crop.center().y, requested.center().y, 1e-4);
    EXPECT_NEAR(reports[0].crop.width(), requested.width(), 1e-4);
    EXPECT_NEAR(reports[0].crop.angle(), 2.0f, 1e-4);
    EXPECT_NEAR(board().pipeline(0).roll_degrees(), 2.0, 0.05);
}

// A framing whose crop no search can place (a centre at an infinite angle
// projects to no point of the sensor) leaves the picture as it is, and the
// current framing goes on naming that picture.
TEST_F(VideoControlTest, AFramingTheCropSearchRefusesLeavesTheCurrentFramingOnScreen)
{
    start();
    video->setMode(KorvaneVideoControl::CropMode, true);
    const Framing shown = framing('C', 0.1f, 0.05f, 0.8f, director::ClusterCloseUp);
    video->setFraming(shown);
    settle();
    ASSERT_EQ(reports.size(), 1u);

    const float infinity = std::numeric_limits<float>::infinity();
    const Framing unplaceable(director::CameraCoordinate(infinity, 0.0f, 3.0f), 40.0f, camera('L'),
                              director::ClusterCloseUp, 0.0f);
    ASSERT_TRUE(unplaceable.isValid());
    evlog::Capture log;
    video->setFraming(unplaceable);
    settle();
    EXPECT_EQ(countLines(log, "crop refused"), 1) << log.text();
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(board().pipeline(0).sensor(), 2u);
    EXPECT_EQ(video->getCurrentFraming(), shown);
    EXPECT_EQ(video->getCurrentFraming().getFramingType(), director::ClusterCloseUp);
}

// The frame counter's low bits step by one from a frame to the next,
// whatever the width of the register: none of these is a skip, and a real
// jump is one.
struct CounterCase {
    const char* name;
    uint32_t last;
    uint32_t next;
    bool skip;
};

class FrameCounter : public camcoretest::VideoControlBoard, public ::testing::WithParamInterface<CounterCase> {};

TEST_P(FrameCounter, ASkipIsLoggedOnlyWhenFramesWereMissed)
{
    const CounterCase c = GetParam();
    start();
    logging::getLogger("VideoControl").enableDebugLevel(1);
    setFrameCounter(c.last);
    clock.advance(KorvaneVideoControl::frame_check_interval);
    evlog::Capture log;
    setFrameCounter(c.next);
    clock.advance(KorvaneVideoControl::frame_check_interval);
    EXPECT_EQ(countLines(log, "frame-skip detected"), c.skip ? 1 : 0) << log.text();
}

INSTANTIATE_TEST_SUITE_P(
    VideoControlTest, FrameCounter,
    ::testing::Values(CounterCase{"Next", 41, 42, false}, CounterCase{"PastSixteenBits", 0xFFFF, 0x10000, false},
                      CounterCase{"SixteenBitWrap", 0xFFFF, 0, false},
                      CounterCase{"ThirtyTwoBitWrap", 0xFFFFFFFF, 0, false}, CounterCase{"ThreeMissed", 41, 45, true},
                      CounterCase{"JumpBack", 0x10005, 0x10001, true}),
    [](::testing::TestParamInfo<CounterCase> const& info) { return std::string(info.param.name); });

TEST_F(VideoControlTest, ImageControlRunsOnNewFramesOnlyAcrossTheCounterWrap)
{
    // A dim room: exposure raises the gain frame by frame.
    scene::Scene dim;
    dim.background.radiance = 0.3;
    show(dim);
    start();
    video->setExposureConfig(Velka::CameraConfig{.exposure_auto = true, .face_exposure = false});
    setFrameCounter(0xFFFFFFFCu);
    frames(1);
    std::vector<float> gains{sensor_get_analog_gain(0)};
    for (int i = 0; i < 8; ++i) {
        frames(1);
        gains.push_back(sensor_get_analog_gain(0));
    }
    EXPECT_LT(frameCounter(), 10u); // the counter wrapped on the way
    for (size_t i = 1; i < gains.size(); ++i)
        EXPECT_GT(gains[i], gains[i - 1]) << "frame " << i;

    // The scheduler alone, with no new frame, runs nothing.
    const float raised = gains.back();
    for (int i = 0; i < 10; ++i)
        clock.advance(std::chrono::milliseconds(33));
    EXPECT_EQ(sensor_get_analog_gain(0), raised);
    frames(1);
    EXPECT_GT(sensor_get_analog_gain(0), raised);
}

TEST_F(VideoControlTest, SensorsPowerOffAndOnWithTheirTrailAndTheFrameLoopWaitsMeanwhile)
{
    start();
    camcoretest::ProgressTrail trail;
    frames(2);
    lighting.clear();

    video->powerSensorsOff();
    EXPECT_EQ(trail.take(), (std::vector<int>{220, 221, 222, 223, 224, 202}));
    EXPECT_FALSE(video->isPowerSensorsOn());
    EXPECT_TRUE(ipp_suspended(iomapbus()));
    video->powerSensorsOff();
    EXPECT_TRUE(trail.take().empty());

    // Off, the lighting report says 0 every 15 s.
    for (int i = 0; i < 2; ++i)
        clock.advance(KorvaneVideoControl::lighting_report_interval);
    EXPECT_EQ(lighting, (std::vector<int>{0, 0}));

    video->powerSensorsOn();
    EXPECT_EQ(trail.take(), (std::vector<int>{210, 211, 212, 213, 214, 215, 201}));
    EXPECT_TRUE(video->isPowerSensorsOn());
    EXPECT_FALSE(ipp_suspended(iomapbus()));
    evlog::Capture log;
    video->powerSensorsOn();
    EXPECT_TRUE(trail.take().empty());
    EXPECT_FALSE(log.contains("power sensor on"));
}

TEST_F(VideoControlTest, APowerOffDuringAReframeCompletesWithTheFramingReportBeforeItsMetadata)
{
    start();
    metadata->start(false);
    std::vector<bool> poweredAtMetadata;
    video->setMetaDataReporter([this, &poweredAtMetadata](std::vector<uint8_t> const&) {
        poweredAtMetadata.push_back(video->isPowerSensorsOn());
    });
    video->setMode(KorvaneVideoControl::CropMode, true);
    video->setFraming(framing('W', 0.0f, 0.0f, 1.4f, director::ClusterCloseUp));
    settle();
    ASSERT_EQ(poweredAtMetadata, (std::vector<bool>{true}));

    camcoretest::ProgressTrail trail;
    video->setFraming(framing('W', 0.1f, 0.0f, 1.4f, director::ClusterCloseUp));
    ASSERT_TRUE(video->isAnyReframeInProgress());
    video->powerSensorsOff();
    EXPECT_TRUE(video->isPowerSensorsOn());
    EXPECT_TRUE(trail.take().empty());
    frames(2);
    EXPECT_FALSE(video->isPowerSensorsOn());
    EXPECT_EQ(trail.take(), (std::vector<int>{220, 221, 222, 223, 224, 202}));
    EXPECT_EQ(poweredAtMetadata, (std::vector<bool>{true, false}));
}

TEST_F(VideoControlTest, APowerOnBeforeADeferredPowerOffCancelsItWithAWarning)
{
    start();
    video->setMode(KorvaneVideoControl::CropMode, true);
    video->setFraming(framing('W', 0.0f, 0.0f, 1.4f, director::ClusterCloseUp));
    settle();
    video->setFraming(framing('W', 0.1f, 0.0f, 1.4f, director::ClusterCloseUp));
    video->powerSensorsOff();
    evlog::Capture log;
    video->powerSensorsOn();
    EXPECT_TRUE(log.contains("power-on before power-off completed (power-off ignored)")) << log.text();
    frames(2);
    EXPECT_TRUE(video->isPowerSensorsOn());
    EXPECT_FALSE(ipp_suspended(iomapbus()));
}

TEST_F(VideoControlTest, WithoutAnImagePipelineFramingsAreKeptAndNothingTouchesThePipelines)
{
    // A design without pipelines reads the absent pattern in their blocks.
    iowrite32(get_ipp(0)[IPP_CONTROL], IPP_CONTROL_STATUS, FPGA_ABSENT_BLOCK);
    ASSERT_EQ(ipp_count(), 0);
    build();
    video->setMode(KorvaneVideoControl::CropMode, false);
    const Framing decided = framing('C', 0.1f, 0.0f, 0.8f, director::ClusterCloseUp);
    video->setFraming(decided);
    video->setCrop(0, 'L', 0.0f, 0.0f, 1.0f, 0.0f);
    video->ramp(0, Velka::Ramp{0, 2, 2});
    EXPECT_TRUE(video->isApplicable(decided));
    clock.advance(std::chrono::seconds(2));
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(video->getCurrentFraming().getCameraId(), 'L');
    EXPECT_FALSE(video->isAnyReframeInProgress());
}

} // namespace
