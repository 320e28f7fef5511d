// Crop generation shared by the digital framer's source files.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "director/Crop.h"
#include "director/Framing.h"
#include "director/Person.h"

namespace director {
class Config;
class VideoControl;
} // namespace director

namespace director::detail {

class CropConstraints;
class Scene;

namespace framer {

// One camera's proposal for a group of people; lower cost is better.
struct CropCandidate {
    Crop crop;
    char cameraId;
    float cost;

    static CropCandidate undefined() { return {Crop::UNDEFINED(), '?', std::numeric_limits<float>::max()}; }
};

// The share of the area inside the crop; 1 for a crop that reaches the
// area's edges up to rounding.
float coveredShare(Crop const& crop, SensorArea const& area);
CropCandidate generateCrop(std::vector<Person> const& people, CameraTraits const& camera);
Framing makeFraming(CropCandidate const& candidate, std::vector<Person> const& people, FramingType type,
                    Config const& config, float roll);
Framing generateFraming(std::vector<Person> const& people, FramingType type, Config const& config,
                        VideoControl& videoControl, float roll, bool logDecision);
std::string formatFraming(Framing const& framing, CameraTraits const& camera);
std::string activeSpeakerIds(Scene const& scene);

StandardCoordinate peopleCenter(std::vector<Person> const& people);
CropConstraints cropConstraintsForPeople(std::vector<Person> const& people, CameraTraits const& camera);

} // namespace framer
} // namespace director::detail
