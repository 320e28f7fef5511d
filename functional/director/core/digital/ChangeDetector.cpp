#include "director/ChangeDetector.h"

#include <algorithm>

#include "director/Config.h"
#include "director/FramingControl.h"
#include "director/PresetHolder.h"
#include "director/Scene.h"

namespace director::detail {

namespace {

bool anySpeaking(std::vector<Person> const& people)
{
    return std::any_of(people.begin(), people.end(), [](Person const& p) { return p.isSpeaking(); });
}

bool anyWalked(std::vector<Person> const& people)
{
    return std::any_of(people.begin(), people.end(), [](Person const& p) { return p.hasWalkedRecently(); });
}

StandardCoordinate centre(std::vector<Person> const& people)
{
    if (people.empty())
        return StandardCoordinate(0, 0, 0);
    float azimuth = 0, elevation = 0, distance = 0;
    for (Person const& p : people) {
        azimuth += p.getPosition().azimuth();
        elevation += p.getPosition().elevation();
        distance += p.getPosition().distance();
    }
    float const n = static_cast<float>(people.size());
    return StandardCoordinate(azimuth / n, elevation / n, distance / n);
}

} // namespace

ChangeDetector::ChangeDetector(FramingControl& control, Scene const& scene, SystemState const& systemState,
                               PresetHolder const& presets, Config const& config)
    : control(control), scene(scene), systemState(systemState), presets(presets), config(config),
      panoramaFramings(systemState.get_panorama_framings())
{
}

void ChangeDetector::detectChanges()
{
    detectSpeakerChange();
    detectSceneChange();
    detectMuteChange();
    detectCloseupEnabledChange();
    detectCallStateChange();
    detectPanoramaActiveChange();
    detectPanoramaFramingChange();
    detectConfigChange();
}

void ChangeDetector::reset()
{
    previousSpeakers.clear();
    speakersWereSpeaking = false;
    box = BoundingBox(0, 0, 0, 0, 0, 0);
    recentWalking = false;
    speakersWalked = false;
    callState = CallState::Idle;
    goodData = true;
    muted = false;
    closeupEnabled = true;
    panoramaActive = false;
    panoramaFramings.clear();
    viewLimits = SensorArea();
}

void ChangeDetector::detectSpeakerChange()
{
    std::vector<Person> const speakers = scene.getActiveSpeakers();
    if (previousSpeakers.empty()) {
        if (startedSpeaking(speakers))
            generateSpeakerEvent(SpeakerEventType::ActiveSpeaker);
    } else if (stoppedSpeaking(speakers)) {
        generateSpeakerEvent(SpeakerEventType::NoSpeaker);
    } else if (isInterrupting(speakers)) {
        generateSpeakerEvent(SpeakerEventType::ActiveSpeaker);
    } else if (pausedShortly(speakers)) {
        generateSpeakerEvent(SpeakerEventType::UncertainSpeaker);
    } else if (changedPosition(speakers) || changedBehaviour(speakers)) {
        generateSpeakerEvent(SpeakerEventType::ActiveSpeaker);
    }
}

void ChangeDetector::generateSpeakerEvent(SpeakerEventType type)
{
    std::vector<Person> speakers = scene.getActiveSpeakers();
    switch (type) {
    case SpeakerEventType::UncertainSpeaker: control.onUncertainSpeaker(); break;
    case SpeakerEventType::NoSpeaker: control.onNoSpeaker(); break;
    case SpeakerEventType::ActiveSpeaker:
        if (isInsidePreset(speakers))
            control.onPresetSpeaker();
        else
            control.onActiveSpeaker();
        break;
    }
    speakersWereSpeaking = anySpeaking(speakers);
    speakersWalked = anyWalked(speakers);
    previousSpeakers = std::move(speakers);
}

bool ChangeDetector::startedSpeaking(std::vector<Person> const& speakers) const
{
    return !speakers.empty();
}

bool ChangeDetector::stoppedSpeaking(std::vector<Person> const& speakers) const
{
    return speakers.empty();
}

bool ChangeDetector::continuedSpeaking(std::vector<Person> const& speakers) const
{
    return !previousSpeakers.empty() && !speakers.empty();
}

bool ChangeDetector::isInterrupting(std::vector<Person> const& speakers) const
{
    return anySpeaking(speakers) && !speakersWereSpeaking;
}

bool ChangeDetector::pausedShortly(std::vector<Person> const& speakers) const
{
    return !anySpeaking(speakers) && speakersWereSpeaking;
}

bool ChangeDetector::changedPosition(std::vector<Person> const& speakers) const
{
    if (speakers.empty() || previousSpeakers.empty())
        return false;
    return !centre(previousSpeakers).isCloseAngle(centre(speakers));
}

bool ChangeDetector::changedBehaviour(std::vector<Person> const& speakers) const
{
    return anyWalked(speakers) != speakersWalked;
}

bool ChangeDetector::isInsidePreset(std::vector<Person> const& speakers) const
{
    return !speakers.empty() &&
           std::all_of(speakers.begin(), speakers.end(), [this](Person const& p) { return presets.isInsidePreset(p); });
}

void ChangeDetector::detectSceneChange()
{
    bool changed = false;
    BoundingBox const current = scene.getBoundingBox();
    if (box.significantlyDifferent(current)) {
        box = current;
        changed = true;
    }
    bool const good = scene.isGoodData();
    if (good != goodData) {
        goodData = good;
        // Data turning bad alone is no reason to reframe.
        changed = changed || good;
    }
    bool const walking = scene.recentWalking();
    if (walking != recentWalking) {
        recentWalking = walking;
        changed = true;
    }
    if (changed)
        control.onSceneChange();
}

void ChangeDetector::detectMuteChange()
{
    bool const now = systemState.isMuted();
    if (now == muted)
        return;
    if (now)
        control.onMute();
    else
        control.onUnmute();
    muted = now;
}

void ChangeDetector::detectCloseupEnabledChange()
{
    bool const now = systemState.isCloseupEnabled();
    if (now == closeupEnabled)
        return;
    if (now)
        control.onCloseupEnabled();
    else
        control.onCloseupDisabled();
    closeupEnabled = now;
}

void ChangeDetector::detectCallStateChange()
{
    CallState const now = systemState.getCallState();
    if (now == callState)
        return;
    switch (now) {
    case CallState::Alerting: control.onCallAlerting(); break;
    case CallState::Idle: control.onCallIdle(); break;
    case CallState::Connected: control.onCallConnected(); break;
    }
    callState = now;
}

void ChangeDetector::detectPanoramaActiveChange()
{
    bool const now = systemState.isPanoramaActive();
    if (now == panoramaActive)
        return;
    if (now)
        control.onPanoramaActivated();
    else
        control.onPanoramaDeactivated();
    panoramaActive = now;
}

void ChangeDetector::detectPanoramaFramingChange()
{
    if (systemState.get_panorama_framings() == panoramaFramings)
        return;
    control.onPanoramaFramingsUpdated();
    panoramaFramings = systemState.get_panorama_framings();
}

void ChangeDetector::detectConfigChange()
{
    SensorArea const limits = config.getPrimaryCamera().viewLimits();
    if (limits == viewLimits)
        return;
    viewLimits = limits;
    control.onViewLimitsUpdated();
}

} // namespace director::detail
