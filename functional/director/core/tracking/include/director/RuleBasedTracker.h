// The list of people in the room, kept up to date by tracking rules, and the
// digital director's only Scene. The tracker knows nothing of faces, audio or
// motion itself: it owns the rules, hands each event to the rules of its kind
// in registration order and answers the scene queries from what they leave.
//
// Input from the detector and speaker-tracking services is checked here,
// where it enters the director: detections and audio samples with positions,
// sizes or qualities that are not finite numbers are dropped, poses are
// brought into -179..180, face confidences are capped at 1000 per mille and
// a batch holds at most maxDetectionsPerBatch detections.
#pragma once

#include <memory>
#include <vector>

#include "director/AudioSampleFlags.h"
#include "director/BitGrid.h"
#include "director/FaceLabel.h"
#include "director/FaceRecognitionStatus.h"
#include "director/ObjectDetectionGlobal.h"
#include "director/PeopleCap.h"
#include "director/Person.h"
#include "director/RegionOfInterest.h"
#include "director/Scene.h"
#include "director/TrackingRule.h"

namespace director {
class CameraTraits;
class Crop;
class Framing;
class RotatedRectangle;
} // namespace director

namespace director::detail {

class RuleBasedTracker : public Scene {
public:
    RuleBasedTracker() = default;
    ~RuleBasedTracker() override;
    RuleBasedTracker(RuleBasedTracker const&) = delete;
    RuleBasedTracker& operator=(RuleBasedTracker const&) = delete;

    // Takes ownership; the rule is filed under every kind it implements.
    void addRule(TrackingRule* rule);

    // Events are dropped while the tracker is stopped.
    void onFaceDetect(std::vector<ObjectDetectionGlobal> const& detections);
    void onBodyDetect(std::vector<ObjectDetectionGlobal> const& detections);
    // The caller's estimate itself goes through the rules and carries their
    // corrections back.
    void onAudioSample(AudioPositionEstimate& estimate, AudioSampleFlags const& flags);
    void onMotionReport(BitGrid const& grid, Framing const& framing);
    void onFaceLabel(FaceLabel const& label);
    void onFaceRecStatus(int faceId, FaceRecognitionStatus status);

    void start();
    // Forgets every person and restarts the tick count.
    void stop();
    // Runs whether or not the tracker is running.
    void tick();
    int getTickNumber() const { return tickNumber_; }
    bool isRunning() const { return running_; }

    std::vector<RegionOfInterest> getRois() const;
    float faceCutCost(RotatedRectangle const& rectangle, CameraTraits const& camera) const;
    float faceCutCost(Crop const& crop, CameraTraits const& camera, float angle) const;
    // The faces a crop on `camera` should not cut, once for judging many
    // crops on that camera: projecting every face again for each crop
    // costs more the more people there are.
    std::vector<FaceCutParameters> facesToAvoid(CameraTraits const& camera) const;
    static float faceCutCost(std::vector<FaceCutParameters> const& faces, RotatedRectangle const& rectangle);
    static float faceCutCost(std::vector<FaceCutParameters> const& faces, Crop const& crop, CameraTraits const& camera,
                             float angle);

    Person const* getPerson(int id) const;
    Person* getPerson(int id);
    // Refused, with a log line, once maxTrackedPeople are tracked.
    void addPerson(Person const& person);

    bool isGoodData() const override;
    bool isActiveSpeaker() const override;
    std::vector<Person> getActiveSpeakers() const override;
    BoundingBox getBoundingBox() const override;
    std::vector<Person> getQualityPeople() const override;
    std::vector<Person> const& getAllPeople() const override { return people_; }
    bool recentWalking() const override;

private:
    // The batch as the rules may see it; logs what it drops.
    std::vector<ObjectDetectionGlobal> admit(std::vector<ObjectDetectionGlobal> const& batch);

    std::vector<Person> people_;
    int tickNumber_ = 0;
    bool running_ = false;
    bool speakerSeen_ = false;
    std::vector<std::unique_ptr<TrackingRule>> rules_;
    std::vector<FaceDetectRule*> faceDetectRules_;
    std::vector<BodyDetectRule*> bodyDetectRules_;
    std::vector<AudioRule*> audioRules_;
    std::vector<TimingRule*> timingRules_;
    std::vector<MotionDetectRule*> motionDetectRules_;
    std::vector<FaceLabelRule*> faceLabelRules_;
    std::vector<FaceRecStatusRule*> faceRecStatusRules_;
    std::vector<StartStopRule*> startStopRules_;
    // Bad input is logged when it starts, not on every report after that.
    bool loggedBadDetections_ = false;
    bool loggedLargeBatch_ = false;
    bool loggedBadAudio_ = false;
    PeopleCap peopleCap_;
};

} // namespace director::detail
