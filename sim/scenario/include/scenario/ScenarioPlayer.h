// What the face-detection and speaker-tracking services would report of a
// scenario at a moment: face detections and motion as one camera sees them,
// and the sound-source estimate with its voice-activity flags. Noise and
// losses are drawn from the seed, the moment, the person and the camera
// alone, so the same seed gives the same meeting however often and in
// whatever order it is asked, and every camera of a system sees its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "director/BitGrid.h"
#include "director/ObjectDetectionGlobal.h"
#include "director/Position.h"
#include "scenario/Scenario.h"

namespace director {
class CameraTraits;
}

namespace scenario {

// One estimate of the speaker-tracking service, with its flags in the order
// the tracker client hands them to the director.
struct AudioSample {
    director::AudioPositionEstimate estimate;
    bool fdVad = false;
    bool tdVad = false;
    bool se = false;
    bool feVad = false;
    bool camMoving = false;
    bool ud = false;
};

// One face as the face-detection service reports it: centre and width in
// sensor units (origin at the image centre, half the sensor width to the
// edge, y growing downwards; the width 2.0 is the whole sensor).
struct SensorFace {
    int id = 0;
    director::SensorPosition centre;
    float size = 0;
    unsigned confidence = 0;
};

class ScenarioPlayer {
public:
    using Time = std::chrono::milliseconds;

    ScenarioPlayer(Scenario scenario, std::uint64_t seed);

    Scenario const& scenario() const { return scenario_; }
    Time duration() const;

    // The faces the camera's detector finds at t, in the room coordinates
    // the detector client gives the director: each face is placed on the
    // camera's full overview and read back from there, as the client does.
    std::vector<director::ObjectDetectionGlobal> faces(Time t, director::CameraTraits const& camera) const;
    // The same faces as the service puts them on the wire.
    std::vector<SensorFace> sensorFaces(Time t, director::CameraTraits const& camera) const;
    // The camera's motion grid at t: the heads and shoulders of the people
    // walking, and cells set by noise. Not valid for a camera without one.
    director::BitGrid motion(Time t, director::CameraTraits const& camera) const;
    // None when the estimate is lost. A silent room still reports, with no
    // voice-activity flag set.
    std::optional<AudioSample> audio(Time t) const;

    // The detector's id of a person's face during one presence: new on each
    // entry, person index plus 1 in the ones and tens.
    static int faceId(std::size_t personIndex, int presence);

private:
    Scenario scenario_;
    std::uint64_t seed_;
};

} // namespace scenario
