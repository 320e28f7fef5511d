// Turns the changing scene and conference into the framing events: once a
// tick it compares what it sees with what it remembered and raises an event
// only where something changed, never again for a lasting condition.
#pragma once

#include <map>
#include <vector>

#include "director/BoundingBox.h"
#include "director/CallState.h"
#include "director/Framing.h"
#include "director/Person.h"
#include "director/SensorArea.h"
#include "director/SystemState.h"

namespace director {
class Config;
}

namespace director::detail {

class FramingControl;
class PresetHolder;
class Scene;

enum class SpeakerEventType : int {
    NoSpeaker = 0,
    UncertainSpeaker = 1,
    ActiveSpeaker = 2,
};

class ChangeDetector {
public:
    ChangeDetector(FramingControl& control, Scene const& scene, SystemState const& systemState,
                   PresetHolder const& presets, Config const& config);

    void detectChanges();
    // Forgets everything, so the first pass after a restart raises every
    // condition that differs from the defaults.
    void reset();

    void detectSpeakerChange();
    void detectSceneChange();
    void detectMuteChange();
    void detectCloseupEnabledChange();
    void detectCallStateChange();
    void detectPanoramaActiveChange();
    void detectPanoramaFramingChange();
    void detectConfigChange();
    void generateSpeakerEvent(SpeakerEventType type);

    bool startedSpeaking(std::vector<Person> const& speakers) const;
    bool stoppedSpeaking(std::vector<Person> const& speakers) const;
    bool continuedSpeaking(std::vector<Person> const& speakers) const;
    bool isInterrupting(std::vector<Person> const& speakers) const;
    bool pausedShortly(std::vector<Person> const& speakers) const;
    bool changedPosition(std::vector<Person> const& speakers) const;
    bool changedBehaviour(std::vector<Person> const& speakers) const;
    bool isInsidePreset(std::vector<Person> const& speakers) const;

private:
    FramingControl& control;
    Scene const& scene;
    SystemState const& systemState;
    PresetHolder const& presets;
    Config const& config;
    std::vector<Person> previousSpeakers;
    bool speakersWereSpeaking = false;
    BoundingBox box{0, 0, 0, 0, 0, 0};
    bool recentWalking = false;
    bool speakersWalked = false;
    CallState callState = CallState::Idle;
    bool goodData = true;
    bool muted = false;
    bool closeupEnabled = true;
    bool panoramaActive = false;
    std::map<SystemState::PanoramaFramingType, Framing> panoramaFramings;
    SensorArea viewLimits;
};

} // namespace director::detail
