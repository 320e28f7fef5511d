#include "director/NullDirector.h"

namespace director::detail {

void NullDirector::start() {}
void NullDirector::stop() {}
void NullDirector::on_incoming_audio_tracking_data(AudioPositionEstimate*, bool, bool, bool, bool, bool, bool) {}
void NullDirector::on_incoming_far_end_vad(bool) {}
void NullDirector::onFaceDetect(std::vector<ObjectDetectionGlobal> const&) {}
void NullDirector::onFaceLabel(FaceLabel const&) {}
void NullDirector::onFaceRecStatus(int, FaceRecognitionStatus) {}
void NullDirector::onBodyDetect(std::vector<ObjectDetectionGlobal> const&) {}
void NullDirector::onMotionReport(BitGrid const&, Framing const&) {}
void NullDirector::onGainReport(char, bool) {}

float NullDirector::maximumAllowedDigitalZoomOnActiveCamera(float zoom)
{
    return zoom;
}

void NullDirector::on_incoming_mute_status(bool) {}
void NullDirector::on_incoming_call_state(CallState) {}
void NullDirector::get_camera_offsets(CameraOffset&, CameraOffset&) const {}
void NullDirector::storeWhiteboardPreset(Framing const&) {}

std::chrono::milliseconds NullDirector::get_stable_audio_timer() const
{
    return std::chrono::milliseconds{0};
}

void NullDirector::print_statistics(std::ostream&) const {}

State NullDirector::get_director_state()
{
    return State::Startup;
}

std::string NullDirector::get_status()
{
    return {};
}

void NullDirector::prepare_to_stop() {}
bool NullDirector::setConfigParameter(std::string const&, float)
{
    return false;
}

std::string NullDirector::getConfig() const
{
    return {};
}

Metrics NullDirector::get_metrics() const
{
    return Metrics();
}

void NullDirector::set_closeup_enabled(bool) {}
void NullDirector::set_room_analytics_listener(RoomAnalyticsListener*) {}
void NullDirector::set_tilt_provider(TiltProvider) {}

bool NullDirector::is_portrait(ObjectDetectionGlobal const&) const
{
    return false;
}

void NullDirector::set_framing_decision_listener(FramingDecisionListener*) {}
void NullDirector::set_panorama_framings(Framing const&, Framing const&) {}
void NullDirector::on_panorama_status(bool) {}
void NullDirector::set_view_limits(SensorArea const&) {}
void NullDirector::set_portrait_detector_mode(PortraitDetectorMode) {}

} // namespace director::detail
