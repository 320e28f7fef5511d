// The framing state machine: every framing event goes to the current
// framing state, bracketed in the log by the event's name. The states share
// one context: the frame lock with its one queued framing, the proposal of
// the stable-overview check and the settings.
#pragma once

#include <string>

#include "director/CallState.h"
#include "director/Framing.h"
#include "director/State.h"
#include "director/StateMachine.h"

namespace director {
class FramingDecisionListener;
class Logger;
struct Metrics;
class StateObserver;
class SystemState;
class BoundingBox;
class Crop;
} // namespace director

namespace director::detail {

class CropConstraints;
class Framer;
class Scene;
class VideoControlProxy;

class FramingControlState : public machine::State {
public:
    struct Context {
        StateMachine& stateMachine;
        Scene const& scene;
        SystemState const& systemState;
        Framer const& framer;
        VideoControlProxy& videoControl;
        Logger& logger;
        Metrics& metrics;
        bool reframeLocked = false;
        Framing queuedFraming = Framing::UNDEFINED();
        Framing overviewCandidate = Framing::UNDEFINED();
        bool dynamic = false;
        StateObserver& stateObserver;
        FramingDecisionListener* listener = nullptr;
    };

    FramingControlState(std::string const& name, Context& context) : machine::State(name), ctx(context) {}

    virtual void onActiveSpeaker() {}
    virtual void onUncertainSpeaker() {}
    virtual void onPresetSpeaker() {}
    virtual void onNoSpeaker() {}
    virtual void onSceneChange() {}
    virtual void onMute() {}
    virtual void onUnmute() {}
    virtual void onCallIdle() {}
    virtual void onCallAlerting() {}
    virtual void onCallConnected() {}
    virtual void onCloseupEnabled() {}
    virtual void onCloseupDisabled() {}
    virtual void onPanoramaActivated() {}
    virtual void onPanoramaDeactivated() {}
    virtual void onPanoramaFramingsUpdated() {}
    virtual void onViewLimitsUpdated() {}
    virtual ::director::State getDirectorState() const { return ::director::State::Widescope; }

    static Context* createContext(StateMachine& machine, Scene const& scene, SystemState const& systemState,
                                  Framer const& framer, VideoControlProxy& videoControl, Logger& logger,
                                  Metrics& metrics, StateObserver& observer);
    // Only the exact key "dynamic" belongs here; false leaves it to the Config.
    static bool configureContext(Context* context, std::string const& key, float value);
    static void setListener(Context* context, FramingDecisionListener* listener);
    static void destroyContext(Context* context);

protected:
    void setTimer(int timerId);
    void clearTimer(int timerId);
    bool isTimerSet(int timerId) const;
    void enterState(std::string const& name, std::string const& reason = std::string());
    void notifyDirectorStateObserver();
    void logCrop(Framing const& framing, char const* label) const;
    bool has_panorama_framings() const;
    void set_panorama_framing();
    void abort_possible_reframe();
    std::string next_classic_framing_state() const;

    Context& ctx;
};

// The states that change the picture through the frame lock.
class ClassicFramingState : public FramingControlState {
public:
    using FramingControlState::FramingControlState;

    void onTimer(int timerId) override;
    void onMute() override;
    void onCloseupDisabled() override;
    void onCallAlerting() override;
    void onCallConnected() override;
    void onPanoramaActivated() override;
    // The frame lock ended with a framing queued; a state may drop it here.
    virtual void onDelayedReframe() {}

protected:
    void reframe(Framing const& framing);
    void forceReframe(Framing const& framing);
    void keepFraming();
    Framing frameScene() const;
    bool isDynamicTransitionNeeded(Framing const& framing) const;

    Framing getFraming() const;
    Crop getCrop() const;
    CropConstraints getCropConstraints() const;
    BoundingBox getBoundingBox() const;
    bool isActiveSpeaker() const;
    bool goodSceneData() const;
    CallState getCallState() const;
    Framing frameSpeaker() const;
    Framing framePreset() const;
};

// Cuts to a new overview only when two proposals 500 ms apart agree.
class OverviewState : public ClassicFramingState {
public:
    using ClassicFramingState::ClassicFramingState;

    void onEnter() override;
    void onExit() override;
    void onTimer(int timerId) override;
    void onSceneChange() override;
    void onViewLimitsUpdated() override;

protected:
    bool needReframe() const;
    void reframeScene();
    bool isStable(Framing const& candidate, Framing const& previous) const;
    bool currentlyFullWide() const;
};

class DynamicFramingState : public FramingControlState {
public:
    using FramingControlState::FramingControlState;
};

class FramingControl : public StateMachine {
public:
    using StateMachine::StateMachine;

    virtual void onActiveSpeaker();
    virtual void onUncertainSpeaker();
    virtual void onPresetSpeaker();
    virtual void onNoSpeaker();
    virtual void onSceneChange();
    virtual void onMute();
    virtual void onUnmute();
    virtual void onCallIdle();
    virtual void onCallAlerting();
    virtual void onCallConnected();
    virtual void onCloseupEnabled();
    virtual void onCloseupDisabled();
    virtual void onPanoramaActivated();
    virtual void onPanoramaDeactivated();
    virtual void onPanoramaFramingsUpdated();
    virtual void onViewLimitsUpdated();

    // Null until the director starts.
    FramingControlState* state() const;

private:
    void raise(char const* name, void (FramingControlState::*handler)());
};

} // namespace director::detail
