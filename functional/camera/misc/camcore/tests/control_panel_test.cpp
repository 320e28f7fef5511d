// The control panel on the simulated board: the codec's commands reach the
// director, video control (and through it the image pipeline) and the
// face-detection service; the services' reports reach a subscribed codec and
// nothing else; values that are not numbers or out of range are refused;
// the EEPROM's lens calibration is taken whole or not at all.
#include "control_panel_fixture.h"

#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "../DirectorSubcommands.h"
#include "console_capture.h"
#include "testsupport/special_files.h"
#include "testsupport/text_pattern.h"
#include "wb_korvane/wb_korvane.h"

namespace {

using namespace camcoretest;
// Not the C library's functions of these names.
using camcoretest::inf;
using camcoretest::nan;

// --- Commands ---------------------------------------------------------------

TEST_F(ControlPanel, TrackingStartsTheRealDirectorAndItsCropReachesThePipelineAndTheCodec)
{
    build(true);
    auto observer = subscribe();
    EXPECT_CALL(*observer, on_new_framing(Velka::CameraPipeline::main, Field(&Velka::Framing::lens, 'W')))
        .Times(testing::AtLeast(1));
    EXPECT_CALL(*observer, on_metadata(_)).Times(AnyNumber());
    EXPECT_CALL(*observer, on_director_state(_)).Times(AnyNumber());
    EXPECT_CALL(*observer, on_face_count(_)).Times(AnyNumber());
    evlog::Capture log;

    panel->start_tracking();
    settle();
    EXPECT_TRUE(panel->is_tracking());
    EXPECT_EQ(panel->getVideoStatus(), "Crop mode");
    EXPECT_EQ(board().pipeline(0).sensor(), 0u);
    // Starting is a codec command: the link is up, and the detector's white
    // balance is refreshed.
    EXPECT_TRUE(overlayControl.is_pairing_up());
    EXPECT_EQ(countLines(log, "KorvaneControlPanel::pairingUp"), 1u) << log.text();
    std::vector<std::string> const balance = heard().valuesOf("whitebalance");
    ASSERT_FALSE(balance.empty());
    EXPECT_TRUE(testsupport::matches_whole(balance.back(), R"(\d+\.\d{6},\d+\.\d{6},\d+\.\d{6})")) << balance.back();

    // A codec's framing on the centre lens goes through the director's
    // configuration to the pipeline and comes back as the framing shown.
    Velka::Framing shown;
    EXPECT_CALL(*observer, on_new_framing(Velka::CameraPipeline::main, Field(&Velka::Framing::lens, 'C')))
        .WillOnce(testing::SaveArg<1>(&shown));
    director::CameraTraits const& centre = config().getCameraById('C');
    panel->set_framing(Velka::CameraPipeline::main,
                       framing('C', centre.fixedAzimuth() + 2.0f, centre.fixedElevation(), 20.0f));
    settle();
    EXPECT_EQ(board().pipeline(0).sensor(), 2u);
    EXPECT_NEAR(shown.pan, centre.fixedAzimuth() + 2.0f, 0.2f);
    EXPECT_NEAR(shown.hfov, 20.0f, 0.5f);

    // A calibration key from the codec changes the director's configuration.
    panel->set_config_parameter("C-roll", 1.5f);
    EXPECT_EQ(config().getCameraById('C').fixedRoll(), 1.5f);
    EXPECT_NE(panel->getConfig().find("C: az:"), std::string::npos);

    panel->stop_tracking();
    EXPECT_FALSE(panel->is_tracking());
    EXPECT_EQ(panel->getVideoStatus(), "Passthrough mode");
}

director::CameraTraits const& right()
{
    return director::korvaneConfig().getCameraById('R');
}

// "director config" on the real director: the console reports what the
// configuration did with each value, at both ends of every range and just
// outside, and a field of view within its own range whose focal length is
// not one is reported refused as well.
TEST_F(ControlPanel, DirectorConfigReportsWhatTheConfigurationDid)
{
    build(true);
    struct Kind {
        char const* key;
        float (*value)();
    };
    Kind const kinds[] = {
        {"R-azimuth", [] { return right().fixedAzimuth(); }},
        {"R-elevation", [] { return right().fixedElevation(); }},
        {"R-roll", [] { return right().fixedRoll(); }},
        {"R-horizontal-offset", [] { return static_cast<float>(right().offset().x()); }},
        {"R-depth-offset", [] { return static_cast<float>(right().offset().z()); }},
        {"R-focal-length", [] { return right().focalLengthAtWide(); }},
        {"R-max-zoom", [] { return right().maxZoom(); }},
        {"R-hfov", [] { return right().focalLengthAtWide(); }},
    };
    struct Case {
        char const* key;
        char const* word;
        bool taken;
    };
    Case const cases[] = {
        {"R-azimuth", "-90", true},
        {"R-azimuth", "90", true},
        {"R-azimuth", "-90.001", false},
        {"R-azimuth", "90.001", false},
        {"R-elevation", "-90", true},
        {"R-elevation", "90", true},
        {"R-elevation", "-90.001", false},
        {"R-elevation", "90.001", false},
        {"R-roll", "-180", true},
        {"R-roll", "180", true},
        {"R-roll", "-180.001", false},
        {"R-roll", "180.001", false},
        {"R-horizontal-offset", "-1", true},
        {"R-horizontal-offset", "1", true},
        {"R-horizontal-offset", "-1.001", false},
        {"R-horizontal-offset", "1.001", false},
        {"R-depth-offset", "-1", true},
        {"R-depth-offset", "1", true},
        {"R-depth-offset", "-1.001", false},
        {"R-depth-offset", "1.001", false},
        {"R-focal-length", "0.001", true},
        {"R-focal-length", "0.1", true},
        {"R-focal-length", "0.000999", false},
        {"R-focal-length", "0.100001", false},
        {"R-max-zoom", "1", true},
        {"R-max-zoom", "10", true},
        {"R-max-zoom", "0.999", false},
        {"R-max-zoom", "10.001", false},
        {"R-hfov", "40", true},
        {"R-hfov", "0.999", false},
        {"R-hfov", "170.001", false},
        // Within the field of view's range, but the focal length it needs
        // is longer than any lens.
        {"R-hfov", "1", false},
        // Not numbers: the configuration never sees them.
        {"R-azimuth", "12abc", false},
        {"R-azimuth", "0x10", false},
        {"R-max-zoom", "1e", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(fmt::format("{} {}", c.key, c.word));
        float (*value)() = nullptr;
        for (Kind const& k : kinds)
            if (std::string(k.key) == c.key)
                value = k.value;
        ASSERT_NE(value, nullptr);
        float const before = value();
        std::string const listing = panel->getConfig();
        Capture out;
        int const result = director_subcommands::config(*panel, out.co, {c.key, c.word});
        if (c.taken) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(out.text, "Current config: \n" + panel->getConfig());
            if (std::string(c.key) == "R-hfov")
                EXPECT_NE(value(), before);
            else
                EXPECT_NEAR(value(), std::stof(c.word), 1e-5f);
        } else {
            EXPECT_EQ(result, -1);
            EXPECT_EQ(out.text, fmt::format("Refused {} {}, the configuration is unchanged\n", c.key, c.word));
            EXPECT_EQ(value(), before);
            EXPECT_EQ(panel->getConfig(), listing);
        }
        Capture reset;
        EXPECT_EQ(director_subcommands::config(*panel, reset.co, {"reset"}), 1);
    }
}

TEST_F(ControlPanel, CodecCommandsReachTheDirector)
{
    build();
    InSequence order;
    EXPECT_CALL(mockDirector, on_incoming_mute_status(true));
    EXPECT_CALL(mockDirector, on_incoming_call_state(director::CallState::Alerting));
    // A call state the director does not know is idle to it.
    EXPECT_CALL(mockDirector, on_incoming_call_state(director::CallState::Idle));
    EXPECT_CALL(mockDirector, onFaceRecStatus(12, director::ReRecognize));
    EXPECT_CALL(mockDirector, onFaceRecStatus(3, director::NotRequested));
    EXPECT_CALL(mockDirector, setConfigParameter("head-detector", 2.0f));
    EXPECT_CALL(mockDirector, setConfigParameter("dynamic", 1.0f));
    EXPECT_CALL(mockDirector, on_panorama_status(true));
    EXPECT_CALL(mockDirector, storeWhiteboardPreset(testing::Property(&director::Framing::isValid, false)));
    EXPECT_CALL(mockDirector, set_view_limits(testing::Property(&director::SensorArea::isValid, false)));

    panel->set_local_mute(true);
    panel->set_call_state(Velka::CallState::alerting);
    EXPECT_TRUE(panel->is_incall());
    panel->set_call_state(static_cast<Velka::CallState>(7));
    EXPECT_TRUE(panel->is_incall());
    panel->set_facerec_status(12, Velka::FacerecStatus::status_6);
    panel->set_facerec_status(3, static_cast<Velka::FacerecStatus>(9));
    panel->set_config_parameter("head-detector", 2.0f);
    panel->set_config_parameter("FacerecActivated", 0.5f);
    panel->set_config_parameter("dynamic", 1.0f);
    panel->panorama_on();
    panel->set_whiteboard_preset(framing('X', 0.0f, 0.0f, 30.0f), 3.0f);
    panel->clear_view_limits();

    // Detector parameters, and the recognition request made before the
    // director hears status 6.
    EXPECT_EQ(heard().valuesOf("head-detector"), std::vector<std::string>{"896x512"});
    EXPECT_EQ(heard().valuesOf("facegrab"), std::vector<std::string>{"1"});
    EXPECT_EQ(heard().forAll, std::vector<int>{12});
}

TEST_F(ControlPanel, NamesAndUserIdsReachTheLogOnlyWhenPrivacyAllows)
{
    build();
    EXPECT_CALL(mockDirector, onFaceLabel(testing::AllOf(Field(&director::FaceLabel::faceId, 4),
                                                         Field(&director::FaceLabel::label, "Ada Lovelace"),
                                                         Field(&director::FaceLabel::userId, "user-77"))))
        .Times(2);
    evlog::Capture log;
    panel->set_face_label(4, "Ada Lovelace", "user-77");
    EXPECT_EQ(log.text().find("Ada"), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find("user-77"), std::string::npos) << log.text();
    EXPECT_EQ(countLines(log, "KorvaneControlPanel::set_face_label(4,"), 1u) << log.text();

    // A panel of its own: a panel writes a kind of line once a window.
    panel = std::make_shared<KorvaneControlPanel>(scheduler, mockDirector, *detector, screen, overlayControl, *video,
                                                  faceRec, *tracker, *diagnostics, *hdmi, *metadata, config());
    pii::mode(pii::Mode::log);
    log.clear();
    panel->set_face_label(4, "Ada Lovelace", "user-77");
    pii::resetMode();
    EXPECT_TRUE(log.contains("KorvaneControlPanel::set_face_label(4,Ada Lovelace,user-77)\n")) << log.text();
}

// Every codec number that is not a number, or that no camera can point at
// or show, is refused with a line and reaches nobody.
TEST_F(ControlPanel, ValuesThatAreNotNumbersOrOutOfRangeAreRefused)
{
    build();
    auto observer = subscribe();
    EXPECT_CALL(mockDirector, storeWhiteboardPreset(_)).Times(0);
    EXPECT_CALL(mockDirector, set_panorama_framings(_, _)).Times(0);
    EXPECT_CALL(mockDirector, set_view_limits(_)).Times(0);
    EXPECT_CALL(mockDirector, setConfigParameter(_, _)).Times(0);
    struct Case {
        char const* name;
        Velka::Framing framing;
    };
    Case const cases[] = {
        {"NaN pan", framing('C', nan, 0.0f, 20.0f)},
        {"infinite tilt", framing('C', 0.0f, inf, 20.0f)},
        {"NaN field of view", framing('C', 0.0f, 0.0f, nan)},
        {"negative infinite roll", framing('C', 0.0f, 0.0f, 20.0f, -inf)},
        {"pan beyond half a turn", framing('C', 181.0f, 0.0f, 20.0f)},
        {"tilt beyond straight up", framing('C', 0.0f, 90.5f, 20.0f)},
        {"field of view beyond half a turn", framing('C', 0.0f, 0.0f, 200.0f)},
        {"roll beyond half a turn", framing('C', 0.0f, 0.0f, 20.0f, 360.0f)},
    };
    for (Case const& c : cases) {
        evlog::Capture log;
        panel->set_framing(Velka::CameraPipeline::main, c.framing);
        panel->set_whiteboard_preset(c.framing, 3.0f);
        panel->set_panorama_framings(framing('L', -20.0f, 0.0f, 30.0f), c.framing);
        panel->set_view_limits(c.framing);
        // A refusal of each operation is written once a window; the ones
        // after it are counted.
        EXPECT_EQ(countLines(log, "refused framing"), &c == &cases[0] ? 4u : 0u) << c.name << "\n" << log.text();
    }
    evlog::Capture log;
    panel->set_framing(Velka::CameraPipeline::main, framing('C', 0.0f, 0.0f, 0.0f));
    panel->set_whiteboard_preset(framing('C', 0.0f, 0.0f, 30.0f), nan);
    panel->set_whiteboard_preset(framing('C', 0.0f, 0.0f, 30.0f), -2.0f);
    panel->set_config_parameter("C-roll", nan);
    panel->set_config_parameter("FacerecActivated", inf);
    panel->estimate_panorama(inf);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "KorvaneControlPanel::set_whiteboard_preset: refused distance nan\n",
                               "KorvaneControlPanel::set_config_parameter: refused C-roll: nan\n",
                               "KorvaneControlPanel::estimate_panorama: refused distance inf\n",
                           }));
    settle();
    EXPECT_TRUE(heard().valuesOf("facegrab").empty());
    EXPECT_EQ(panel->getVideoStatus(), "Passthrough mode");
    // Nothing reached the pipeline, so nothing came back.
    testing::Mock::VerifyAndClearExpectations(observer.get());
}

