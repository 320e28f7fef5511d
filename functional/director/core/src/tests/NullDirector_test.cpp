#include "director/NullDirector.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "TestCameras.h"

namespace director::detail {
namespace {

TEST(NullDirector, EveryOperationIsHarmlessAndAnswersNeutrally)
{
    NullDirector null;
    Director& director = null;
    CameraTraits const camera = fixtures::pinholeBuilder().build();
    Framing const framing = Framing::fullOverview(camera);

    director.start();
    AudioPositionEstimate estimate(10.0f, -2.0f, 3.0f, 0.5f);
    director.on_incoming_audio_tracking_data(&estimate, true, true, true, true, true, true);
    EXPECT_EQ(estimate, AudioPositionEstimate(10.0f, -2.0f, 3.0f, 0.5f));
    director.on_incoming_far_end_vad(true);
    director.onFaceDetect({ObjectDetectionGlobal()});
    director.onFaceLabel(FaceLabel{3, "u", "Ann", ""});
    director.onFaceRecStatus(3, Match);
    director.onBodyDetect({ObjectDetectionGlobal()});
    director.onMotionReport(BitGrid(), framing);
    director.onGainReport('W', true);
    EXPECT_EQ(director.maximumAllowedDigitalZoomOnActiveCamera(2.5f), 2.5f);
    director.on_incoming_mute_status(true);
    director.on_incoming_call_state(CallState::Connected);

    CameraOffset right{1.5f, -0.5f, 7}, left{-2.0f, 0.25f, 9};
    director.get_camera_offsets(right, left);
    EXPECT_EQ(right.azimuth, 1.5f);
    EXPECT_EQ(right.samplesUsed, 7u);
    EXPECT_EQ(left.elevation, 0.25f);
    EXPECT_EQ(left.samplesUsed, 9u);

    director.storeWhiteboardPreset(framing);
    EXPECT_EQ(director.get_stable_audio_timer(), std::chrono::milliseconds(0));
    std::ostringstream statistics;
    director.print_statistics(statistics);
    EXPECT_EQ(statistics.str(), "");
    EXPECT_EQ(director.get_director_state(), State::Startup);
    EXPECT_EQ(director.get_status(), "");
    director.prepare_to_stop();

    Metrics const metrics = director.get_metrics();
    EXPECT_EQ(metrics.tickCount, 0);
    EXPECT_EQ(metrics.audioSamples, 0);
    EXPECT_EQ(metrics.hfovHistogram, std::vector<int>(25, 0));

    // The operations only a full director supports are ignored.
    director.setConfigParameter("dynamic", 1.0f);
    EXPECT_EQ(director.getConfig(), "");
    director.set_closeup_enabled(false);
    director.set_room_analytics_listener(nullptr);
    bool tiltRead = false;
    director.set_tilt_provider([&] {
        tiltRead = true;
        return 0.0f;
    });
    EXPECT_FALSE(director.is_portrait(ObjectDetectionGlobal()));
    director.set_framing_decision_listener(nullptr);
    director.set_panorama_framings(framing, framing);
    director.on_panorama_status(true);
    director.set_view_limits(SensorArea());
    director.set_portrait_detector_mode(PortraitDetectionOff);
    director.stop();
    EXPECT_FALSE(tiltRead);
    EXPECT_EQ(director.get_director_state(), State::Startup);
}

} // namespace
} // namespace director::detail
