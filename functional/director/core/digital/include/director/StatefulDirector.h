// The director that runs in this camera: it owns the tracker with its rules,
// the framing state machine, the framer and the change detector, and drives
// them with a 10 Hz tick on the scheduler while it is started.
#pragma once

#include <memory>
#include <string>

#include "director/AudioTrackerOffset.h"
#include "director/CameraListener.h"
#include "director/ChangeDetector.h"
#include "director/Config.h"
#include "director/DetectionFilter.h"
#include "director/Framer.h"
#include "director/FramingControl.h"
#include "director/Metrics.h"
#include "director/MotionAnalyzer.h"
#include "director/NullDirector.h"
#include "director/PortraitDetector.h"
#include "director/PresetHolder.h"
#include "director/RoomAnalyticsListener.h"
#include "director/RuleBasedTracker.h"
#include "director/Scheduler.h"
#include "director/SystemState.h"
#include "director/TrackingParameters.h"
#include "director/VideoControlProxy.h"

namespace director {
class FaceRecognitionService;
class NameLabelPainter;
class StateObserver;
} // namespace director

namespace director::detail {

class StatefulDirector : public NullDirector, private CameraListener, private RoomAnalyticsListener {
public:
    StatefulDirector(Config const& config, Logger& logger, Scheduler& scheduler, VideoControl& videoControl,
                     StateObserver& observer, NameLabelPainter& painter, FaceRecognitionService* faceRecognition);
    ~StatefulDirector() override;
    StatefulDirector(StatefulDirector const&) = delete;
    StatefulDirector& operator=(StatefulDirector const&) = delete;

    void start() override;
    void stop() override;
    void on_incoming_audio_tracking_data(AudioPositionEstimate* estimate, bool fdVad, bool tdVad, bool se, bool feVad,
                                         bool camMoving, bool ud) override;
    void onFaceDetect(std::vector<ObjectDetectionGlobal> const& faces) override;
    void onFaceLabel(FaceLabel const& label) override;
    void onFaceRecStatus(int faceId, FaceRecognitionStatus status) override;
    void onBodyDetect(std::vector<ObjectDetectionGlobal> const& bodies) override;
    void onMotionReport(BitGrid const& grid, Framing const& framing) override;
    void onGainReport(char, bool) override {}
    void on_incoming_mute_status(bool muted) override;
    void on_incoming_call_state(CallState state) override;
    void storeWhiteboardPreset(Framing const& framing) override;
    State get_director_state() override;
    std::string get_status() override;
    bool setConfigParameter(std::string const& key, float value) override;
    std::string getConfig() const override;
    Metrics get_metrics() const override;
    void set_closeup_enabled(bool enabled) override;
    void set_room_analytics_listener(RoomAnalyticsListener* listener) override;
    void set_tilt_provider(TiltProvider provider) override;
    void set_framing_decision_listener(FramingDecisionListener* listener) override;
    void set_panorama_framings(Framing const& left, Framing const& right) override;
    void on_panorama_status(bool active) override;
    void set_view_limits(SensorArea const& limits) override;
    bool is_portrait(ObjectDetectionGlobal const& detection) const override;
    void set_portrait_detector_mode(PortraitDetectorMode mode) override;

    Scene const& getScene() const { return tracker_; }
    Framer const& getFramer() const { return *framer_; }
    TrackingParameters const& getTrackingParameters() const { return parameters_; }
    bool isDynamic() const { return context_->dynamic; }

private:
    void tick();
    void scheduleTick();
    void withdrawTick();

    void onCameraMove(char) override {}
    void updateCameraMovingStatus(char, bool) override {}
    void on_face_count(int count) override;
    void on_engagement(bool engaged) override;

    bool started_ = false;
    std::string startState_;
    std::string stopState_ = "Standby";
    Scheduler& scheduler_;
    VideoControlProxy proxy_;
    Metrics metrics_;
    RuleBasedTracker tracker_;
    PresetHolder presets_;
    std::unique_ptr<Framer> framer_;
    FramingControl control_;
    SystemState systemState_;
    FramingControlState::Context* context_;
    ChangeDetector changeDetector_;
    Framing referenceFraming_;
    DetectionFilter faceFilter_;
    DetectionFilter bodyFilter_;
    Config& config_;
    MotionAnalyzer motionAnalyzer_;
    AudioTrackerOffset audioOffset_;
    PortraitDetector portraitDetector_;
    NameLabelPainter& painter_;
    RoomAnalyticsListener* roomAnalytics_ = nullptr;
    TrackingParameters parameters_;
    // The one pending tick; withdrawn on stop so a restart never runs two
    // chains.
    std::unique_ptr<Token> pendingTick_;
};

} // namespace director::detail