TEST_F(ControlPanel, IllegalLensesAndAMissingSecondPipelineChangeNothing)
{
    singlePipeline();
    build();
    ASSERT_FALSE(panel->is_dual_pipeline());
    auto observer = subscribe();
    evlog::Capture log;
    panel->set_framing(Velka::CameraPipeline::main, framing('X', 0.0f, 0.0f, 20.0f));
    panel->set_framing(Velka::CameraPipeline::second, framing('C', 0.0f, 0.0f, 20.0f));
    settle();
    EXPECT_TRUE(log.contains("set_framing: Received illegal lens: [X]\n")) << log.text();
    EXPECT_TRUE(log.contains("set_framing: Second pipeline not available")) << log.text();
    EXPECT_EQ(countLines(log, "report framing"), 0u);
}

// One output: the transmitter that has a sink gives the camera's address.
TEST_F(ControlPanel, WithOnePipelineTheAddressOfTheConnectedTransmitterIsSentOnce)
{
    singlePipeline();
    build();
    auto observer = subscribe();
    Velka::SourcePhysicalAddress const none{KorvaneHdmiObserver::NO_DIGIT, 15, 15, 15};
    Velka::SourcePhysicalAddress const two{2, 1, 0, 0};
    EXPECT_CALL(*observer, on_source_physical_address(Velka::CameraPipeline::main, two));
    panel->report_source_physical_address(none, two);
    panel->report_source_physical_address(none, two);
}

