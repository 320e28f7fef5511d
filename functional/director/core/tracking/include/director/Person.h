// One tracked person of the digital director: where the person is, where it
// is expected to be, its face, body and voice state, how sure the director is
// that it is a real person, and a ring of the last 110 per-tick records from
// which walking, speech and silence are judged.
//
// A plain value that the tracker keeps in a vector; two persons are the same
// person exactly when their ids are equal.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "director/BoundingBox.h"
#include "director/FaceLabel.h"
#include "director/FaceRecognitionStatus.h"
#include "director/Position.h"
#include "director/PositionEstimate.h"
#include "director/SensorArea.h"
#include "director/VoiceStatus.h"

namespace director {
class CameraTraits;
}

namespace director::detail {

class CropConstraints;
class FaceCutParameters;

enum class MotionState : int {
    Unknown = 0,
    MotionDetected = 1,
    Stationary = 2,
    // Faceless, and the alternate position follows the motion grid.
    TrackingMotion = 3,
};

enum class ActiveSpeakerState : int {
    NotActive = 0,
    Speaking = 1,
    // Still the active speaker, not speaking at the moment.
    Pausing = 2,
};

// Face yaw in -179..180 degrees, whatever the detector sent.
int normalizePose(long long pose);

class Person {
public:
    static constexpr int HISTORY_SIZE = 110;

    struct HistoryRecord {
        StandardCoordinate position;
        int faceId = -1;
        VoiceStatus voiceStatus;
        bool walking = false;
        // A detection reached the person in the interval that ended at the
        // record's tick.
        bool faceSeen = false;
        bool bodySeen = false;
        bool trackingMotion = false;
        bool stationary = false;

        // An invalid record marks an empty slot.
        bool valid() const;
    };

    // Ids come from a process-wide counter starting at 1.
    Person();
    explicit Person(int id);
    // The confidence is taken as it is.
    Person(StandardCoordinate const& position, float confidence);

    // Id 0, which no real person has: what lookups return for nobody.
    static Person const& NOBODY();
    static float getCropWidthSlack() { return cropWidthSlack; }
    static void setCropWidthSlack(float slack) { cropWidthSlack = slack; }

    int getId() const { return id_; }
    StandardCoordinate const& getPosition() const { return position_; }
    StandardCoordinate const& getAlternatePosition() const { return alternatePosition_; }
    PositionEstimate getPositionEstimate() const { return positionEstimate_; }
    int getPose() const { return pose_; }
    int getFaceId() const { return faceId_; }
    float getFaceConfidence() const { return static_cast<float>(faceConfidence_); }
    int getBodyId() const { return bodyId_; }
    int getFirstFaceTick() const { return firstFaceTick_; }
    int getLastFaceTick() const { return lastFaceTick_; }
    int getLastBodyTick() const { return lastBodyTick_; }
    float getConfidence() const { return confidence_; }
    VoiceStatus const& getVoiceStatus() const { return voiceStatus_; }
    int getLastActiveSpeakerTick() const { return lastActiveSpeakerTick_; }
    FaceRecognitionStatus getFaceRecStatus() const { return faceRecStatus_; }
    int getLastFaceRecStatusTick() const { return lastFaceRecStatusTick_; }
    int getFaceRecAttempts() const { return faceRecAttempts_; }
    MotionState getMotionState() const { return motionState_; }
    ActiveSpeakerState getActiveSpeakerState() const { return activeSpeakerState_; }
    bool isWalking() const { return walking_; }
    bool isImportant() const { return important_; }
    bool isEngaged() const { return engaged_; }

    bool isFaceDetected() const { return faceId_ != -1; }
    bool isBodyDetected() const { return bodyId_ != -1; }
    bool isMotionDetected() const { return motionState_ == MotionState::MotionDetected; }
    bool isTrackingMotion() const { return motionState_ == MotionState::TrackingMotion; }
    bool isActiveSpeaker() const { return activeSpeakerState_ != ActiveSpeakerState::NotActive; }
    bool isSpeaking() const { return activeSpeakerState_ == ActiveSpeakerState::Speaking; }
    bool isConfidenceAboveFramingLimit() const { return confidence_ > 0.2f; }
    int getRecognizedFaceId() const { return faceLabel_.faceId; }
    std::string getUserId() const { return faceLabel_.userId; }
    // Label and second line joined by a newline.
    std::string getLabel() const;

