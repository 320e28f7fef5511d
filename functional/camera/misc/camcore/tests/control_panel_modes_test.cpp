// The control panel's call states, face-recognition statuses, speaker
// tracking metrics and director modes, on the simulated board.
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "camera-metadata-encdec/camera_metadata.h"
#include "control_panel_fixture.h"
#include "focus_korvane/focus_offset.h"

namespace {

using namespace camcoretest;

TEST_F(ControlPanel, EveryCallStateReachesTheDirectorWithItsOwnSideEffect)
{
    build();
    logging::getLogger("AaaControl").enableDebugLevel(1);
    ASSERT_TRUE(focus_offset_analyzer_need_new_offset());
    const struct {
        Velka::CallState state;
        director::CallState heard;
        bool sensorsOn;   // switched on from standby
        bool calibrating; // the inter-lens focus calibration was let run
    } cases[] = {
        {Velka::CallState::idle, director::CallState::Idle, false, true},
        {Velka::CallState::alerting, director::CallState::Alerting, true, false},
        {Velka::CallState::connected, director::CallState::Connected, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.state));
        panel->standby_on();
        ASSERT_FALSE(video->isPowerSensorsOn());
        EXPECT_CALL(mockDirector, on_incoming_call_state(c.heard));
        evlog::Capture log;
        panel->set_call_state(c.state);
        testing::Mock::VerifyAndClearExpectations(&mockDirector);
        EXPECT_EQ(video->isPowerSensorsOn(), c.sensorsOn);
        EXPECT_EQ(countLines(log, "Need to run calibration"), c.calibrating ? 1u : 0u);
        EXPECT_EQ(panel->is_incall(), c.state != Velka::CallState::idle);
        panel->standby_off();
    }
    logging::getLogger("AaaControl").enableDebugLevel(0);
}

TEST_F(ControlPanel, EveryFaceRecognitionStatusReachesTheDirectorMapped)
{
    build();
    const struct {
        unsigned status;
        director::FaceRecognitionStatus heard;
    } cases[] = {
        {0, director::NotRequested}, {1, director::QuerySent},    {2, director::NeedMoreData},
        {3, director::NoMatch},      {4, director::Match},        {5, director::RecognitionError},
        {6, director::ReRecognize},  {7, director::NotRequested}, {255, director::NotRequested},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        const int face = 40 + static_cast<int>(c.status % 50);
        EXPECT_CALL(mockDirector, onFaceRecStatus(face, c.heard));
        panel->set_facerec_status(face, static_cast<Velka::FacerecStatus>(c.status));
        testing::Mock::VerifyAndClearExpectations(&mockDirector);
    }
    // Only status 6 asks the service to recognise everybody again.
    EXPECT_EQ(heard().forAll, std::vector<int>{46});
}

TEST_F(ControlPanel, SpeakerTrackingMetricsTravelFieldByField)
{
    build();
    director::Metrics m;
    int next = 101;
    for (int* counter :
         {&m.peopleCount, &m.faceCount, &m.tickCount, &m.speakerTicks, &m.farEndSpeakerTicks, &m.speakerChanges,
          &m.reframeCount, &m.overviewTicks, &m.closeupTicks, &m.whiteboardTicks, &m.audioSamples, &m.fdVadSamples,
          &m.tdVadSamples, &m.feVadSamples, &m.udSamples, &m.invalidAudioSamples})
        *counter = next++;
    m.hfovHistogram = {7, 0, 9};
    ON_CALL(mockDirector, get_metrics()).WillByDefault(testing::Return(m));
    auto observer = subscribe();
    Velka::VoiceFollowMetrics sent;
    EXPECT_CALL(*observer, on_voicefollow_metrics(_)).WillOnce(testing::SaveArg<0>(&sent));
    panel->request_voicefollow_metrics();

    EXPECT_EQ((std::vector<int>{sent.count_1, sent.count_2, sent.count_3, sent.count_4, sent.count_5, sent.count_6,
                                sent.count_7, sent.count_8, sent.count_9, sent.count_10, sent.count_11, sent.count_12,
                                sent.count_13, sent.count_14, sent.count_15, sent.count_16}),
              (std::vector<int>{101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116}));
    EXPECT_EQ(sent.fov_durations, (std::vector<Velka::Duration>{{7}, {0}, {9}}));
}

