#include "camcore/KorvaneControlPanel.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "camcore/KorvaneDetectorClient.h"
#include "camcore/KorvaneFaceRecService.h"
#include "camcore/KorvaneHdmiObserver.h"
#include "camcore/KorvaneOverlay.h"
#include "camcore/KorvaneOverlayControl.h"
#include "camcore/KorvaneTrackerClient.h"
#include "camcore/KorvaneVideoControl.h"
#include "camcore/VoiceFollowMetaData.h"
#include "director/CameraTraits.h"
#include "director/FaceLabel.h"
#include "director/Position.h"
#include "director/ProductProfiles.h"
#include "eeprom/eeprom.h"
#include "eventlog/jn_eventlog.h"
#include "eventlog/line_limiter.h"
#include "eventlog/peer_lines.h"
#include "eventlog/peer_text.h"
#include "hwmon_sysfs/hwmon_sysfs.h"
#include "kvpath/regular_file.h"
#include "ledcontrol/ledcontrol.h"
#include "logging/pii.h"
#include "systemstate/bootnotifier.h"

namespace {

constexpr const char* LENS_LETTERS = "WCLR";
// Codec framings are made for people this far away.
constexpr float CODEC_FRAMING_DISTANCE = 5.0f;

bool isLensLetter(char letter)
{
    return letter != '\0' && std::strchr(LENS_LETTERS, letter) != nullptr;
}

// The codec's lens byte as a line shows it: any byte may come.
std::string lensText(char letter)
{
    return evlog::peerText(std::string_view(&letter, 1));
}

director::Framing toVessaFraming(Velka::Framing const& framing, director::Config const& config, float distance,
                                 director::FramingType type)
{
    char const letter = isLensLetter(framing.lens) ? framing.lens : 'W';
    return director::Framing(director::CameraCoordinate(framing.pan, framing.tilt, distance), framing.hfov,
                             config.getCameraById(letter), type, framing.roll);
}

// What a codec framing may hold: angles a camera can point at and a field
// of view it can show. Anything else would reach the director's geometry as
// a number it cannot compute with. A field of view of zero or less has a
// meaning of its own to some operations, so `positiveHfov` decides whether
// it is refused here.
bool acceptableFraming(char const* operation, Velka::Framing const& f, bool positiveHfov, evlog::LineLimiter& refused)
{
    bool const finite = std::isfinite(f.pan) && std::isfinite(f.tilt) && std::isfinite(f.hfov) && std::isfinite(f.roll);
    bool const inRange = std::fabs(f.pan) <= 180.0f && std::fabs(f.tilt) <= 90.0f && std::fabs(f.roll) <= 180.0f &&
                         f.hfov <= 180.0f && (!positiveHfov || f.hfov > 0.0f);
    if (finite && inRange)
        return true;
    if (refused.admit())
        jn::eventlog("KorvaneControlPanel::{}: refused framing p:{} t:{} hfov:{} roll:{}\n", operation, f.pan, f.tilt,
                     f.hfov, f.roll);
    return false;
}

// The framing turned towards what its lens sees: the direction inside the
// lens's view and the field of view at most the lens's own. A direction the
// lens does not look at projects nowhere on its sensor. The vertical bound
// takes the sensor's shape on the widest angle, which stays inside the view.
Velka::Framing withinLens(Velka::Framing f, director::CameraTraits const& camera)
{
    float const halfWidth = camera.fixedHfov() / 2;
    float const halfHeight = halfWidth / camera.sensorAspectRatio();
    f.pan = std::clamp(f.pan, camera.fixedAzimuth() - halfWidth, camera.fixedAzimuth() + halfWidth);
    f.tilt = std::clamp(f.tilt, camera.fixedElevation() - halfHeight, camera.fixedElevation() + halfHeight);
    f.hfov = std::min(f.hfov, camera.fixedHfov());
    return f;
}

bool finiteCrop(director::Crop const& crop)
{
    return std::isfinite(crop.centerX()) && std::isfinite(crop.centerY()) && std::isfinite(crop.width()) &&
           std::isfinite(crop.height());
}

// The codec's framing as the director's, turned to what its lens can show;
// none, with a log line, when its crop on the sensor is still not a number.
std::optional<director::Framing> lensFraming(char const* operation, Velka::Framing const& framing,
                                             director::Config const& config, float distance, director::FramingType type,
                                             evlog::LineLimiter& refused)
{
    char const letter = isLensLetter(framing.lens) ? framing.lens : 'W';
    Velka::Framing const f = withinLens(framing, config.getCameraById(letter));
    director::Framing result = toVessaFraming(f, config, distance, type);
    if (!finiteCrop(result.toCrop())) {
        if (refused.admit())
            jn::eventlog("KorvaneControlPanel::{}: refused framing p:{} t:{} hfov:{} roll:{}\n", operation, framing.pan,
                         framing.tilt, framing.hfov, framing.roll);
        return std::nullopt;
    }
    return result;
}

// A panorama half as `set_framing` bounds a crop: the framing turned to what
// its lens can show and its crop kept on the sensor, at the zoom the lens
// allows.
std::optional<director::Framing> panoramaFraming(Velka::Framing const& half, director::Config const& config,
                                                 evlog::LineLimiter& refused)
{
    std::optional<director::Framing> const shown = lensFraming(
        "set_panorama_framings", half, config, CODEC_FRAMING_DISTANCE, director::FramingType::NoType, refused);
    if (!shown)
        return std::nullopt;
    director::CameraTraits const& camera = shown->getCameraTraits();
    director::Crop crop = shown->toCrop();
    crop.enforceBounds(camera.sensorAspectRatio(), camera.outputAspectRatio(), camera.maxZoom());
    director::Framing bounded(director::RotatedRectangle(crop, crop.center(), half.roll), camera,
                              director::FramingType::NoType);
    bounded.setDistance(CODEC_FRAMING_DISTANCE);
    return bounded;
}

// A decimal integer and nothing else (white space around it aside), in the
// range of long.
bool parseDecimal(char const* text, long& value)
{
    errno = 0;
    char* end = nullptr;
    long const parsed = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE)
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\r' || *end == '\n')
        ++end;
    if (*end != '\0')
        return false;
    value = parsed;
    return true;
}

} // namespace

