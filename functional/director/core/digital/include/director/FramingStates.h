// The thirteen framing states. Each decides, from the framing events and
// its own timers, which kind of picture the camera shows and when it moves
// on; all share the one context of the framing control.
#pragma once

#include <string>

#include "director/FramingControl.h"

namespace director::detail {

#define KV_STATE_NAME(name)                                                                                            \
    static std::string NAME()                                                                                          \
    {                                                                                                                  \
        return #name;                                                                                                  \
    }                                                                                                                  \
    explicit name(Context& context) : name(NAME(), context) {}

class Startup : public OverviewState {
public:
    KV_STATE_NAME(Startup)
    void onEnter() override;
    void onSceneChange() override;
    void onActiveSpeaker() override;
    void onPresetSpeaker() override;

protected:
    Startup(std::string const& name, Context& context) : OverviewState(name, context) {}
};

class NoSpeaker : public OverviewState {
public:
    KV_STATE_NAME(NoSpeaker)
    void onExit() override;
    void onTimer(int timerId) override;
    void onSceneChange() override;
    void onActiveSpeaker() override;
    void onPresetSpeaker() override;

protected:
    NoSpeaker(std::string const& name, Context& context) : OverviewState(name, context) {}
};

class NoPeople : public NoSpeaker {
public:
    KV_STATE_NAME(NoPeople)
    void onEnter() override;
    void onExit() override;
    void onTimer(int timerId) override;
    void onSceneChange() override;

protected:
    NoPeople(std::string const& name, Context& context) : NoSpeaker(name, context) {}
};

class SingleSpeaker : public ClassicFramingState {
public:
    KV_STATE_NAME(SingleSpeaker)
    ::director::State getDirectorState() const override { return ::director::State::Closeup; }
    void onEnter() override;
    void onExit() override;
    void onTimer(int timerId) override;
    void onActiveSpeaker() override;
    void onUncertainSpeaker() override;
    void onNoSpeaker() override;
    void onPresetSpeaker() override;
    void onDelayedReframe() override;

    void reframeSpeaker();
    bool speakerWalkedRecently() const;
    bool speakerActiveNow() const;
    bool isJumpCutTransitionNeeded(Framing const& current, Framing const& candidate) const;

protected:
    SingleSpeaker(std::string const& name, Context& context) : ClassicFramingState(name, context) {}
};

class ConferenceStarting : public OverviewState {
public:
    KV_STATE_NAME(ConferenceStarting)
    void onExit() override;
    void onTimer(int timerId) override;
    void onCallAlerting() override;
    void onCallConnected() override;
    void onCallIdle() override;
    bool shouldSwitchState() const;

protected:
    ConferenceStarting(std::string const& name, Context& context) : OverviewState(name, context) {}
};

class JumpCutTransition : public ClassicFramingState {
public:
    KV_STATE_NAME(JumpCutTransition)
    void onEnter() override;
    void onExit() override;
    void onTimer(int timerId) override;
    void onNoSpeaker() override;

protected:
    JumpCutTransition(std::string const& name, Context& context) : ClassicFramingState(name, context) {}
};

class ForcedOverview : public OverviewState {
public:
    KV_STATE_NAME(ForcedOverview)
    void onUnmute() override;
    void onCloseupEnabled() override;
    // The call and the reasons to force the overview count when leaving.
    void onMute() override {}
    void onCloseupDisabled() override {}
    void onCallAlerting() override {}
    void onCallConnected() override {}

    bool shouldSwitchState() const;
    void switchState();
    bool isMuted() const;
    bool isCloseupEnabled() const;

protected:
    ForcedOverview(std::string const& name, Context& context) : OverviewState(name, context) {}
};

class PresetSession : public ClassicFramingState {
public:
    KV_STATE_NAME(PresetSession)
    ::director::State getDirectorState() const override { return ::director::State::StickyPreset; }
    void onEnter() override;
    void onPresetSpeaker() override;
    void onActiveSpeaker() override;
    void onNoSpeaker() override;

protected:
    PresetSession(std::string const& name, Context& context) : ClassicFramingState(name, context) {}
};

class DynamicOverview : public DynamicFramingState {
public:
    KV_STATE_NAME(DynamicOverview)
    void onEnter() override;
    void onExit() override;
    void onTimer(int timerId) override;
    void onSceneChange() override;
    void reframe();

protected:
    DynamicOverview(std::string const& name, Context& context) : DynamicFramingState(name, context) {}
};

class DynamicOverviewAwaitingPeople : public DynamicFramingState {
public:
    KV_STATE_NAME(DynamicOverviewAwaitingPeople)
    void onSceneChange() override;

protected:
    DynamicOverviewAwaitingPeople(std::string const& name, Context& context) : DynamicFramingState(name, context) {}
};

class Standby : public FramingControlState {
public:
    KV_STATE_NAME(Standby)
    ::director::State getDirectorState() const override { return ::director::State::Startup; }
    void onEnter() override;

protected:
    Standby(std::string const& name, Context& context) : FramingControlState(name, context) {}
};

class Panorama : public FramingControlState {
public:
    KV_STATE_NAME(Panorama)
    void onEnter() override;
    void onPanoramaFramingsUpdated() override;
    void onPanoramaDeactivated() override;

protected:
    Panorama(std::string const& name, Context& context) : FramingControlState(name, context) {}
};

class PanoramaEnded : public FramingControlState {
public:
    KV_STATE_NAME(PanoramaEnded)
    void onEnter() override;
    void onExit() override;
    void onTimer(int timerId) override;
    void onPanoramaActivated() override;

protected:
    PanoramaEnded(std::string const& name, Context& context) : FramingControlState(name, context) {}
};

#undef KV_STATE_NAME

// Adds one of each state, in the order the director builds them.
void addFramingStates(StateMachine& machine, FramingControlState::Context& context);

} // namespace director::detail