    int getHistorySize() const;
    // 0 is the newest record; t must lie in 0..109.
    HistoryRecord const& getHistoryRecord(int ticksBackInTime) const;
    StandardCoordinate getHistoricalPosition(int ticksBackInTime) const;

    void setPosition(StandardCoordinate const& position) { position_ = position; }
    void setAlternatePosition(StandardCoordinate const& position) { alternatePosition_ = position; }
    void setPose(int pose) { pose_ = normalizePose(pose); }
    void setWalking(bool walking) { walking_ = walking; }
    void setMotionState(MotionState state) { motionState_ = state; }
    void setVoiceStatus(VoiceStatus const& status) { voiceStatus_ = status; }
    void setImportant(bool important) { important_ = important; }
    void setEngaged(bool engaged) { engaged_ = engaged; }
    void setActiveSpeakerState(ActiveSpeakerState state) { activeSpeakerState_ = state; }
    void setLastActiveSpeakerTick(int tick) { lastActiveSpeakerTick_ = tick; }
    void setBodyDetected(int bodyId, int tick);
    void setBodyNotDetected() { bodyId_ = -1; }
    // Clamped into 0..1.
    void setConfidence(float confidence);
    void setFaceDetected(int faceId, int faceConfidence, int tick);
    void setFaceNotDetected(int tick);
    void setFaceRecStatus(int tick, FaceRecognitionStatus status);
    void setFaceLabel(int tick, FaceLabel const& label);

    // A distance that is not finite is ignored, and one blended into a
    // distance that is not finite replaces it, so one bad sample cannot
    // spoil the distance for good.
    void updateDistance(float distance, float weight);
    void updatePosition(StandardCoordinate const& c, float weight);
    void updatePose(int newPose, float weight);
    void updateHistory(int tick);
    bool determineWalkingState() const;
    void recalculatePosition(int tick);

    int getSpeechDuration() const;
    int getRecentSpeech(unsigned n) const;
    int getSilenceDuration() const;
    bool hasWalkedRecently() const;
    bool stationaryRecently() const;
    bool isLastPositionFromMotion() const;
    StandardCoordinate getLastFacePosition() const;
    int getPreviousFaceId() const;
    void dumpHistory() const;

    float positionMatch(StandardCoordinate const& c) const;
    // -1 (no match) .. 1.
    float getAudioPositionMatch(StandardCoordinate const& c, bool useElevation) const;
    float getReflectedAudioPositionMatch(StandardCoordinate const& c) const;

    BoundingBox getBoundingBox() const;
    BoundingBox getExtendedBounds() const;

    CropConstraints getCropConstraints(CameraTraits const& traits, float slack) const;
    BoundingBox getMargins() const;
    SensorArea getFaceCutMargins(CameraTraits const& traits) const;
    FaceCutParameters getFaceCutParameters(CameraTraits const& traits) const;

private:
    // The record t ticks back, also past the records written so far.
    HistoryRecord const& slot(int ticksBackInTime) const;

    static float cropWidthSlack;

    int id_;
    StandardCoordinate position_;
    StandardCoordinate alternatePosition_;
    PositionEstimate positionEstimate_;
    bool walking_ = false;
    int pose_ = 0;
    int faceId_ = -1;
    int faceConfidence_ = 0;
    int bodyId_ = -1;
    int firstFaceTick_ = -1;
    int lastFaceTick_ = -1;
    int lastBodyTick_ = -1;
    ActiveSpeakerState activeSpeakerState_ = ActiveSpeakerState::NotActive;
    int lastActiveSpeakerTick_ = -1000;
    int lastFaceRecStatusTick_ = -1;
    int faceRecAttempts_ = 0;
    float confidence_ = 0.0f;
    bool important_ = false;
    bool engaged_ = false;
    VoiceStatus voiceStatus_;
    std::array<HistoryRecord, HISTORY_SIZE> history_{};
    unsigned historyPos_ = 0;
    MotionState motionState_ = MotionState::Unknown;
    FaceLabel faceLabel_;
    FaceRecognitionStatus faceRecStatus_ = NotRequested;
};

bool operator==(Person const& a, Person const& b);
bool operator!=(Person const& a, Person const& b);

// The first person with the id, or NOBODY().
Person const& getPersonWithId(std::vector<Person> const& people, int id);
// Ascending.
std::vector<int> getPersonIds(std::vector<Person> const& people);
void resetPersonId();
// One line of JSON for the log.
std::string formatPeople(std::vector<Person> const& people, CameraTraits const& traits);

} // namespace director::detail