TEST_F(ControlPanel, StandbyEndsTrackingAndPowersTheSensorsAndTheDetectorDown)
{
    build();
    EXPECT_CALL(mockDirector, start());
    EXPECT_CALL(mockDirector, stop());
    panel->start_tracking();
    settle();
    EXPECT_EQ(panel->getVideoStatus(), "Crop mode");
    EXPECT_FALSE(panel->is_standby_on());

    panel->standby_on();
    settle();
    EXPECT_FALSE(panel->is_tracking());
    EXPECT_TRUE(panel->is_standby_on());
    EXPECT_EQ(panel->getVideoStatus(), "Passthrough mode");
    EXPECT_FALSE(video->isPowerSensorsOn());
    EXPECT_EQ(panel->getDetectorClientStatus(), "connected: true standby: true");

    panel->standby_off();
    EXPECT_TRUE(video->isPowerSensorsOn());
    EXPECT_FALSE(panel->is_standby_on());
    EXPECT_EQ(panel->getDetectorClientStatus(), "connected: true standby: false");
}

TEST_F(ControlPanel, DirectorDiagnosticsFollowTheNameLabels)
{
    build();
    // Once the codec is paired, the overlay is on only for the director's
    // diagnostics.
    panel->start_tracking();
    ASSERT_TRUE(overlayControl.is_pairing_up());
    EXPECT_FALSE(overlayControl.should_enable_overlay());
    panel->stop_tracking();
    panel->set_face_label(1, "a", "b");
    panel->start_tracking();
    EXPECT_TRUE(overlayControl.should_enable_overlay());
    panel->stop_tracking();
    EXPECT_FALSE(overlayControl.should_enable_overlay());

    panel->start_diagnostics(Velka::DiagnosticMode::mode_1);
    EXPECT_EQ(diagnostics->mode(), KorvaneDiagnostics::Tracking);
    EXPECT_EQ(panel->getVideoStatus(), "Overlay mode");
    EXPECT_TRUE(overlayControl.should_enable_overlay());
    panel->stopDiagnostics();
    EXPECT_EQ(diagnostics->mode(), KorvaneDiagnostics::Off);
    EXPECT_TRUE(panel->is_tracking());
}

