/*
 * Chooses what the camera shows during a meeting: states in a StateMachine react to speaker,
 * scene, call, panorama and timer events by changing the framing or by entering another state.
 * They share one Context, which gives them the scene, the framer, the system state and the video
 * control. A speaker or scene event usually has the framer grade the current framing: Bad leads to
 * a move at once, Medium only after a timer has run out. A timer started by a state is cleared in
 * that state's onExit, so it can't fire into the next one.
 */
#include "director/FramingStates.h"

#include <algorithm>

#include "director/Framer.h"
#include "director/Logger.h"
#include "director/Metrics.h"
#include "director/Scene.h"
#include "director/StateObserver.h"
#include "director/SystemState.h"
#include "director/TimerConfig.h"
#include "director/VideoControlProxy.h"

namespace director::detail {

namespace {

// Used for the DynamicOverview moves and for same-camera speaker moves in dynamic mode, so a
// change here alters both.
constexpr float dynamicTransitionSeconds = 2.0f;

bool hasQualityPeople(Scene const& scene)
{
    return !scene.getQualityPeople().empty();
}

} // namespace

// States name their successor through NAME(), so a state that others enter has to be registered
// here. The instances are built on the same context and see each other's effects through it.
void addFramingStates(StateMachine& machine, FramingControlState::Context& context)
{
    machine.addState(new Startup(context));
    machine.addState(new NoSpeaker(context));
    machine.addState(new NoPeople(context));
    machine.addState(new SingleSpeaker(context));
    machine.addState(new ConferenceStarting(context));
    machine.addState(new JumpCutTransition(context));
    machine.addState(new Standby(context));
    machine.addState(new ForcedOverview(context));
    machine.addState(new PresetSession(context));
    machine.addState(new DynamicOverview(context));
    machine.addState(new DynamicOverviewAwaitingPeople(context));
    machine.addState(new Panorama(context));
    machine.addState(new PanoramaEnded(context));
}

// --- Startup ---------------------------------------------------------------

void Startup::onEnter()
{
    if (has_panorama_framings()) {
        // A pending reframe is dropped before the panorama framing is set, so that it can't
        // replace the panorama afterwards.
        abort_possible_reframe();
        set_panorama_framing();
    } else {
        forceReframe(ctx.framer.defaultFraming());
    }
}

void Startup::onSceneChange()
{
    enterState(NoSpeaker::NAME());
}

void Startup::onActiveSpeaker()
{
    enterState(SingleSpeaker::NAME());
}

void Startup::onPresetSpeaker()
{
    enterState(PresetSession::NAME());
}

// --- NoSpeaker -------------------------------------------------------------

void NoSpeaker::onExit()
{
    clearTimer(mediumFraming);
    OverviewState::onExit();
}

void NoSpeaker::onTimer(int timerId)
{
    if (timerId == mediumFraming)
        reframeScene();
    else
        OverviewState::onTimer(timerId);
}

// Medium has to last for the whole mediumFraming time before the scene is reframed. A Good or Bad
// grade in between clears the timer, and the next Medium starts the wait afresh.
void NoSpeaker::onSceneChange()
{
    if (!hasQualityPeople(ctx.scene)) {
        enterState(NoPeople::NAME());
        return;
    }
    FramingQuality const q = ctx.framer.evaluateSceneFraming(getFraming());
    if (q == Medium) {
        // Restarting a running timer on each scene change would keep pushing the reframe back.
        if (!isTimerSet(mediumFraming))
            setTimer(mediumFraming);
        return;
    }
    clearTimer(mediumFraming);
    // While people are still walking, a Bad framing is left alone, and a later scene change grades
    // it again.
    if (q == Bad && !ctx.scene.recentWalking())
        reframeScene();
}

void NoSpeaker::onActiveSpeaker()
{
    enterState(SingleSpeaker::NAME());
}

void NoSpeaker::onPresetSpeaker()
{
    enterState(PresetSession::NAME());
}

// --- NoPeople --------------------------------------------------------------

void NoPeople::onEnter()
{
    // The last framing is held for a while in case people come back; only when the timer expires
    // does onTimer widen to the whole scene.
    keepFraming();
    setTimer(noPeopleKeepFramingDuration);
}

void NoPeople::onExit()
{
    clearTimer(noPeopleKeepFramingDuration);
}

void NoPeople::onTimer(int timerId)
{
    if (timerId == noPeopleKeepFramingDuration)
        ClassicFramingState::reframe(ctx.framer.frameScene());
    else
        NoSpeaker::onTimer(timerId);
}

void NoPeople::onSceneChange()
{
    if (!hasQualityPeople(ctx.scene))
        return;
    // Going straight to SingleSpeaker when somebody already talks saves a detour, and possibly a
    // camera move, through NoSpeaker.
    enterState(ctx.scene.isActiveSpeaker() ? SingleSpeaker::NAME() : NoSpeaker::NAME());
}

// --- SingleSpeaker ---------------------------------------------------------

bool SingleSpeaker::speakerWalkedRecently() const
{
    // The list is held in a local so that begin and end come from the same container. With no
    // active speakers the result is false.
    auto const speakers = ctx.scene.getActiveSpeakers();
    return std::any_of(speakers.begin(), speakers.end(), [](Person const& p) { return p.hasWalkedRecently(); });
}

bool SingleSpeaker::speakerActiveNow() const
{
    auto const speakers = ctx.scene.getActiveSpeakers();
    return std::any_of(speakers.begin(), speakers.end(),
                       [](Person const& p) { return p.getVoiceStatus().isActiveNow(); });
}

// Only a Bad framing causes a move here; Medium is kept and left to onActiveSpeaker. The move
// calls reframe and not reframeSpeaker, so a return from JumpCutTransition can't be sent straight
// back there.
void SingleSpeaker::onEnter()
{
    if (speakerWalkedRecently())
        return;
    if (ctx.framer.evaluateSpeakerFraming(getFraming()) == Bad)
        reframe(frameSpeaker());
    else
        keepFraming();
}

void SingleSpeaker::onExit()
{
    clearTimer(mediumFraming);
}

void SingleSpeaker::onTimer(int timerId)
{
    if (timerId == mediumFraming)
        reframeSpeaker();
    else
        ClassicFramingState::onTimer(timerId);
}

// Nothing is graded while a speaker has walked recently, and a running mediumFraming timer is left
// as it is. Otherwise Medium waits for that timer and Bad reframes at once.
void SingleSpeaker::onActiveSpeaker()
{
    if (speakerWalkedRecently())
        return;
    FramingQuality const q = ctx.framer.evaluateSpeakerFraming(getFraming());
    if (q == Medium) {
        if (!isTimerSet(mediumFraming))
            setTimer(mediumFraming);
        return;
    }
    clearTimer(mediumFraming);
    if (q == Bad)
        reframeSpeaker();
}

void SingleSpeaker::onUncertainSpeaker()
{
    keepFraming();
}

void SingleSpeaker::onNoSpeaker()
{
    enterState(NoSpeaker::NAME());
}

void SingleSpeaker::onPresetSpeaker()
{
    enterState(PresetSession::NAME());
}

// The speaker may have fallen silent while the reframe was waiting; the current framing is then
// kept.
void SingleSpeaker::onDelayedReframe()
{
    if (!speakerActiveNow())
        keepFraming();
}

// Tries the least disturbing move first: a direct reframe if it makes no jump cut, then a slow
// move on the same camera, then an overview that still shows the speaker well, and last the
// JumpCutTransition state.
void SingleSpeaker::reframeSpeaker()
{
    Framing candidate = frameSpeaker();
    Framing const current = getFraming();
    if (!isJumpCutTransitionNeeded(current, candidate)) {
        reframe(candidate);
        return;
    }
    // A gradual move replaces the cut, which works only if one camera delivers both framings.
    if (ctx.dynamic && current.getCameraId() == candidate.getCameraId()) {
        candidate.setTransitionTime(dynamicTransitionSeconds);
        reframe(candidate);
        return;
    }
    // If the overview is already Good for the speaker, it can stay as the final framing and no
    // timed transition is needed.
    Framing overview = ctx.framer.frameScene();
    if (ctx.framer.evaluateSpeakerFraming(overview) != Good) {
        enterState(JumpCutTransition::NAME());
        return;
    }
    if (ctx.listener)
        overview.setDecisionData("overview_instead_of_jump_cut", "true");
    reframe(overview);
}

// Tells whether a cut between the two framings would look like a jump of the same picture.
// Widescope on either side rules this out.
bool SingleSpeaker::isJumpCutTransitionNeeded(Framing const& current, Framing const& candidate) const
{
    if (current.getFramingType() == Widescope || candidate.getFramingType() == Widescope)
        return false;
    if (!current.isJumpCut(candidate))
        return false;
    // One person who is visible in just one of the framings makes the pictures differ enough. If
    // current shows A and B but candidate shows only A, B gives false; if both show only A, the
    // result is true.
    for (Person const& p : ctx.scene.getQualityPeople()) {
        BoundingBox const box = p.getBoundingBox();
        if (current.isOutsideFrame(box) != candidate.isOutsideFrame(box))
            return false;
    }
    return true;
}

// --- ConferenceStarting ----------------------------------------------------

void ConferenceStarting::onExit()
{
    clearTimer(establishShot);
    OverviewState::onExit();
}

void ConferenceStarting::onTimer(int timerId)
{
    // The base class handles the timer before a possible switch, since enterState ends this
    // state's turn.
    OverviewState::onTimer(timerId);
    if (timerId == establishShot && shouldSwitchState())
        enterState(next_classic_framing_state());
}

// next_classic_framing_state can name this very state, and entering it again would only restart
// it.
bool ConferenceStarting::shouldSwitchState() const
{
    return next_classic_framing_state() != NAME();
}

void ConferenceStarting::onCallAlerting()
{
    // The opening shot is not timed while a call is ringing; onCallConnected starts the timer.
    clearTimer(establishShot);
}

void ConferenceStarting::onCallConnected()
{
    setTimer(establishShot);
}

void ConferenceStarting::onCallIdle()
{
    // Without a call there is no opening shot to wait for, so the switch doesn't depend on the
    // timer.
    if (shouldSwitchState())
        enterState(next_classic_framing_state());
}

// --- JumpCutTransition -----------------------------------------------------

void JumpCutTransition::onEnter()
{
    // Showing the overview for the length of this timer separates two similar close framings.
    // SingleSpeaker then grades the overview on entry and moves in if it is Bad.
    setTimer(jumpCutTransition);
    reframe(frameScene());
}

void JumpCutTransition::onExit()
{
    clearTimer(jumpCutTransition);
}

void JumpCutTransition::onTimer(int timerId)
{
    ClassicFramingState::onTimer(timerId);
    if (timerId == jumpCutTransition)
        enterState(SingleSpeaker::NAME());
}

void JumpCutTransition::onNoSpeaker()
{
    enterState(NoSpeaker::NAME());
}

// --- ForcedOverview --------------------------------------------------------

bool ForcedOverview::isMuted() const
{
    return ctx.systemState.isMuted();
}

bool ForcedOverview::isCloseupEnabled() const
{
    return ctx.systemState.isCloseupEnabled();
}

bool ForcedOverview::shouldSwitchState() const
{
    return next_classic_framing_state() != NAME();
}

void ForcedOverview::switchState()
{
    enterState(next_classic_framing_state());
}

// Unmuting alone need not end the overview: next_classic_framing_state decides, and as long as it
// names this state nothing happens. The same holds for onCloseupEnabled.
void ForcedOverview::onUnmute()
{
    if (shouldSwitchState())
        switchState();
}

void ForcedOverview::onCloseupEnabled()
{
    if (shouldSwitchState())
        switchState();
}

// --- PresetSession ---------------------------------------------------------

void PresetSession::onEnter()
{
    reframe(framePreset());
}

void PresetSession::onPresetSpeaker()
{
    // The preset was framed on entry, so later events from its speaker move the camera only when
    // the framing has become Bad; Medium is kept without a timer.
    if (ctx.framer.evaluateSpeakerFraming(getFraming()) == Bad)
        reframe(framePreset());
}

void PresetSession::onActiveSpeaker()
{
    enterState(SingleSpeaker::NAME());
}

void PresetSession::onNoSpeaker()
{
    // A whiteboard stays in view while nobody speaks.
    if (getFraming().getFramingType() == CloseupPreset)
        enterState(NoSpeaker::NAME());
}

// --- DynamicOverview -------------------------------------------------------

void DynamicOverview::onEnter()
{
    notifyDirectorStateObserver();
    // DynamicOverviewAwaitingPeople tests the same condition before it returns here, so an
    // unchanged scene can't bounce between the two states.
    if (ctx.scene.isGoodData() && hasQualityPeople(ctx.scene)) {
        Framing f = ctx.framer.frameScene();
        f.setTransitionTime(dynamicTransitionSeconds);
        ctx.videoControl.setFraming(f);
        return;
    }
    // Without usable people data the stored position is shown, or the framer's scene framing if
    // none is valid, and the wait for people begins.
    Framing f = ctx.videoControl.getStoredPosition();
    if (!f.isValid())
        f = ctx.framer.frameScene();
    f.setTransitionTime(dynamicTransitionSeconds);
    ctx.videoControl.setFraming(f);
    enterState(DynamicOverviewAwaitingPeople::NAME());
}

void DynamicOverview::onExit()
{
    clearTimer(mediumFramingDynamic);
}

void DynamicOverview::onTimer(int timerId)
{
    if (timerId == mediumFramingDynamic)
        reframe();
}

void DynamicOverview::onSceneChange()
{
    if (!hasQualityPeople(ctx.scene)) {
        enterState(DynamicOverviewAwaitingPeople::NAME());
        return;
    }
    FramingQuality const q = ctx.framer.evaluateSceneFraming(ctx.videoControl.getFraming());
    if (q == Medium) {
        if (!isTimerSet(mediumFramingDynamic))
            setTimer(mediumFramingDynamic);
        return;
    }
    clearTimer(mediumFramingDynamic);
    if (q == Bad)
        reframe();
}

// Moves only if that gains something. A Good new framing is taken, and a Medium one replaces a Bad
// one; Medium against Medium, or a Bad new framing, leaves the camera still.
void DynamicOverview::reframe()
{
    Framing f = ctx.framer.frameScene();
    FramingQuality const a = ctx.framer.evaluateSceneFraming(f);
    FramingQuality const b = ctx.framer.evaluateSceneFraming(ctx.videoControl.getFraming());
    if (a == Bad || (a == Medium && b == Medium)) {
        ctx.logger.debug("Unable to find a good framing for all participants, keeping current");
        return;
    }
    f.setTransitionTime(dynamicTransitionSeconds);
    ctx.videoControl.setFraming(f);
    logCrop(f, "Reframe");
}

void DynamicOverviewAwaitingPeople::onSceneChange()
{
    if (ctx.scene.isGoodData() && hasQualityPeople(ctx.scene))
        enterState(DynamicOverview::NAME());
}

// --- Standby and panorama --------------------------------------------------

void Standby::onEnter()
{
    notifyDirectorStateObserver();
    if (has_panorama_framings()) {
        abort_possible_reframe();
        set_panorama_framing();
    } else {
        ctx.videoControl.setFraming(ctx.framer.standbyFraming());
    }
}

void Panorama::onEnter()
{
    abort_possible_reframe();
    set_panorama_framing();
}

void Panorama::onPanoramaFramingsUpdated()
{
    set_panorama_framing();
}

void Panorama::onPanoramaDeactivated()
{
    enterState(PanoramaEnded::NAME());
}

// Holds a scene framing until panoramaLock expires, and only then picks a classic state. If the
// panorama is activated again meanwhile, control goes straight back to Panorama.
void PanoramaEnded::onEnter()
{
    setTimer(panoramaLock);
    ctx.videoControl.setFraming(ctx.framer.frameScene());
    ++ctx.metrics.reframeCount;
}

void PanoramaEnded::onExit()
{
    clearTimer(panoramaLock);
}

void PanoramaEnded::onTimer(int timerId)
{
    if (timerId == panoramaLock)
        enterState(next_classic_framing_state());
}

void PanoramaEnded::onPanoramaActivated()
{
    enterState(Panorama::NAME());
}

} // namespace director::detail
