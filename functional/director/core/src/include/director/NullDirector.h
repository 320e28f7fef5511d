// A harmless answer to every director operation, so that a concrete director
// overrides only what it supports. Operations a director does not support
// are ignored and answer neutral values: no caller relies on a result from
// them, and a codec command must not take the camera down.
#pragma once

#include "director/Director.h"

namespace director::detail {

class NullDirector : public Director {
public:
    void start() override;
    void stop() override;
    void on_incoming_audio_tracking_data(AudioPositionEstimate* estimate, bool fdVad, bool tdVad, bool se, bool feVad,
                                         bool camMoving, bool ud) override;
    void on_incoming_far_end_vad(bool active) override;
    void onFaceDetect(std::vector<ObjectDetectionGlobal> const& faces) override;
    void onFaceLabel(FaceLabel const& label) override;
    void onFaceRecStatus(int faceId, FaceRecognitionStatus status) override;
    void onBodyDetect(std::vector<ObjectDetectionGlobal> const& bodies) override;
    void onMotionReport(BitGrid const& grid, Framing const& framing) override;
    void onGainReport(char cameraId, bool invalid) override;
    // The zoom asked for.
    float maximumAllowedDigitalZoomOnActiveCamera(float zoom) override;
    void on_incoming_mute_status(bool muted) override;
    void on_incoming_call_state(CallState state) override;
    // Leaves both unchanged.
    void get_camera_offsets(CameraOffset& right, CameraOffset& left) const override;
    void storeWhiteboardPreset(Framing const& framing) override;
    std::chrono::milliseconds get_stable_audio_timer() const override;
    void print_statistics(std::ostream& out) const override;
    State get_director_state() override;
    std::string get_status() override;
    void prepare_to_stop() override;
    bool setConfigParameter(std::string const& key, float value) override;
    std::string getConfig() const override;
    Metrics get_metrics() const override;
    void set_closeup_enabled(bool enabled) override;
    void set_room_analytics_listener(RoomAnalyticsListener* listener) override;
    void set_tilt_provider(TiltProvider provider) override;
    bool is_portrait(ObjectDetectionGlobal const& detection) const override;
    void set_framing_decision_listener(FramingDecisionListener* listener) override;
    void set_panorama_framings(Framing const& left, Framing const& right) override;
    void on_panorama_status(bool active) override;
    void set_view_limits(SensorArea const& limits) override;
    void set_portrait_detector_mode(PortraitDetectorMode mode) override;
};

} // namespace director::detail