// The variant lives in a hardware-monitor attribute; a change reboots.
TEST_F(ControlPanel, VariantChangesOnlyFromAReadableDifferentValueAndThenReboots)
{
    build();
    char logical[256];
    hwmon_sysfs_file_path("variant", logical, sizeof logical);
    std::string const path = boardtest::shared_sysroot().path(logical);
    static volatile sig_atomic_t terminated = 0;
    struct sigaction catchTerm = {}, previous = {};
    catchTerm.sa_handler = [](int) { terminated = 1; };
    ASSERT_EQ(::sigaction(SIGTERM, &catchTerm, &previous), 0);
    bootnotifier_initialize();
    ::unlink(boardtest::shared_sysroot().path("/tmp/requestBoot").c_str());

    // On a board the attribute is a sysfs file, which reports 4096 bytes and
    // is made up as it is read: a real one of this machine stands in.
    evlog::Capture log;
    {
        testsupport::RealAttributeLink const real(boardtest::shared_sysroot(), logical);
        // Its value as requested: nothing is written to the machine's own.
        std::string const value = real.value();
        panel->set_korvane_variant(std::stoi(value));
        EXPECT_EQ(log.lines(), std::vector<std::string>{fmt::format(
                                   "KorvaneControlPanel::set_korvane_variant({0}): Current variant is {0}\n", value)});
    }

    // Each step on a panel of its own: a panel writes a kind of line once a
    // window.
    auto newPanel = [&] {
        panel =
            std::make_shared<KorvaneControlPanel>(scheduler, mockDirector, *detector, screen, overlayControl, *video,
                                                  faceRec, *tracker, *diagnostics, *hdmi, *metadata, config());
    };
    std::ofstream(path) << "3\n";
    log.clear();
    newPanel();
    panel->set_korvane_variant(3);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{"KorvaneControlPanel::set_korvane_variant(3): Current variant is 3\n"});

    std::ofstream(path) << "three\n";
    log.clear();
    newPanel();
    panel->set_korvane_variant(4);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KorvaneControlPanel::set_korvane_variant(4): Error: Unable to "
                                                    "open/read/parse '" +
                                                    std::string(logical) + "'\n"});
    EXPECT_EQ(terminated, 0);

    // The new value replaces the old one, also a longer one.
    std::ofstream(path) << "12\n";
    newPanel();
    panel->set_korvane_variant(4);
    EXPECT_EQ(boardtest::shared_sysroot().read(logical), "4\n");
    EXPECT_TRUE(boardtest::shared_sysroot().exists("/tmp/requestBoot"));
    EXPECT_EQ(terminated, 1);

    bootnotifier_finalize();
    ::sigaction(SIGTERM, &previous, nullptr);
}