// One limiter per kind of line that a codec's call causes.
struct KorvaneControlPanel::Lines {
    evlog::LineLimiter subscribe{"KorvaneControlPanel::subscribe"};
    evlog::LineLimiter startTracking{"KorvaneControlPanel::startDirector"};
    evlog::LineLimiter stopTracking{"KorvaneControlPanel::stop_tracking"};
    evlog::LineLimiter startDiagnostics{"KorvaneControlPanel::startDiagnostics"};
    evlog::LineLimiter backgroundMode{"KorvaneControlPanel::start_background_mode"};
    evlog::LineLimiter backgroundModeKeepFraming{"KorvaneControlPanel::start_background_mode_keep_framing"};
    evlog::LineLimiter localMute{"KorvaneControlPanel::set_local_mute"};
    evlog::LineLimiter closeupEnabled{"KorvaneControlPanel::set_closeup_enabled"};
    evlog::LineLimiter callState{"KorvaneControlPanel::set_call_state"};
    evlog::LineLimiter unknownCallState{"Unknown velka CallState received"};
    evlog::LineLimiter noSecondPipeline{"set_framing: Second pipeline not available"};
    evlog::LineLimiter illegalLens{"set_framing: Received illegal lens"};
    evlog::LineLimiter refusedFraming{"KorvaneControlPanel::set_framing: refused framing"};
    evlog::LineLimiter framing{"set_framing: framing"};
    evlog::LineLimiter framingCrop{"set_framing: crop"};
    evlog::LineLimiter standbyOn{"KorvaneControlPanel::standby_on"};
    evlog::LineLimiter standbyOff{"KorvaneControlPanel::standby_off"};
    evlog::LineLimiter reboot{"System restart initiated by codec"};
    evlog::LineLimiter callLed{"KorvaneControlPanel::set_call_led"};
    evlog::LineLimiter systemLed{"KorvaneControlPanel::set_system_led"};
    evlog::LineLimiter refusedParameter{"KorvaneControlPanel::set_config_parameter: refused"};
    evlog::LineLimiter parameter{"KorvaneControlPanel::set_config_parameter"};
    evlog::LineLimiter refusedPresetFraming{"KorvaneControlPanel::set_whiteboard_preset: refused framing"};
    evlog::LineLimiter refusedPresetDistance{"KorvaneControlPanel::set_whiteboard_preset: refused distance"};
    evlog::LineLimiter preset{"KorvaneControlPanel::set_whiteboard_preset"};
    evlog::LineLimiter selfviewOn{"KorvaneControlPanel::selfview_on"};
    evlog::LineLimiter selfviewOff{"KorvaneControlPanel::selfview_off"};
    evlog::LineLimiter faceLabel{"KorvaneControlPanel::set_face_label"};
    evlog::LineLimiter variantUnread{"KorvaneControlPanel::set_korvane_variant: unreadable"};
    evlog::LineLimiter variant{"KorvaneControlPanel::set_korvane_variant: current"};
    evlog::LineLimiter variantChange{"KorvaneControlPanel::set_korvane_variant: changing"};
    evlog::LineLimiter variantUnwritten{"KorvaneControlPanel::set_korvane_variant: unwritten"};
    evlog::LineLimiter refusedPanorama{"KorvaneControlPanel::estimate_panorama: refused"};
    evlog::LineLimiter panoramaOn{"KorvaneControlPanel::panorama_on"};
    evlog::LineLimiter panoramaOff{"KorvaneControlPanel::panorama_off"};
    evlog::LineLimiter cameraConfig{"KorvaneControlPanel::set_camera_config"};
    evlog::LineLimiter refusedPanoramaFramings{"KorvaneControlPanel::set_panorama_framings: refused framing"};
    evlog::LineLimiter panoramaFramings{"KorvaneControlPanel::set_panorama_framings"};
    evlog::LineLimiter refusedViewLimits{"KorvaneControlPanel::set_view_limits: refused framing"};
    evlog::LineLimiter status{"KorvaneControlPanel::request_status: report framing"};
    evlog::LineLimiter pairingUp{"KorvaneControlPanel::pairingUp"};
    evlog::LineLimiter pairingConfirmed{"KorvaneControlPanel::pairingUp on a command"};
    evlog::LineLimiter pairingDown{"KorvaneControlPanel::pairingDown"};
    evlog::LineLimiter pairingDownAgain{"KorvaneControlPanel::pairingDown while down"};
    evlog::LineLimiter onDisconnect{"KorvaneControlPanel::onDisconnect"};
};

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
      metadataStream_(metadataStream), config_(config), lines_(std::make_unique<Lines>())
{
}

KorvaneControlPanel::~KorvaneControlPanel()
{
    // The scheduler outlives every holder of the panel.
    if (startupRetry_)
        scheduler_.cancel_event(*startupRetry_);
}

// --- Codec operations -------------------------------------------------------

