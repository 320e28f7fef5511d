#include "camcore/KorvaneControlPanel.h"

// First cut: the interface stands; the operations follow.

KorvaneControlPanel::KorvaneControlPanel(director::Scheduler& scheduler, director::Director& director,
                                         KorvaneDetectorClient& detectorClient, KorvaneOverlay& overlay,
                                         KorvaneOverlayControl& overlayControl, KorvaneVideoControl& videoControl,
                                         KorvaneFaceRecService& faceRecService, KorvaneTrackerClient& trackerClient,
                                         KorvaneDiagnostics& diagnostics, KorvaneHdmiObserver& hdmiObserver,
                                         ConferenceControl::VoiceFollowMetaData& metadataStream,
                                         director::Config const& config)
    : scheduler_(scheduler), director_(director), detectorClient_(detectorClient), overlay_(overlay),
      overlayControl_(overlayControl), videoControl_(videoControl), faceRecService_(faceRecService),
      trackerClient_(trackerClient), diagnostics_(diagnostics), hdmiObserver_(hdmiObserver),
      metadataStream_(metadataStream), config_(config)
{
}

KorvaneControlPanel::~KorvaneControlPanel() = default;

void KorvaneControlPanel::subscribe(std::shared_ptr<Velka::KorvaneObserver>) {}

void KorvaneControlPanel::start_tracking() {}

void KorvaneControlPanel::stop_tracking() {}

void KorvaneControlPanel::start_diagnostics(Velka::DiagnosticMode) {}

void KorvaneControlPanel::start_background_mode() {}

void KorvaneControlPanel::start_background_mode_keep_framing() {}

void KorvaneControlPanel::set_far_end_vad(bool) {}

void KorvaneControlPanel::ramp(Velka::CameraPipeline, Velka::Ramp const&) {}

void KorvaneControlPanel::request_voicefollow_metrics() {}

void KorvaneControlPanel::request_platform_metrics() {}

void KorvaneControlPanel::set_local_mute(bool) {}

void KorvaneControlPanel::set_closeup_enabled(bool) {}

void KorvaneControlPanel::set_call_state(Velka::CallState) {}

void KorvaneControlPanel::set_framing(Velka::CameraPipeline, Velka::Framing const&) {}

void KorvaneControlPanel::standby_on() {}

void KorvaneControlPanel::standby_off() {}

void KorvaneControlPanel::reboot() {}

void KorvaneControlPanel::set_call_led(Velka::CameraCallLedState) {}

void KorvaneControlPanel::set_system_led(int) {}

void KorvaneControlPanel::set_config_parameter(std::string const&, float) {}

void KorvaneControlPanel::set_whiteboard_preset(Velka::Framing const&, float) {}

void KorvaneControlPanel::selfview_on() {}

void KorvaneControlPanel::selfview_off() {}

void KorvaneControlPanel::request_status() {}

void KorvaneControlPanel::set_face_label(int, std::string const&, std::string const&) {}

void KorvaneControlPanel::set_facerec_status(int, Velka::FacerecStatus) {}

void KorvaneControlPanel::request_complete_metadata() {}

void KorvaneControlPanel::head_detect_response(int, std::vector<Velka::HeadDetection> const&) {}

void KorvaneControlPanel::create_snapshot(std::string const&) {}

void KorvaneControlPanel::set_korvane_variant(int) {}

void KorvaneControlPanel::set_main_source_status(Velka::MainSourceStatus) {}

void KorvaneControlPanel::estimate_panorama(float) {}

void KorvaneControlPanel::panorama_on() {}

void KorvaneControlPanel::panorama_off() {}

void KorvaneControlPanel::set_camera_config(Velka::CameraConfig const&) {}

void KorvaneControlPanel::set_panorama_framings(Velka::Framing const&, Velka::Framing const&) {}

void KorvaneControlPanel::activate_panorama_framings() {}

void KorvaneControlPanel::set_view_limits(Velka::Framing const&) {}

void KorvaneControlPanel::clear_view_limits() {}

void KorvaneControlPanel::on_face_count(int) {}

void KorvaneControlPanel::on_engagement(bool) {}

void KorvaneControlPanel::on_platform_metrics(Velka::KorvanePlatformMetrics const&) {}

void KorvaneControlPanel::on_platform_startup_metrics(Velka::KorvanePlatformStartupMetrics const&) {}

void KorvaneControlPanel::on_platform_error_metrics(Velka::KorvanePlatformErrorMetrics const&) {}

void KorvaneControlPanel::report_source_physical_address(Velka::SourcePhysicalAddress, Velka::SourcePhysicalAddress) {}

void KorvaneControlPanel::onCrop(int, int, director::RotatedRectangle const&) {}

void KorvaneControlPanel::report_ultrasound_level(float) {}

void KorvaneControlPanel::report_director_state(Velka::DirectorState) {}

void KorvaneControlPanel::onThumbnail(Velka::FaceRecThumbnails const&) {}

void KorvaneControlPanel::onHeadDetectRequest(int, std::vector<uint8_t> const&) {}

void KorvaneControlPanel::report_camera_lighting_conditions(Velka::LightingConditions) {}

void KorvaneControlPanel::report_metadata(std::vector<unsigned char> const&) {}

void KorvaneControlPanel::onSnapshot(std::string const&, std::string const&) {}

void KorvaneControlPanel::pairingUp() {}

void KorvaneControlPanel::pairingDown() {}

void KorvaneControlPanel::pairingConfirmed() {}

void KorvaneControlPanel::onDisconnect() {}

bool KorvaneControlPanel::is_dual_pipeline() const
{
    return false;
}

void KorvaneControlPanel::selectLens(LensSelection) {}

void KorvaneControlPanel::setCrop(int, char, float, float, float, float) {}

void KorvaneControlPanel::setRegionsOfInterest(std::vector<director::RegionOfInterest> const&) {}

void KorvaneControlPanel::setMuted(bool) {}

void KorvaneControlPanel::recordAudio(int, int) {}

std::string KorvaneControlPanel::getConfig() const
{
    return {};
}

std::string KorvaneControlPanel::getDirectorStatus()
{
    return {};
}

std::string KorvaneControlPanel::getVideoStatus() const
{
    return {};
}

std::string KorvaneControlPanel::getTrackerClientStatus() const
{
    return {};
}

std::string KorvaneControlPanel::getDetectorClientStatus() const
{
    return {};
}

std::string KorvaneControlPanel::getStatistics() const
{
    return {};
}

void KorvaneControlPanel::setMotionVisualization(bool) {}

void KorvaneControlPanel::stopDiagnostics() {}

void KorvaneControlPanel::power_sensors_on() {}

void KorvaneControlPanel::power_sensors_off() {}

void KorvaneControlPanel::startCalibrationMode() {}

void KorvaneControlPanel::startDiagnostics(KorvaneDiagnostics::Mode) {}

void KorvaneControlPanel::start_background_mode(bool) {}

bool KorvaneControlPanel::load_eeprom_lens_calibration()
{
    return false;
}

bool KorvaneControlPanel::load_eeprom_lens_calibration(director::Config&)
{
    return false;
}