// --- Reports ----------------------------------------------------------------

TEST_F(ControlPanel, ReportsReachASubscribedCodecOnlyAndMetadataKeepsItsZeroBytes)
{
    build();
    std::vector<unsigned char> const bytes{'a', 0, 'b', 0};
    auto reportAll = [&] {
        panel->on_face_count(3);
        panel->report_ultrasound_level(0.25f);
        panel->report_director_state(Velka::DirectorState::closeup);
        panel->onThumbnail(Velka::FaceRecThumbnails{});
        panel->onHeadDetectRequest(9, {1, 2});
        panel->report_camera_lighting_conditions(Velka::LightingConditions::low_light);
        panel->report_metadata(bytes);
        panel->report_metadata({});
        panel->onSnapshot("one", "two");
        panel->on_platform_error_metrics(Velka::KorvanePlatformErrorMetrics{"fan", "3"});
        panel->request_platform_metrics();
        panel->request_voicefollow_metrics();
    };
    // Before any codec, nothing can go anywhere; the panel still works.
    reportAll();

    auto observer = subscribe();
    EXPECT_CALL(*observer, on_face_count(3));
    EXPECT_CALL(*observer, on_ultrasound_level(0.25f));
    EXPECT_CALL(*observer, on_director_state(Velka::DirectorState::closeup));
    EXPECT_CALL(*observer, on_face_thumbnails(_));
    EXPECT_CALL(*observer, on_head_detect_request(9, ElementsAre(1, 2)));
    EXPECT_CALL(*observer, on_camera_lighting_conditions(Velka::LightingConditions::low_light));
    EXPECT_CALL(*observer, on_metadata(std::string("a\0b\0", 4)));
    EXPECT_CALL(*observer, on_metadata(std::string()));
    EXPECT_CALL(*observer, on_snapshot("one", "two"));
    EXPECT_CALL(*observer, on_platform_error_metrics(Field(&Velka::KorvanePlatformErrorMetrics::name, "fan")));
    // Before any record of the daemon, the default one.
    EXPECT_CALL(*observer, on_platform_metrics(Velka::KorvanePlatformMetrics{}));
    EXPECT_CALL(*observer, on_voicefollow_metrics(Field(&Velka::VoiceFollowMetrics::fov_durations,
                                                        testing::SizeIs(director::Metrics::hfovBins))));
    reportAll();
    testing::Mock::VerifyAndClearExpectations(observer.get());

    // The codec went away: the reports stop with it.
    panel->onDisconnect();
    reportAll();
}