void KorvaneControlPanel::subscribe(std::shared_ptr<Velka::KorvaneObserver> observer)
{
    subscriptionLogged_ = lines_->subscribe.admit();
    if (subscriptionLogged_)
        jn::eventlog("KorvaneControlPanel::subscribe to KorvaneObserver events.\n");
    observer_ = std::move(observer);
    // A new codec learns the addresses even when they equal what the last
    // one was told.
    lastPrimaryAddress_ = -1;
    lastSecondaryAddress_ = -1;
    hdmiObserver_.start([this](Velka::SourcePhysicalAddress primary, Velka::SourcePhysicalAddress secondary) {
        if (observer_)
            report_source_physical_address(primary, secondary);
    });
    videoControl_.setCropReporter(
        [this](int pipeline, int sensor, director::RotatedRectangle const& crop) { onCrop(pipeline, sensor, crop); });
    director_.set_room_analytics_listener(this);
    trackerClient_.set_ultrasound_listener([this](float level) { report_ultrasound_level(level); });
    detectorClient_.setThumbnailListener(
        [this](Velka::FaceRecThumbnails const& thumbnails) { onThumbnail(thumbnails); });
    detectorClient_.setHeadDetectListener(
        [this](int request, std::vector<uint8_t> const& image) { onHeadDetectRequest(request, image); });
    detectorClient_.setSnapshotListener(
        [this](std::string const& first, std::string const& second) { onSnapshot(first, second); });
    videoControl_.setCameraLightingConditionsReporter(
        [this](Velka::LightingConditions conditions) { report_camera_lighting_conditions(conditions); });
    videoControl_.setMetaDataReporter([this](std::vector<uint8_t> const& bytes) { report_metadata(bytes); });
}

void KorvaneControlPanel::start_tracking()
{
    if (lines_->startTracking.admit())
        jn::eventlog("KorvaneControlPanel::startDirector requested\n");
    videoControl_.powerSensorsOn();
    videoControl_.selectLens(LensAutomatic);
    director_.start();
    trackerClient_.resume();
    diagnostics_.setMode(KorvaneDiagnostics::Off);
    videoControl_.setMode(KorvaneVideoControl::CropMode, false);
    if (nameLabelsReceived_)
        overlayControl_.director_diagnostics_on();
    else
        overlayControl_.director_diagnostics_off();
    tracking_ = true;
    send_wb_params_to_detector();
    confirmPairing();
    consider_start_or_stop_metadata();
}

void KorvaneControlPanel::stop_tracking()
{
    if (lines_->stopTracking.admit())
        jn::eventlog("KorvaneControlPanel::{}, (selfview is {})\n", "stop_tracking", selfview_ ? "on" : "Off");
    if (!tracking_)
        return;
    director_.stop();
    overlay_.clear();
    trackerClient_.standby();
    diagnostics_.setMode(KorvaneDiagnostics::Off);
    videoControl_.setMode(KorvaneVideoControl::PassthroughMode, false);
    overlayControl_.director_diagnostics_off();
    tracking_ = false;
    consider_start_or_stop_metadata();
}

void KorvaneControlPanel::start_diagnostics(Velka::DiagnosticMode mode)
{
    if (lines_->startDiagnostics.admit())
        jn::eventlog("KorvaneControlPanel::startDiagnostics ({}) requested\n", static_cast<unsigned>(mode));
    detectorClient_.setThumbnailListener(
        [this](Velka::FaceRecThumbnails const& thumbnails) { onThumbnail(thumbnails); });
    switch (mode) {
    case Velka::DiagnosticMode::mode_0: startDiagnostics(KorvaneDiagnostics::Detections); break;
    case Velka::DiagnosticMode::mode_1: startDiagnostics(KorvaneDiagnostics::Tracking); break;
    case Velka::DiagnosticMode::mode_2: startDiagnostics(KorvaneDiagnostics::TrackingBrief); break;
    default: break;
    }
}

void KorvaneControlPanel::start_background_mode()
{
    if (lines_->backgroundMode.admit())
        jn::eventlog("KorvaneControlPanel::start_background_mode requested\n");
    start_background_mode(false);
}

void KorvaneControlPanel::start_background_mode_keep_framing()
{
    if (lines_->backgroundModeKeepFraming.admit())
        jn::eventlog("KorvaneControlPanel::start_background_mode_keep_framing requested\n");
    start_background_mode(true);
}

void KorvaneControlPanel::set_far_end_vad(bool active)
{
    trackerClient_.set_far_end_vad(active);
}

void KorvaneControlPanel::ramp(Velka::CameraPipeline pipeline, Velka::Ramp const& ramp)
{
    videoControl_.ramp(pipeline != Velka::CameraPipeline::main ? 1 : 0, ramp);
}

void KorvaneControlPanel::request_voicefollow_metrics()
{
    if (observer_) {
        director::Metrics const m = director_.get_metrics();
        Velka::VoiceFollowMetrics record;
        record.count_1 = m.peopleCount;
        record.count_2 = m.faceCount;
        record.count_3 = m.tickCount;
        record.count_4 = m.speakerTicks;
        record.count_5 = m.farEndSpeakerTicks;
        record.count_6 = m.speakerChanges;
        record.count_7 = m.reframeCount;
        record.count_8 = m.overviewTicks;
        record.count_9 = m.closeupTicks;
        record.count_10 = m.whiteboardTicks;
        record.count_11 = m.audioSamples;
        record.count_12 = m.fdVadSamples;
        record.count_13 = m.tdVadSamples;
        record.count_14 = m.feVadSamples;
        record.count_15 = m.udSamples;
        record.count_16 = m.invalidAudioSamples;
        for (int ticks : m.hfovHistogram)
            record.fov_durations.push_back(Velka::Duration{ticks});
        observer_->on_voicefollow_metrics(record);
    }
    confirmPairing();
}

void KorvaneControlPanel::request_platform_metrics()
{
    if (observer_)
        observer_->on_platform_metrics(platformMetrics_);
    confirmPairing();
}

void KorvaneControlPanel::set_local_mute(bool muted)
{
    if (lines_->localMute.admit())
        jn::eventlog("KorvaneControlPanel::{} {}\n", "set_local_mute", muted);
    director_.on_incoming_mute_status(muted);
}

void KorvaneControlPanel::set_closeup_enabled(bool enabled)
{
    if (lines_->closeupEnabled.admit())
        jn::eventlog("KorvaneControlPanel::{} {}\n", "set_closeup_enabled", enabled);
    director_.set_closeup_enabled(enabled);
}

