// A test director for the two-camera room: both cameras stay at their full
// overviews, the source changes every 10 seconds, and the tracker's view of
// the room is drawn on the cameras' displays.
#pragma once

#include <vector>

#include "director/Camera.h"
#include "director/CameraConnector.h"
#include "director/CameraListener.h"
#include "director/CameraOffset.h"
#include "director/Config.h"
#include "director/Logger.h"
#include "director/NullDirector.h"
#include "director/Participant.h"
#include "director/ScheduledJobs.h"
#include "director/Scheduler.h"
#include "director/VessaDirector.h"
#include "director/VessaFramer.h"
#include "director/VessaTracker.h"
#include "director/VideoSwitch.h"

namespace director::detail {

// Cycles the picture between two cameras using the same tracker, framer and camera types as the
// director, but without its state machine, policy timers or shortcuts. Callbacks bring in audio,
// faces, motion and gain reports, while the scheduled ticks do the periodic work. The cameras are
// reached in two ways: cameraR and cameraL by identity, activeCamera and inactiveCamera by role,
// which changes with the source.
class VessaDebugger : public NullDirector, public CameraListener {
public:
    VessaDebugger(Config const& config, Logger& logger, Scheduler& scheduler, VideoSwitch& videoSwitch,
                  CameraConnector& connectorR, CameraConnector& connectorL, CameraOffset const& offsetR,
                  CameraOffset const& offsetL);
    ~VessaDebugger() override;

    // A second start() changes nothing.
    void start() override;
    void on_incoming_audio_tracking_data(AudioPositionEstimate* estimate, bool fdVad, bool tdVad, bool se, bool feVad,
                                         bool camMoving, bool ud) override;
    void onFaceDetect(std::vector<ObjectDetectionGlobal> const& faces) override;
    void onMotionReport(BitGrid const& grid, Framing const& framing) override;
    void onGainReport(char cameraId, bool invalid) override;
    void onCameraMove(char cameraId) override;
    void updateCameraMovingStatus(char, bool) override {}
    void storeWhiteboardPreset(Framing const&) override {}
    // Has no effect, since this class has no close-ups to switch on or off.
    void set_closeup_enabled(bool) override {}

    void on_10Hz_tick();
    void on_2Hz_tick();
    void switchSource();
    void printAudioSummary();
    void cleanUpOsd();
    void switchCamera(Camera& camera);
    void calcExpectedFacePosInImage(Camera const& camera, StandardCoordinate const& position, PixelPosition& out) const;
    bool faceMatchesCurrentSpeaker(StandardCoordinate const& position, ObjectDetectionGlobal const& face) const;

    Camera const& active() const { return *activeCamera; }

private:
    Logger& logger;
    Scheduler& scheduler;
    VessaTracker tracker;
    VessaFramer framer;
    Camera cameraR;
    Camera cameraL;
    Camera* activeCamera;
    // Points into this object, as activeCamera does. Copying would leave both aimed at another
    // object's cameras, but the ScheduledJobs member already makes the class non-copyable.
    Camera* inactiveCamera;
    VideoSwitch& videoSwitch;
    Participant lastSpeaker;
    Scheduler::time_point lastSpeakerTime{};
    FaceMarks faceMarks;
    bool started = false;
    // Declared last so that it is destroyed first: its destructor cancels the pending ticks while
    // the tracker and cameras they use still exist.
    ScheduledJobs jobs;
};

} // namespace director::detail