TEST_F(ControlPanel, CropReportsBecomeFramingsAndSendTheWhiteBalanceOnlyWhenItChanges)
{
    build();
    director::CameraTraits const& right = config().getCameraById('R');
    director::RotatedRectangle const crop(director::Crop({0.1f, 0.0f}, 0.5f, 0.5f * 9.0f / 16.0f), {0.1f, 0.0f}, 0.0f);
    // Without a codec, and with the same gains at every report.
    for (int i = 0; i < 10; ++i)
        panel->onCrop(0, 1, crop);
    EXPECT_EQ(heard().valuesOf("whitebalance").size(), 1u);

    auto observer = subscribe();
    Velka::Framing reported;
    EXPECT_CALL(*observer, on_new_framing(Velka::CameraPipeline::second, Field(&Velka::Framing::lens, 'R')))
        .WillOnce(testing::SaveArg<1>(&reported));
    panel->onCrop(1, 1, crop);
    director::Framing const expected(crop, right, director::NoType);
    EXPECT_FLOAT_EQ(reported.pan, expected.getAzimuth());
    EXPECT_FLOAT_EQ(reported.hfov, expected.getHorizontalFieldOfView());
    // The gains did not change: the detector is not told them again.
    EXPECT_EQ(heard().valuesOf("whitebalance").size(), 1u);
}