void KorvaneControlPanel::set_call_state(Velka::CallState state)
{
    int const value = static_cast<int>(state);
    if (lines_->callState.admit())
        jn::eventlog("KorvaneControlPanel::{} {}\n", "set_call_state", value);
    switch (value) {
    case 0:
    case 1:
    case 2:
        // The director's call states carry the codec's numbers.
        director_.on_incoming_call_state(static_cast<director::CallState>(value));
        callState_ = value;
        if (value == 0)
            videoControl_.focusCalibration();
        else if (value == 1)
            videoControl_.powerSensorsOn();
        break;
    default:
        if (lines_->unknownCallState.admit())
            jn::eventlog("Unknown velka CallState received, {}\n", value);
        director_.on_incoming_call_state(director::CallState::Idle);
        callState_ = value;
        break;
    }
    confirmPairing();
}

void KorvaneControlPanel::set_framing(Velka::CameraPipeline pipeline, Velka::Framing const& framing)
{
    int const pipelineNumber = pipeline != Velka::CameraPipeline::main ? 1 : 0;
    if (pipelineNumber == 1 && !videoControl_.is_dual_pipeline()) {
        if (lines_->noSecondPipeline.admit())
            jn::eventlog("{}: Second pipeline not available", "set_framing");
        return;
    }
    if (!isLensLetter(framing.lens)) {
        if (lines_->illegalLens.admit())
            jn::eventlog("{}: Received illegal lens: [{}]\n", "set_framing", lensText(framing.lens));
        return;
    }
    if (!acceptableFraming("set_framing", framing, true, lines_->refusedFraming))
        return;
    if (lines_->framing.admit())
        jn::eventlog("{}: pipeline: {} lens: {}, p:{:.3f} t:{:.3f} hfov:{:.3f} roll:{:.3f}\n", "set_framing",
                     pipelineNumber, framing.lens, framing.pan, framing.tilt, framing.hfov, framing.roll);
    director::CameraTraits const& camera = config_.getCameraById(framing.lens);
    std::optional<director::Framing> const shown = lensFraming("set_framing", framing, config_, CODEC_FRAMING_DISTANCE,
                                                               director::FramingType::NoType, lines_->refusedFraming);
    if (!shown)
        return;
    director::Crop crop = shown->toCrop();
    crop.enforceBounds(camera.sensorAspectRatio(), camera.outputAspectRatio(), camera.maxZoom());
    if (lines_->framingCrop.admit())
        jn::eventlog("{}: pipeline: {} lens: {}, x:{:.3f} y:{:.3f} w:{:.3f} roll:{:.3f}\n", "set_framing",
                     pipelineNumber, framing.lens, crop.centerX(), crop.centerY(), crop.width(), framing.roll);
    videoControl_.setCrop(pipelineNumber, framing.lens, crop.centerX(), crop.centerY(), crop.width(), framing.roll);
}

void KorvaneControlPanel::standby_on()
{
    if (lines_->standbyOn.admit())
        jn::eventlog("KorvaneControlPanel::{}\n", "standby_on");
    if (tracking_)
        stop_tracking();
    detectorClient_.standby();
    videoControl_.powerSensorsOff();
    standby_ = true;
}

void KorvaneControlPanel::standby_off()
{
    if (lines_->standbyOff.admit())
        jn::eventlog("KorvaneControlPanel::{}\n", "standby_off");
    videoControl_.powerSensorsOn();
    detectorClient_.resume();
    standby_ = false;
    send_wb_params_to_detector();
    confirmPairing();
}

void KorvaneControlPanel::reboot()
{
    if (lines_->reboot.admit())
        jn::eventlog("System restart initiated by codec\n");
    bootnotifier_requestBoot();
    // The shutdown of a termination signal takes the process down in order.
    std::raise(SIGTERM);
}

void KorvaneControlPanel::set_call_led(Velka::CameraCallLedState state)
{
    int const value = static_cast<int>(state);
    if (lines_->callLed.admit())
        jn::eventlog("KorvaneControlPanel::{}: {}\n", "set_call_led", value);
    if (value >= 0 && value <= 2)
        ledSetCamera(value);
}

void KorvaneControlPanel::set_system_led(int state)
{
    if (lines_->systemLed.admit())
        jn::eventlog("KorvaneControlPanel::{}: {}\n", "set_system_led", state);
    ledSetState(state);
}

void KorvaneControlPanel::set_config_parameter(std::string const& name, float value)
{
    apply_config_parameter(name, value);
}

bool KorvaneControlPanel::apply_config_parameter(std::string const& name, float value)
{
    if (!std::isfinite(value)) {
        if (lines_->refusedParameter.admit())
            jn::eventlog("KorvaneControlPanel::{}: refused {}: {}\n", "set_config_parameter", evlog::peerText(name),
                         value);
        return false;
    }
    if (lines_->parameter.admit())
        jn::eventlog("KorvaneControlPanel::{} - {}: {:.2f})\n", "set_config_parameter", evlog::peerText(name), value);
    if (name == "FacerecActivated") {
        detectorClient_.sendParameter("facegrab", value > 0 ? "1" : "0");
        faceRecService_.setActivated(value > 0);
        metadataStream_.set_transmit_identities_enabled(value > 0);
    } else if (name == "head-detector") {
        detectorClient_.sendParameter("head-detector", value == 2 ? "896x512" : value == 1 ? "704x384" : "off");
        return director_.setConfigParameter(name, value);
    } else if (name == "long-range") {
        detectorClient_.sendParameter("long-range", value > 0 ? "1" : "0");
    } else if (name == "DummyNameLabels") {
        dummyNameLabels_ = value > 0;
        metadataStream_.stop();
        consider_start_or_stop_metadata();
    } else if (name == "FacerecLabelMode" || name == "FacerecMaxLabels") {
        // Settings of the codec's own name labels; nothing here uses them.
    } else {
        return director_.setConfigParameter(name, value);
    }
    return true;
}

