// The digital director's framer: it chooses a sensor and a crop of it for the
// tracked scene. Every answer is computed afresh from the scene, the
// configuration, the presets and the framing history.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "director/Framer.h"
#include "director/Framing.h"
#include "director/PeopleClusterCreator.h"
#include "director/Person.h"

namespace director {
class CameraTraits;
class Config;
class FramingHistory;
class Logger;
class VideoControl;
} // namespace director

namespace director::detail {

class CropConstraints;
class PresetHolder;
class Scene;

// The crop that frames the people on the camera; the configuration is not
// consulted. The crop function of the group finder.
Crop findPeopleCrop(std::vector<Person> const& people, CameraTraits const& camera, Config const& config);

class DigitalFramer : public Framer {
public:
    using Reason = std::function<void(char const*)>;

    DigitalFramer(Scene const& scene, Config const& config, Logger& logger, FramingHistory const& history,
                  VideoControl& videoControl, PresetHolder const& presets);

    Framing frameScene() const override;
    Framing frameSpeaker() const override;
    Framing framePreset() const override;
    Framing defaultFraming() const override;
    Framing standbyFraming() const override;
    FramingQuality evaluateSceneFraming(Framing const& framing) const override;
    FramingQuality evaluateSpeakerFraming(Framing const& framing) const override;
    void setTiltProvider(TiltProvider provider) override;
    void enableFramingDecisionLogging() override;

    FramingQuality evaluateSceneFraming(Framing const& framing, Reason const& reason) const;
    FramingQuality evaluateSpeakerFraming(Framing const& framing, Reason const& reason) const;
    FramingQuality evaluateSpeakerFraming(Framing const& framing, bool allowLensChange, Reason const& reason) const;
    bool isCuttingFace(Framing const& framing, float threshold) const;
    float emptyTopAreaRatio(Framing const& framing) const;

    Framing avoidCuttingFaces(Framing const& framing, StandardCoordinate const& center, SensorArea const& area) const;

    std::pair<std::string, std::vector<Person>> findPeopleCluster(Person const& person) const;
    std::vector<Person> findConversatingPeople(Person const& person) const;
    Framing considerHistoricalFramings(Framing const& framing) const;

    float closestPerson() const;
    bool withinArmsLength() const;
    bool withinExtendedArmsLength() const;
    float narrowestHfov() const { return narrowestHfov_; }

private:
    float roll() const { return tiltProvider_(); }
    Reason logReason() const;

    Scene const& scene_;
    Config const& config_;
    PresetHolder const& presets_;
    Logger& logger_;
    FramingHistory const& history_;
    float narrowestHfov_ = 180.0f;
    TiltProvider tiltProvider_;
    VideoControl& videoControl_;
    bool logDecisions_ = false;
    // Built and kept, but no framing asks it for groups yet.
    PeopleClusterCreator clusterCreator_;
};

} // namespace director::detail
