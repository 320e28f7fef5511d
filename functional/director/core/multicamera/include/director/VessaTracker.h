// The multi-camera director's model of the room: what is heard (audio
// tracker, corrected for reflections) and what the cameras see (one face
// tracker per camera, the face collection and the face matrix), brought
// together into the current speaker and the active speaker.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "director/AudioSampleFlags.h"
#include "director/AudioTracker.h"
#include "director/BitGrid.h"
#include "director/BoundingBox.h"
#include "director/Config.h"
#include "director/EdgeFaces.h"
#include "director/FaceCollection.h"
#include "director/FaceMatrix.h"
#include "director/FaceTracker.h"
#include "director/Framing.h"
#include "director/Logger.h"
#include "director/ObjectDetectionGlobal.h"
#include "director/Participant.h"
#include "director/ReflectionFinder.h"
#include "director/ScheduledJobs.h"
#include "director/Scheduler.h"
#include "director/Timer.h"

namespace director::detail {

class Camera;

struct CameraHolder {
    CameraHolder(char id, Camera* camera, CameraTraits const& traits, Scheduler& scheduler);

    // The camera's view now, or its full overview for a camera known only
    // by its traits.
    Framing currentView() const;

    char id;
    Camera* camera;
    CameraTraits const* traits;
    Framing fullOverview;
    // False while the room is too dark for the camera's motion detection.
    bool motionWorks = true;
    FaceTracker faceTracker;
};

class VessaTracker {
public:
    VessaTracker(Logger& logger, Scheduler& scheduler, Config const& config, bool osdDebug);
    virtual ~VessaTracker();
    VessaTracker(VessaTracker const&) = delete;
    VessaTracker& operator=(VessaTracker const&) = delete;

    void start();
    void stop() {}
    void registerCamera(Camera* camera);
    void registerCamera(CameraTraits const& traits);
    void tick();

    void onAudioSample(AudioPositionEstimate& estimate, AudioSampleFlags const& flags);
    // A sample without an estimate counts as one without audio.
    void onAudioSample(AudioPositionEstimate const* estimate, AudioSampleFlags const& flags);
    void onFaceDetect(std::vector<ObjectDetectionGlobal> const& faces);
    void onMotionReport(BitGrid const& grid, Framing const& framing);
    void onGainReport(char id, bool invalid);
    void onCameraMove(char id);

    Participant getCurrentSpeaker() const { return currentSpeaker_; }
    Participant getActiveSpeaker() const { return activeSpeaker_; }
    bool isActiveSpeaker() const { return activeSpeaker_.isValid(); }
    Participant getLastSpeaker(std::chrono::milliseconds maxAge) const;
    ObjectDetection const* getFaceDetectionAtPosition(char id, PixelPosition const& position, float distance) const;
    BoundingBox getBoundingBox() const { return faceCollection_.getBoundingBox(); }
    EdgeFaces getEdgeFaces() const { return faceCollection_.getEdgeFaces(); }
    bool noPeopleInScene() const { return faceCollection_.isEmpty(); }
    bool isGoodData() const { return faceCollection_.widescopeExists(); }
    float getFaceCutFitness(Framing const& framing) const;
    std::string dumpAudioSummary() { return audioTracker_.dumpSummary(); }

    FaceCollection const& faceCollection() const { return faceCollection_; }
    FaceMatrix const& faceMatrix() const { return faceMatrix_; }
    std::size_t faceTrackerSize(char id) const { return cameras_.at(id)->faceTracker.size(); }

private:
    void decrementFaceMatrix();
    void reportRefreshedFaces();
    void cleanupFaceCollection();
    void cleanupFaceDetections(char id);
    void updateCurrentSpeaker();
    void updateActiveSpeaker();
    void findFacesForParticipant(Participant& participant) const;
    void setActiveSpeaker(Participant const& participant);
    void setNoSpeaker();
    // Each housekeeping job runs again after its period for as long as the
    // tracker lives; destruction takes back whatever is pending.
    void repeat(void (VessaTracker::*job)(), std::chrono::milliseconds delay);

    FaceMatrix faceMatrix_;
    Scheduler& scheduler_;
    std::map<char, std::unique_ptr<CameraHolder>> cameras_;
    FaceCollection faceCollection_;
    AudioTracker audioTracker_;
    ReflectionFinder reflectionFinder_;
    Logger& logger_;
    Participant currentSpeaker_;
    Participant activeSpeaker_;
    Timer activeSpeakerTimer_;
    bool osdDebug_;
    ScheduledJobs jobs_;
};

} // namespace director::detail