void KorvaneControlPanel::set_whiteboard_preset(Velka::Framing const& framing, float distance)
{
    if (!acceptableFraming("set_whiteboard_preset", framing, false, lines_->refusedPresetFraming))
        return;
    if (!(distance > 0.0f && distance <= director::largestRoomDistance)) {
        if (lines_->refusedPresetDistance.admit())
            jn::eventlog("KorvaneControlPanel::{}: refused distance {}\n", "set_whiteboard_preset", distance);
        return;
    }
    director::Framing preset = director::Framing::UNDEFINED();
    if (isLensLetter(framing.lens) && framing.hfov > 0.0f) {
        std::optional<director::Framing> const shown =
            lensFraming("set_whiteboard_preset", framing, config_, distance, director::FramingType::WhiteboardPreset,
                        lines_->refusedPresetFraming);
        if (!shown)
            return;
        preset = *shown;
    }
    director_.storeWhiteboardPreset(preset);
    if (lines_->preset.admit())
        jn::eventlog("KorvaneControlPanel::{}({:.2f}, {:.2f}, {:.2f}, {:.2f}, {})\n", "set_whiteboard_preset",
                     framing.pan, framing.tilt, framing.hfov, distance, lensText(framing.lens));
}

void KorvaneControlPanel::selfview_on()
{
    if (lines_->selfviewOn.admit())
        jn::eventlog("KorvaneControlPanel::{}:\n", "selfview_on");
    selfview_ = true;
    videoControl_.powerSensorsOn();
    confirmPairing();
}

void KorvaneControlPanel::selfview_off()
{
    if (lines_->selfviewOff.admit())
        jn::eventlog("KorvaneControlPanel::{}:\n", "selfview_off");
    selfview_ = false;
}

void KorvaneControlPanel::request_status()
{
    if (observer_) {
        observer_->on_status(Velka::KorvaneStatus{standby_, videoControl_.isPowerSensorsOn()});
        statusLogged_ = lines_->status.admit();
        reportingStatus_ = true;
        videoControl_.reportCrop();
        reportingStatus_ = false;
    }
    confirmPairing();
}

void KorvaneControlPanel::set_face_label(int faceId, std::string const& label, std::string const& userId)
{
    // Names and user ids are personal: the log shows them only where privacy
    // mode allows.
    if (lines_->faceLabel.admit())
        jn::eventlog("KorvaneControlPanel::{}({},{},{})\n", "set_face_label", faceId,
                     pii::Pii<std::string>(evlog::peerText(label)), pii::Pii<std::string>(evlog::peerText(userId)));
    nameLabelsReceived_ = true;
    director::FaceLabel faceLabel;
    faceLabel.faceId = faceId;
    faceLabel.userId = userId;
    faceLabel.label = label;
    director_.onFaceLabel(faceLabel);
}

void KorvaneControlPanel::set_facerec_status(int faceId, Velka::FacerecStatus status)
{
    director::FaceRecognitionStatus mapped = director::NotRequested;
    switch (static_cast<unsigned>(status)) {
    case 1: mapped = director::QuerySent; break;
    case 2: mapped = director::NeedMoreData; break;
    case 3: mapped = director::NoMatch; break;
    case 4: mapped = director::Match; break;
    case 5: mapped = director::RecognitionError; break;
    case 6:
        faceRecService_.request_face_recognition_for_all(faceId);
        mapped = director::ReRecognize;
        break;
    default: break;
    }
    director_.onFaceRecStatus(faceId, mapped);
}

void KorvaneControlPanel::request_complete_metadata()
{
    metadataStream_.request_send_complete();
}

void KorvaneControlPanel::head_detect_response(int request, std::vector<Velka::HeadDetection> const& detections)
{
    detectorClient_.head_detect_response(request, detections);
}

void KorvaneControlPanel::create_snapshot(std::string const& name)
{
    detectorClient_.sendParameter("velka_rgb_snapshot", name);
}

void KorvaneControlPanel::set_korvane_variant(int variant)
{
    char logical[256];
    hwmon_sysfs_file_path("variant", logical, sizeof logical);

    int current = 0;
    {
        // A driver's attribute: the storage read refuses sysfs. Neither this
        // read nor the write below logs a line of its own, as the codec may
        // ask as often as it likes.
        std::optional<std::string> const content = kvpath::read_attribute_file(logical, 64);
        long parsed = 0;
        if (!content || !parseDecimal(content->c_str(), parsed) || parsed < INT_MIN || parsed > INT_MAX) {
            if (lines_->variantUnread.admit())
                jn::eventlog("KorvaneControlPanel::set_korvane_variant({}): Error: Unable to open/read/parse '{}'\n",
                             variant, logical);
            return;
        }
        current = static_cast<int>(parsed);
    }
    if (lines_->variant.admit())
        jn::eventlog("KorvaneControlPanel::set_korvane_variant({}): Current variant is {}\n", variant, current);
    if (variant == current)
        return;
    if (lines_->variantChange.admit())
        jn::eventlog("KorvaneControlPanel::set_korvane_variant({}): Changing variant to {} - and rebooting\n", variant,
                     variant);
    std::string const text = fmt::format("{}\n", variant);
    bool written = false;
    int const fd = kvpath_open_attribute_for_writing(logical, O_TRUNC);
    if (fd >= 0) {
        written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        written = ::close(fd) == 0 && written;
    }
    if (!written) {
        if (lines_->variantUnwritten.admit())
            jn::eventlog("KorvaneControlPanel::set_korvane_variant({}): Failed to write new variant to '{}'\n", variant,
                         logical);
        return;
    }
    reboot();
}

void KorvaneControlPanel::set_main_source_status(Velka::MainSourceStatus status)
{
    metadataStream_.on_main_source_status(status == Velka::MainSourceStatus::status_1
                                              ? ConferenceControl::VoiceFollowMetaData::MainSource
                                              : ConferenceControl::VoiceFollowMetaData::NotMainSource);
}