// Image control gives the white-balance gains blue first; the face-detection
// service takes them red, green, blue. Under a warm light the red and blue
// gains differ, so a swap shows.
TEST_F(ControlPanel, TheWhiteBalanceReachesTheDetectorAsRedGreenBlue)
{
    scene::Scene warm;
    warm.background.radiance = 2.0;
    warm.illuminant = {1.0, 0.8, 0.45};
    show(warm);
    build();
    settle();
    float rgb[3] = {1.0f, 1.0f, 1.0f};
    wb_korvane_get_dgain(rgb);
    ASSERT_GT(std::fabs(rgb[0] - rgb[2]), 0.05f) << rgb[0] << " " << rgb[2];

    // A crop report sends the gains as they are now.
    std::string const expected = fmt::format("{:f},{:f},{:f}", rgb[0], rgb[1], rgb[2]);
    panel->onCrop(0, 0, director::RotatedRectangle(director::Crop({0.0f, 0.0f}, 1.0f, 0.5625f), {0.0f, 0.0f}, 0.0f));
    testsupport::pollUntil(reactor, [this, &expected] {
        std::vector<std::string> const sent = service->heard->valuesOf("whitebalance");
        return !sent.empty() && sent.back() == expected;
    });
    std::vector<std::string> const sent = heard().valuesOf("whitebalance");
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), expected);
}

TEST_F(ControlPanel, AddressesAreSentWhenTheirFirstDigitChangesAndAgainToANewCodec)
{
    build();
    ASSERT_TRUE(panel->is_dual_pipeline());
    auto observer = subscribe();
    Velka::SourcePhysicalAddress const one{1, 0, 0, 0};
    Velka::SourcePhysicalAddress const two{2, 0, 0, 0};
    evlog::Capture log;
    {
        InSequence order;
        EXPECT_CALL(*observer, on_source_physical_address(Velka::CameraPipeline::main, one));
        EXPECT_CALL(*observer, on_source_physical_address(Velka::CameraPipeline::second, two));
        EXPECT_CALL(*observer, on_source_physical_address(Velka::CameraPipeline::second, one));
    }
    panel->report_source_physical_address(one, two);
    panel->report_source_physical_address(one, Velka::SourcePhysicalAddress{2, 1, 0, 0});
    panel->report_source_physical_address(one, one);
    EXPECT_EQ(countLines(log, "Primary = "), 1u);
    EXPECT_EQ(countLines(log, "Secondary = "), 2u);
    testing::Mock::VerifyAndClearExpectations(observer.get());

    auto next = subscribe();
    EXPECT_CALL(*next, on_source_physical_address(Velka::CameraPipeline::main, one));
    EXPECT_CALL(*next, on_source_physical_address(Velka::CameraPipeline::second, one));
    panel->report_source_physical_address(one, one);
}

TEST_F(ControlPanel, StartupMetricsWaitForTheFirstCodecAndGoOutOnce)
{
    build();
    Velka::KorvanePlatformStartupMetrics first;
    first.revision = "A";
    panel->on_platform_startup_metrics(first);
    for (int i = 0; i < 60; ++i)
        frame();

    auto observer = subscribe();
    EXPECT_CALL(*observer, on_platform_startup_metrics(first));
    for (int i = 0; i < 45; ++i)
        frame();
    testing::Mock::VerifyAndClearExpectations(observer.get());

    Velka::KorvanePlatformStartupMetrics second;
    second.revision = "B";
    panel->on_platform_startup_metrics(second);
    panel->subscribe(observer);
    for (int i = 0; i < 45; ++i)
        frame();
}

TEST_F(ControlPanel, PairingFollowsTheCodecLinkAndTheFirstCommand)
{
    build();
    evlog::Capture log;
    panel->pairingUp();
    EXPECT_TRUE(overlayControl.is_pairing_up());
    panel->pairingDown();
    EXPECT_FALSE(overlayControl.is_pairing_up());
    // A command proves the link once; more commands say nothing more.
    panel->request_status();
    panel->request_status();
    EXPECT_TRUE(overlayControl.is_pairing_up());
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"KorvaneControlPanel::pairingUp\n", "KorvaneControlPanel::pairingDown\n",
                                        "KorvaneControlPanel::pairingUp\n"}));

    // A disconnect drops the codec and detaches the director's analytics.
    auto observer = subscribe();
    EXPECT_CALL(mockDirector, set_room_analytics_listener(nullptr));
    panel->onDisconnect();
    EXPECT_FALSE(panel->hasObserver());
    panel->on_face_count(2);
}

