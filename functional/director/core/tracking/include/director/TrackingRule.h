// The rules through which everything that changes the tracked people is done.
// A rule derives from one or more of the eight interfaces below; the tracker
// hands every event to the rules of its kind in registration order.
#pragma once

#include <vector>

#include "director/AudioSampleFlags.h"
#include "director/BitGrid.h"
#include "director/FaceLabel.h"
#include "director/FaceRecognitionStatus.h"
#include "director/ObjectDetectionGlobal.h"
#include "director/Person.h"
#include "director/Position.h"

namespace director::detail {

class TrackingRule {
public:
    virtual ~TrackingRule() = default;
};

class FaceDetectRule : public virtual TrackingRule {
public:
    // A rule may erase the detections it consumed.
    virtual void onFaceDetect(std::vector<ObjectDetectionGlobal>& detections, int tick,
                              std::vector<Person>& people) = 0;
};

class BodyDetectRule : public virtual TrackingRule {
public:
    virtual void onBodyDetect(std::vector<ObjectDetectionGlobal>& detections, int tick,
                              std::vector<Person>& people) = 0;
};

class AudioRule : public virtual TrackingRule {
public:
    // A correction made to the estimate is seen by the later rules.
    virtual void onAudioSample(AudioPositionEstimate& estimate, AudioSampleFlags const& flags, int tick,
                               std::vector<Person>& people) = 0;
};

class TimingRule : public virtual TrackingRule {
public:
    virtual void onTick(int tick, std::vector<Person>& people) = 0;
};

class MotionDetectRule : public virtual TrackingRule {
public:
    virtual void onMotionDetect(BitGrid const& grid, int tick, std::vector<Person>& people) = 0;
};

class FaceLabelRule : public virtual TrackingRule {
public:
    virtual void onFaceLabel(int tick, FaceLabel const& label, std::vector<Person>& people) = 0;
};

class FaceRecStatusRule : public virtual TrackingRule {
public:
    virtual void onFaceRecStatus(int tick, int faceId, FaceRecognitionStatus status, std::vector<Person>& people) = 0;
};

class StartStopRule : public virtual TrackingRule {
public:
    virtual void onTrackingStart() = 0;
    virtual void onTrackingStop() = 0;
};

} // namespace director::detail