void KorvaneControlPanel::estimate_panorama(float distance)
{
    // Too short a distance has its own error in video control.
    if (std::isnan(distance) || distance > director::largestRoomDistance) {
        if (lines_->refusedPanorama.admit())
            jn::eventlog("KorvaneControlPanel::{}: refused distance {}\n", "estimate_panorama", distance);
        return;
    }
    videoControl_.estimate_panorama_framing(distance);
}

void KorvaneControlPanel::panorama_on()
{
    if (lines_->panoramaOn.admit())
        jn::eventlog("KorvaneControlPanel::{}\n", "panorama_on");
    videoControl_.panoramaOn();
    director_.on_panorama_status(true);
}

void KorvaneControlPanel::panorama_off()
{
    if (lines_->panoramaOff.admit())
        jn::eventlog("KorvaneControlPanel::{}\n", "panorama_off");
    videoControl_.panoramaOff();
    director_.on_panorama_status(false);
}

void KorvaneControlPanel::set_camera_config(Velka::CameraConfig const& config)
{
    if (lines_->cameraConfig.admit())
        jn::eventlog("KorvaneControlPanel::{} auto={} level={} face={}\n", "set_camera_config", config.exposure_auto,
                     config.exposure_level, config.face_exposure);
    videoControl_.setExposureConfig(config);
}

void KorvaneControlPanel::set_panorama_framings(Velka::Framing const& left, Velka::Framing const& right)
{
    evlog::LineLimiter& refused = lines_->refusedPanoramaFramings;
    if (!acceptableFraming("set_panorama_framings", left, true, refused) ||
        !acceptableFraming("set_panorama_framings", right, true, refused))
        return;
    std::optional<director::Framing> const l = panoramaFraming(left, director::korvaneConfig(), refused);
    std::optional<director::Framing> const r = panoramaFraming(right, director::korvaneConfig(), refused);
    if (!l || !r)
        return;
    director_.set_panorama_framings(*l, *r);
    videoControl_.store_panorama_framings(*l, *r);
    if (lines_->panoramaFramings.admit())
        jn::eventlog("KorvaneControlPanel::{}(Left: {:.2f}, {:.2f}, {:.2f}, {:.2f}, {})(Right: {:.2f}, {:.2f}, "
                     "{:.2f}, {:.2f}, {})\n",
                     "set_panorama_framings", left.pan, left.tilt, left.hfov, left.roll, lensText(left.lens), right.pan,
                     right.tilt, right.hfov, right.roll, lensText(right.lens));
}

void KorvaneControlPanel::activate_panorama_framings()
{
    videoControl_.activate_panorama_framings(director::FramingType::Manual);
}

void KorvaneControlPanel::set_view_limits(Velka::Framing const& limits)
{
    if (!acceptableFraming("set_view_limits", limits, true, lines_->refusedViewLimits))
        return;
    std::optional<director::Framing> const area =
        lensFraming("set_view_limits", limits, director::korvaneConfig(), CODEC_FRAMING_DISTANCE,
                    director::FramingType::NoType, lines_->refusedViewLimits);
    if (!area)
        return;
    director_.set_view_limits(area->toCrop());
}

void KorvaneControlPanel::clear_view_limits()
{
    director_.set_view_limits(director::SensorArea());
}

// --- Room analytics ---------------------------------------------------------

void KorvaneControlPanel::on_face_count(int count)
{
    if (observer_)
        observer_->on_face_count(count);
}

void KorvaneControlPanel::on_engagement(bool) {}

// --- Board health -----------------------------------------------------------

void KorvaneControlPanel::on_platform_metrics(Velka::KorvanePlatformMetrics const& metrics)
{
    platformMetrics_ = metrics;
}

void KorvaneControlPanel::on_platform_startup_metrics(Velka::KorvanePlatformStartupMetrics const& metrics)
{
    startupMetrics_ = metrics;
    publish_platform_startup_metrics();
}

void KorvaneControlPanel::on_platform_error_metrics(Velka::KorvanePlatformErrorMetrics const& metrics)
{
    errorMetrics_ = metrics;
    if (observer_)
        observer_->on_platform_error_metrics(errorMetrics_);
}

void KorvaneControlPanel::publish_platform_startup_metrics()
{
    if (startupMetricsPublished_)
        return;
    if (observer_) {
        observer_->on_platform_startup_metrics(startupMetrics_);
        startupMetricsPublished_ = true;
        return;
    }
    // One wait at a time, however many records arrive meanwhile.
    if (startupRetry_)
        return;
    startupRetry_ = scheduler_.schedule_cancelable(
        [this] {
            startupRetry_.reset();
            publish_platform_startup_metrics();
        },
        STARTUP_METRICS_RETRY);
}

// --- Reports ----------------------------------------------------------------

void KorvaneControlPanel::report_source_physical_address(Velka::SourcePhysicalAddress primary,
                                                         Velka::SourcePhysicalAddress secondary)
{
    constexpr char const* name = "report_source_physical_address";
    // Each subscription starts the HDMI observer, whose first reports
    // follow; they are told when the subscription was.
    if (subscriptionLogged_)
        jn::eventlog("KorvaneControlPanel::{}: {} {}\n", name, primary.a, secondary.a);
    if (!observer_)
        return;
    if (videoControl_.is_dual_pipeline()) {
        if (primary.a != lastPrimaryAddress_) {
            observer_->on_source_physical_address(Velka::CameraPipeline::main, primary);
            lastPrimaryAddress_ = primary.a;
            if (primary.a != loggedPrimaryAddress_)
                jn::eventlog("KorvaneControlPanel::{}: Primary = {}\n", name, primary.a);
            loggedPrimaryAddress_ = primary.a;
        }
        if (secondary.a != lastSecondaryAddress_) {
            observer_->on_source_physical_address(Velka::CameraPipeline::second, secondary);
            lastSecondaryAddress_ = secondary.a;
            if (secondary.a != loggedSecondaryAddress_)
                jn::eventlog("KorvaneControlPanel::{}: Secondary = {}\n", name, secondary.a);
            loggedSecondaryAddress_ = secondary.a;
        }
        return;
    }
    // One output: the transmitter that has a sink is the camera's address.
    Velka::SourcePhysicalAddress const chosen = primary.a == KorvaneHdmiObserver::NO_DIGIT ? secondary : primary;
    if (chosen.a != lastPrimaryAddress_) {
        observer_->on_source_physical_address(Velka::CameraPipeline::main, chosen);
        lastPrimaryAddress_ = chosen.a;
        if (chosen.a != loggedPrimaryAddress_)
            jn::eventlog("KorvaneControlPanel::{}: {} {} {} {}\n", name, chosen.a, chosen.b, chosen.c, chosen.d);
        loggedPrimaryAddress_ = chosen.a;
    }
}

