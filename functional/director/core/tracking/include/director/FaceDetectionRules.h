// The face rules that give detections to people: the tracked faces first,
// then the lost ones, and what is left and confident becomes a new person.
// The first two erase from the shared batch the detections they assigned.
#pragma once

#include <vector>

#include "director/PeopleCap.h"
#include "director/TrackingParameters.h"
#include "director/TrackingRule.h"

namespace director::detail {

class UpdateTrackedFaces : public FaceDetectRule {
public:
    explicit UpdateTrackedFaces(TrackingParameters const& parameters) : parameters_(parameters) {}
    void onFaceDetect(std::vector<ObjectDetectionGlobal>& detections, int tick, std::vector<Person>& people) override;

private:
    TrackingParameters const& parameters_;
};

class UpdateLostFaces : public FaceDetectRule {
public:
    void onFaceDetect(std::vector<ObjectDetectionGlobal>& detections, int tick, std::vector<Person>& people) override;
};

class AddPersonFromFace : public FaceDetectRule {
public:
    explicit AddPersonFromFace(TrackingParameters const& parameters) : parameters_(parameters) {}
    void onFaceDetect(std::vector<ObjectDetectionGlobal>& detections, int tick, std::vector<Person>& people) override;

    void addPerson(Person const& person, int tick, std::vector<Person>& people);
    // With a head detector a new face often is a lost track seen again: the
    // one person who just lost its face loses its confidence.
    void removeLostTrack(int tick, std::vector<Person>& people);

private:
    TrackingParameters const& parameters_;
    PeopleCap cap_;
};

} // namespace director::detail
