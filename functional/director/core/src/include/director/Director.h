// The application's only view of a director. It feeds detections, audio,
// motion, call and mute state and codec settings in, starts and stops it,
// and reads back its state, status, configuration and metrics. Everything
// runs on the main thread.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "director/BitGrid.h"
#include "director/CallState.h"
#include "director/CameraOffset.h"
#include "director/FaceLabel.h"
#include "director/FaceRecognitionStatus.h"
#include "director/Framing.h"
#include "director/Metrics.h"
#include "director/ObjectDetectionGlobal.h"
#include "director/PortraitDetectorMode.h"
#include "director/Position.h"
#include "director/SensorArea.h"
#include "director/State.h"

namespace director {

class FramingDecisionListener;
class RoomAnalyticsListener;

class Director {
public:
    // The camera's current tilt in degrees.
    using TiltProvider = std::function<float()>;

    virtual ~Director() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    // The director may correct the estimate in place; the far-end voice
    // activity comes from feVad.
    virtual void on_incoming_audio_tracking_data(AudioPositionEstimate* estimate, bool fdVad, bool tdVad, bool se,
                                                 bool feVad, bool camMoving, bool ud) = 0;
    virtual void on_incoming_far_end_vad(bool active) = 0;
    virtual void onFaceDetect(std::vector<ObjectDetectionGlobal> const& faces) = 0;
    virtual void onFaceLabel(FaceLabel const& label) = 0;
    virtual void onFaceRecStatus(int faceId, FaceRecognitionStatus status) = 0;
    virtual void onBodyDetect(std::vector<ObjectDetectionGlobal> const& bodies) = 0;
    virtual void onMotionReport(BitGrid const& grid, Framing const& framing) = 0;
    virtual void onGainReport(char cameraId, bool invalid) = 0;
    virtual float maximumAllowedDigitalZoomOnActiveCamera(float zoom) = 0;
    virtual void on_incoming_mute_status(bool muted) = 0;
    virtual void on_incoming_call_state(CallState state) = 0;
    virtual void get_camera_offsets(CameraOffset& right, CameraOffset& left) const = 0;
    virtual void storeWhiteboardPreset(Framing const& framing) = 0;
    virtual std::chrono::milliseconds get_stable_audio_timer() const = 0;
    virtual void print_statistics(std::ostream& out) const = 0;
    virtual State get_director_state() = 0;
    virtual std::string get_status() = 0;
    virtual void prepare_to_stop() = 0;
    // True when the key was used and its value taken; false when the key is
    // not one of this director's or its owner refused the value, and then
    // nothing changed.
    virtual bool setConfigParameter(std::string const& key, float value) = 0;
    virtual std::string getConfig() const = 0;
    virtual Metrics get_metrics() const = 0;
    virtual void set_closeup_enabled(bool enabled) = 0;
    // Null removes the listener.
    virtual void set_room_analytics_listener(RoomAnalyticsListener* listener) = 0;
    virtual void set_tilt_provider(TiltProvider provider) = 0;
    virtual bool is_portrait(ObjectDetectionGlobal const& detection) const = 0;
    // Null removes the listener.
    virtual void set_framing_decision_listener(FramingDecisionListener* listener) = 0;
    virtual void set_panorama_framings(Framing const& left, Framing const& right) = 0;
    virtual void on_panorama_status(bool active) = 0;
    // An undefined area clears the limits.
    virtual void set_view_limits(SensorArea const& limits) = 0;
    virtual void set_portrait_detector_mode(PortraitDetectorMode mode) = 0;
};

} // namespace director