void KorvaneControlPanel::onCrop(int pipeline, int cameraIndex, director::RotatedRectangle const& rectangle)
{
    if (observer_) {
        // The director's framings are all told; the answers to a codec's
        // status requests as often as their limiter allows, which is then
        // the whole of their judgement.
        bool const told = !reportingStatus_ || statusLogged_;
        if (cameraIndex < 0 || static_cast<std::size_t>(cameraIndex) >= config_.getCameraCount()) {
            if (told) {
                std::optional<evlog::AdmittedLine> judged;
                if (reportingStatus_)
                    judged.emplace();
                jn::eventlog("KorvaneControlPanel::{}: no camera {}\n", "onCrop", cameraIndex);
            }
        } else {
            director::CameraTraits const& camera = config_.getCameraByIndex(static_cast<std::size_t>(cameraIndex));
            director::Framing const framing(rectangle, camera, director::FramingType::NoType);
            Velka::Framing record;
            record.lens = camera.cameraId();
            record.pan = framing.getAzimuth();
            record.tilt = framing.getElevation();
            record.hfov = framing.getHorizontalFieldOfView();
            record.roll = framing.getRollAngle();
            // The codec computes with what it is told; a crop with no
            // direction is not a framing it can be given.
            if (!(std::isfinite(record.pan) && std::isfinite(record.tilt) && std::isfinite(record.hfov) &&
                  std::isfinite(record.roll))) {
                if (told) {
                    std::optional<evlog::AdmittedLine> judged;
                    if (reportingStatus_)
                        judged.emplace();
                    jn::eventlog("KorvaneControlPanel::{}: refused framing report {} {} p:{} t:{} hfov:{} roll:{}\n",
                                 "onCrop", pipeline, record.lens, record.pan, record.tilt, record.hfov, record.roll);
                }
            } else {
                if (told) {
                    const std::string line =
                        fmt::format("report framing: {} {} {:.3f} {:.3f} {:.3f} {:.3f}\n", pipeline, record.lens,
                                    record.pan, record.tilt, record.roll, record.hfov);
                    // Where a codec's call made the crop, each pipeline's
                    // reports are a kind of their own: one pipeline's must
                    // not hold back the other's.
                    if (reportingStatus_ ||
                        evlog::admitLine(pipeline != 0 ? "report framing 1" : "report framing 0", line)) {
                        evlog::AdmittedLine judged;
                        eventlogwrite(line.data(), static_cast<int>(line.size()));
                    }
                }
                observer_->on_new_framing(pipeline != 0 ? Velka::CameraPipeline::second : Velka::CameraPipeline::main,
                                          record);
            }
        }
    }
    send_wb_params_to_detector();
}

void KorvaneControlPanel::report_ultrasound_level(float level)
{
    if (observer_)
        observer_->on_ultrasound_level(level);
}

void KorvaneControlPanel::report_director_state(Velka::DirectorState state)
{
    if (observer_)
        observer_->on_director_state(state);
}

void KorvaneControlPanel::onThumbnail(Velka::FaceRecThumbnails const& thumbnails)
{
    if (observer_)
        observer_->on_face_thumbnails(thumbnails);
}

void KorvaneControlPanel::onHeadDetectRequest(int request, std::vector<uint8_t> const& image)
{
    if (observer_)
        observer_->on_head_detect_request(request, image);
}

void KorvaneControlPanel::report_camera_lighting_conditions(Velka::LightingConditions conditions)
{
    if (observer_)
        observer_->on_camera_lighting_conditions(conditions);
}

void KorvaneControlPanel::report_metadata(std::vector<unsigned char> const& bytes)
{
    if (observer_)
        observer_->on_metadata(std::string(bytes.begin(), bytes.end()));
}

void KorvaneControlPanel::onSnapshot(std::string const& first, std::string const& second)
{
    if (observer_)
        observer_->on_snapshot(first, second);
}

// --- Codec link -------------------------------------------------------------

void KorvaneControlPanel::pairingUp()
{
    if (lines_->pairingUp.admit())
        jn::eventlog("KorvaneControlPanel::{}\n", "pairingUp");
    overlayControl_.pairing_up();
}

void KorvaneControlPanel::pairingDown()
{
    // The end of a session and the pairing server's disconnect both come
    // when a codec goes, one after the other; the second finds the link
    // down already and is a kind of its own.
    evlog::LineLimiter& kind = overlayControl_.is_pairing_up() ? lines_->pairingDown : lines_->pairingDownAgain;
    if (kind.admit())
        jn::eventlog("KorvaneControlPanel::{}\n", "pairingDown");
    overlayControl_.pairing_down();
}

void KorvaneControlPanel::pairingConfirmed()
{
    confirmPairing();
}

void KorvaneControlPanel::onDisconnect()
{
    if (lines_->onDisconnect.admit())
        jn::eventlog("KorvaneControlPanel::{}\n", "onDisconnect");
    observer_.reset();
    hdmiObserver_.stop();
    videoControl_.setCropReporter({});
    director_.set_room_analytics_listener(nullptr);
}