TEST_F(ControlPanel, BackgroundModeRunsTheDirectorWithoutShowingItsFramings)
{
    const struct {
        const char* name;
        void (KorvaneControlPanel::*start)();
    } cases[] = {
        {"background", &KorvaneControlPanel::start_background_mode},
        {"background keeping the framing", &KorvaneControlPanel::start_background_mode_keep_framing},
    };
    build();
    panel->pairingUp();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel->start_diagnostics(Velka::DiagnosticMode::mode_1);
        settle();
        ASSERT_EQ(panel->getVideoStatus(), "Overlay mode");
        ASSERT_TRUE(overlayControl.should_enable_overlay());
        EXPECT_CALL(mockDirector, start());
        ((*panel).*c.start)();
        testing::Mock::VerifyAndClearExpectations(&mockDirector);
        EXPECT_TRUE(panel->is_tracking());
        EXPECT_EQ(panel->getVideoStatus(), "Passthrough mode");
        EXPECT_EQ(diagnostics->mode(), KorvaneDiagnostics::Off);
        // The director's diagnostics are off the overlay again.
        EXPECT_FALSE(overlayControl.should_enable_overlay());
        panel->stop_tracking();
    }
}

// Leaving the diagnostics for the background, the picture either stays on
// the wide overview they showed or goes to the framing the director had
// chosen meanwhile.
TEST_F(ControlPanel, BackgroundModeKeepingTheFramingLeavesThePictureAsItWas)
{
    const struct {
        const char* name;
        void (KorvaneControlPanel::*start)();
        uint32_t sensor; // shown on pipeline 0 afterwards
    } cases[] = {
        {"keeping the framing", &KorvaneControlPanel::start_background_mode_keep_framing, 0},
        {"not keeping it", &KorvaneControlPanel::start_background_mode, 2},
    };
    build();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        panel->start_diagnostics(Velka::DiagnosticMode::mode_1);
        settle();
        video->setFraming(director::Framing(director::Crop({0.1f, 0.0f}, 0.8f, 0.45f), config().getCameraById('C'),
                                            director::ClusterCloseUp));
        settle();
        ASSERT_EQ(board().pipeline(0).sensor(), 0u);
        ((*panel).*c.start)();
        settle();
        EXPECT_EQ(panel->getVideoStatus(), "Passthrough mode");
        EXPECT_EQ(board().pipeline(0).sensor(), c.sensor);
        panel->stop_tracking();
        video->setFraming(director::Framing::fullOverview(config().getCameraById('W')));
        settle();
    }
}

TEST_F(ControlPanel, StoppingTrackingStopsTheMetadataStreamWithALastEmptyReport)
{
    build();
    panel->start_tracking();
    settle();
    streamed.clear();
    panel->stop_tracking();
    ASSERT_EQ(streamed.size(), 1u);
    // A complete report without people: the codec drops them all.
    EXPECT_EQ(metadata_get_people_count(streamed[0].data(), streamed[0].size()), 0);
    EXPECT_TRUE(metadata_is_complete_status(streamed[0].data(), streamed[0].size()));
    // Once stopped, people are no longer reported.
    metadata->on_regions_of_interest(
        {director::RegionOfInterest(director::StandardCoordinate(2, 3, 3), director::StandardCoordinate(-2, -3, 3),
                                    false, true, false, "", "", 1, 0)});
    EXPECT_EQ(streamed.size(), 1u);
    // A second stop has nothing left to stop.
    panel->stop_tracking();
    EXPECT_EQ(streamed.size(), 1u);
}

} // namespace
