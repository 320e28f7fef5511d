// A speaker candidate of the multi-camera director: where the audio comes
// from, how long and how well it was heard, and the faces near it.
#pragma once

#include <chrono>
#include <vector>

#include "director/ObjectDetectionGlobal.h"
#include "director/Position.h"

namespace director::detail {

class Participant {
public:
    // Not valid.
    Participant();
    Participant(StandardCoordinate const& position, std::chrono::milliseconds audioDuration, float audioQuality,
                int id);

    static Participant const& INVALID();

    int getId() const { return id_; }
    std::chrono::milliseconds getAudioDuration() const { return audioDuration_; }
    float getAudioQuality() const { return audioQuality_; }

    void setReflectionSource(StandardCoordinate const& source) { reflectionSource_ = source; }
    bool isReflection() const { return reflectionSource_.valid(); }
    void setOutsideNeighbour(bool value) { outsideNeighbour_ = value; }
    bool isOutsideNeighbour() const { return outsideNeighbour_; }
    void setCloseToFace(bool value) { closeToFace_ = value; }
    bool isCloseToFace() const { return closeToFace_; }
    void setSpeaking(bool value) { speaking_ = value; }
    bool isSpeaking() const { return speaking_; }

    bool isValid() const;
    // Where the sound really comes from: the reflection's source when there is one.
    StandardCoordinate getPosition() const;
    void setFaceDetections(std::vector<ObjectDetectionGlobal> const& detections);

    // The face nearest in direction to getPosition() among those of the camera
    // ('*': any camera) whose score is at most limit; undefined when none is.
    StandardCoordinate getFacePosition(char cameraId, unsigned limit) const;
    StandardCoordinate getFacePosition() const { return getFacePosition('*', 2); }

private:
    int id_ = 0;
    StandardCoordinate position_;
    StandardCoordinate reflectionSource_;
    std::vector<ObjectDetectionGlobal> faceDetections_;
    std::chrono::milliseconds audioDuration_{0};
    float audioQuality_;
    bool outsideNeighbour_ = false;
    bool closeToFace_ = false;
    bool speaking_ = false;
};

} // namespace director::detail