void KorvaneControlPanel::confirmPairing()
{
    if (overlayControl_.is_pairing_up())
        return;
    if (lines_->pairingConfirmed.admit())
        jn::eventlog("KorvaneControlPanel::{}\n", "pairingUp");
    overlayControl_.pairing_up();
}

// --- Application and console ------------------------------------------------

bool KorvaneControlPanel::is_dual_pipeline() const
{
    return videoControl_.is_dual_pipeline();
}

void KorvaneControlPanel::selectLens(LensSelection lens)
{
    videoControl_.selectLens(lens);
}

void KorvaneControlPanel::setCrop(int pipeline, char lens, float x, float y, float width, float roll)
{
    videoControl_.setCrop(pipeline, lens, x, y, width, roll);
}

void KorvaneControlPanel::setRegionsOfInterest(std::vector<director::RegionOfInterest> const& rois)
{
    videoControl_.setRegionsOfInterest(rois);
}

void KorvaneControlPanel::setMuted(bool muted)
{
    trackerClient_.setMuted(muted);
}

void KorvaneControlPanel::recordAudio(int duration, int channel)
{
    trackerClient_.recordAudio(duration, channel);
}

std::string KorvaneControlPanel::getConfig() const
{
    return director_.getConfig();
}

std::string KorvaneControlPanel::getDirectorStatus()
{
    return director_.get_status();
}

std::string KorvaneControlPanel::getVideoStatus() const
{
    return videoControl_.getStatus();
}

std::string KorvaneControlPanel::getTrackerClientStatus() const
{
    return trackerClient_.get_status();
}

std::string KorvaneControlPanel::getDetectorClientStatus() const
{
    return detectorClient_.get_status();
}

std::string KorvaneControlPanel::getStatistics() const
{
    return "FD: " + detectorClient_.getStatistics();
}

void KorvaneControlPanel::setMotionVisualization(bool on)
{
    diagnostics_.setMotionVisualization(on);
}

void KorvaneControlPanel::stopDiagnostics()
{
    diagnostics_.setMode(KorvaneDiagnostics::Off);
}

void KorvaneControlPanel::power_sensors_on()
{
    videoControl_.powerSensorsOn();
}

void KorvaneControlPanel::power_sensors_off()
{
    videoControl_.powerSensorsOff();
}

void KorvaneControlPanel::startCalibrationMode()
{
    jn::eventlog("KorvaneControlPanel::startCalibrationMode requested\n");
    startDiagnostics(KorvaneDiagnostics::Calibration);
}

void KorvaneControlPanel::startDiagnostics(KorvaneDiagnostics::Mode mode)
{
    videoControl_.powerSensorsOn();
    videoControl_.selectLens(LensWide);
    director_.start();
    trackerClient_.resume();
    diagnostics_.setMode(mode);
    videoControl_.setMode(KorvaneVideoControl::OverlayMode, false);
    overlayControl_.director_diagnostics_on();
    tracking_ = true;
    send_wb_params_to_detector();
    consider_start_or_stop_metadata();
}

void KorvaneControlPanel::start_background_mode(bool keepFraming)
{
    videoControl_.powerSensorsOn();
    videoControl_.selectLens(LensAutomatic);
    director_.start();
    trackerClient_.resume();
    diagnostics_.setMode(KorvaneDiagnostics::Off);
    videoControl_.setMode(KorvaneVideoControl::PassthroughMode, keepFraming);
    overlayControl_.director_diagnostics_off();
    tracking_ = true;
    consider_start_or_stop_metadata();
}

void KorvaneControlPanel::consider_start_or_stop_metadata()
{
    if (tracking_) {
        metadataStream_.start(dummyNameLabels_);
        report_metadata(metadataStream_.on_framing(videoControl_.getShownFraming()));
    } else {
        metadataStream_.stop();
    }
}

void KorvaneControlPanel::send_wb_params_to_detector()
{
    std::array<float, 3> const gains = videoControl_.getWbGain(); // blue, green, red
    // Every crop report asks, about a hundred times a second; the detector
    // needs only the changes.
    detectorClient_.sendParameterWhenChanged("whitebalance",
                                             fmt::format("{:f},{:f},{:f}", gains[2], gains[1], gains[0]));
}

// --- Lens calibration -------------------------------------------------------

bool KorvaneControlPanel::load_eeprom_lens_calibration()
{
    return load_eeprom_lens_calibration(director::mutableKorvaneConfig());
}

bool KorvaneControlPanel::load_eeprom_lens_calibration(director::Config& config)
{
    static constexpr char const* letters = "WRCL";
    struct Key {
        char const* eeprom;
        char const* parameter;
    };
    static constexpr Key keys[] = {{"cx", "azimuth"}, {"cy", "elevation"}, {"rotation", "roll"}, {"fov", "hfov"}};

    // Every value is read and checked before any is applied: a calibration
    // half from the EEPROM and half from the defaults fits no lens, and each
    // single change would rewrite the calibration file.
    std::vector<std::pair<std::string, float>> values;
    for (int lens = 0; lens < 4; ++lens) {
        for (Key const& key : keys) {
            char text[256] = {};
            if (eeprom_get_ascii_value(LENS_EEPROMS[lens], LENS_PARTITION, key.eeprom, text, sizeof text) != 0)
                return false;
            long thousandths = 0;
            if (!parseDecimal(text, thousandths)) {
                jn::eventlog("KorvaneControlPanel::{}: {} of {} is not a number: \"{}\"\n",
                             "load_eeprom_lens_calibration", key.eeprom, LENS_EEPROMS[lens], text);
                return false;
            }
            values.emplace_back(fmt::format("{}-{}", letters[lens], key.parameter),
                                static_cast<float>(static_cast<double>(thousandths) / 1000.0));
        }
    }
    if (!config.setParameters(values)) {
        jn::eventlog("KorvaneControlPanel::{}: the lenses refused the calibration\n", "load_eeprom_lens_calibration");
        return false;
    }
    return true;
}