// --- Lens calibration from the EEPROMs --------------------------------------

class LensCalibration : public ControlPanel {
protected:
    static constexpr char const* FILE = "/config/sysconfig/director";

    // Writes the lens-calibration partition of one sensor board.
    void writePartition(int board, std::string const& text)
    {
        std::fstream chip(
            boardtest::shared_sysroot().path("/sys/class/i2c-adapter/i2c-1/1-0060/eeprom_sb" + std::to_string(board)),
            std::ios::in | std::ios::out | std::ios::binary);
        chip.seekp(0x300);
        chip.write(text.c_str(), static_cast<std::streamsize>(text.size() + 1));
    }
    // Every lens calibrated as it is now, the wide one turned to `wideAzimuth`.
    void writeCalibration(std::string const& wideAzimuth)
    {
        char const* letters = "WRCL";
        for (int i = 0; i < 4; ++i) {
            director::CameraTraits const& c = config().getCameraById(letters[i]);
            auto thousandths = [](float v) { return std::to_string(std::lround(v * 1000.0f)); };
            writePartition(i + 1, "cx=" + (i == 0 ? wideAzimuth : thousandths(c.fixedAzimuth())) + "\ncy=" +
                                      thousandths(c.fixedElevation()) + "\nrotation=" + thousandths(c.fixedRoll()) +
                                      "\nfov=" + thousandths(c.fixedHfov()) + "\n");
        }
    }
    // Renames onto the calibration file since the watch began.
    int rewrites()
    {
        int count = 0;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                auto const* event = reinterpret_cast<inotify_event const*>(p);
                if (event->len > 0 && std::string(event->name) == "director")
                    ++count;
                p += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }
    void SetUp() override
    {
        ControlPanel::SetUp();
        build();
        watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ::inotify_add_watch(watch, boardtest::shared_sysroot().path("/config/sysconfig").c_str(), IN_MOVED_TO);
    }
    void TearDown() override
    {
        ::close(watch);
        ControlPanel::TearDown();
    }

    int watch = -1;
};

TEST_F(LensCalibration, AllSixteenValuesAreAppliedWithOneRewrite)
{
    writeCalibration("12500");
    ASSERT_EQ(eeprom_init_read_only(), 0);
    EXPECT_TRUE(panel->load_eeprom_lens_calibration());
    EXPECT_EQ(config().getCameraById('W').fixedAzimuth(), 12.5f);
    EXPECT_EQ(rewrites(), 1);
    EXPECT_NE(boardtest::shared_sysroot().read(FILE).find("W-azimuth 12.500000\n"), std::string::npos);
}

TEST_F(LensCalibration, ABadValueLeavesTheLensesAndTheFileAsTheyWere)
{
    ASSERT_TRUE(director::mutableKorvaneConfig().setParameter("C-roll", 0.75f));
    std::string const file = boardtest::shared_sysroot().read(FILE);
    std::string const parameters = config().getParameters();
    rewrites();
    ASSERT_EQ(eeprom_init_read_only(), 0);
    // A value that is not a number, one the wide lens cannot point at, and
    // one beyond any number.
    for (char const* wide : {"12.5", "12500x", "", "200000", "99999999999999999999"}) {
        writeCalibration(wide);
        evlog::Capture log;
        EXPECT_FALSE(panel->load_eeprom_lens_calibration()) << wide;
        EXPECT_FALSE(log.lines().empty()) << wide;
        EXPECT_EQ(config().getParameters(), parameters) << wide;
    }
    // A lens without calibration.
    writeCalibration("12500");
    writePartition(4, "cx=1000\ncy=0\nrotation=0\n");
    EXPECT_FALSE(panel->load_eeprom_lens_calibration());
    EXPECT_EQ(config().getParameters(), parameters);
    EXPECT_EQ(rewrites(), 0);
    EXPECT_EQ(boardtest::shared_sysroot().read(FILE), file);
}

} // namespace
