/*
 * Runs automatic framing as a state machine: an incoming event is logged and handed to the current
 * state, which may enter another state or change the picture. The states share one context with
 * the queued framing, the frame lock and the timers' machine. A new framing normally passes the
 * lock, which holds back further changes until its timer fires and then shows the latest one
 * queued. Overview states wait before that, until successive proposals agree or a deadline passes.
 */
#include "director/FramingControl.h"

#include <fmt/format.h>

#include "director/BoundingBox.h"
#include "director/Crop.h"
#include "director/CropConstraints.h"
#include "director/Framer.h"
#include "director/FramingDecisionListener.h"
#include "director/Logger.h"
#include "director/Metrics.h"
#include "director/Scene.h"
#include "director/StateObserver.h"
#include "director/SystemState.h"
#include "director/TimerConfig.h"
#include "director/VideoControlProxy.h"

namespace director::detail {

namespace {

// Given to small moves on the same camera when the dynamic setting is on.
constexpr float dynamicTransitionSeconds = 2.0f;

} // namespace

// --- the machine -----------------------------------------------------------

FramingControlState* FramingControl::state() const
{
    // Only framing states are ever added to this machine.
    return static_cast<FramingControlState*>(currentState());
}

// Without a current state the event is dropped before it is logged. Otherwise logEvent and
// eventComplete bracket the handler, so a handler must return normally for the event to be closed.
void FramingControl::raise(char const* name, void (FramingControlState::*handler)())
{
    FramingControlState* current = state();
    if (!current)
        return;
    logEvent(name);
    (current->*handler)();
    eventComplete();
}

// The name serves three times, as the public method, the logged text and the handler called on the
// state, so a new event needs a handler of the same name in FramingControlState.
#define KV_FRAMING_EVENT(name)                                                                                         \
    void FramingControl::name()                                                                                        \
    {                                                                                                                  \
        raise(#name, &FramingControlState::name);                                                                      \
    }

KV_FRAMING_EVENT(onActiveSpeaker)
KV_FRAMING_EVENT(onUncertainSpeaker)
KV_FRAMING_EVENT(onPresetSpeaker)
KV_FRAMING_EVENT(onNoSpeaker)
KV_FRAMING_EVENT(onSceneChange)
KV_FRAMING_EVENT(onMute)
KV_FRAMING_EVENT(onUnmute)
KV_FRAMING_EVENT(onCallIdle)
KV_FRAMING_EVENT(onCallAlerting)
KV_FRAMING_EVENT(onCallConnected)
KV_FRAMING_EVENT(onCloseupEnabled)
KV_FRAMING_EVENT(onCloseupDisabled)
KV_FRAMING_EVENT(onPanoramaActivated)
KV_FRAMING_EVENT(onPanoramaDeactivated)
KV_FRAMING_EVENT(onPanoramaFramingsUpdated)
KV_FRAMING_EVENT(onViewLimitsUpdated)

#undef KV_FRAMING_EVENT

// --- what every state shares ---------------------------------------------

FramingControlState::Context* FramingControlState::createContext(StateMachine& machine, Scene const& scene,
                                                                 SystemState const& systemState, Framer const& framer,
                                                                 VideoControlProxy& videoControl, Logger& logger,
                                                                 Metrics& metrics, StateObserver& observer)
{
    // The values are matched by position and must follow the order of the Context members. Both
    // flags start false, both framings undefined and the listener null, so the first reframe finds
    // no lock. Release the result with destroyContext.
    return new Context{machine,
                       scene,
                       systemState,
                       framer,
                       videoControl,
                       logger,
                       metrics,
                       false,
                       Framing::UNDEFINED(),
                       Framing::UNDEFINED(),
                       false,
                       observer,
                       nullptr};
}

// Returns false for an unknown key and leaves the context unchanged. For "dynamic" only exactly 1
// switches it on; 0.5 or 2 switch it off.
bool FramingControlState::configureContext(Context* context, std::string const& key, float value)
{
    if (key != "dynamic")
        return false;
    context->dynamic = value == 1.0f;
    return true;
}

// Null is allowed and turns the reports off, since reframe checks the pointer before using it.
void FramingControlState::setListener(Context* context, FramingDecisionListener* listener)
{
    context->listener = listener;
}

// Counterpart of createContext. The states work on this one object, so none of them may run
// afterwards.
void FramingControlState::destroyContext(Context* context)
{
    delete context;
}

// The id is both the key for the configured duration and the handle by which the machine later
// reports, clears or queries the timer.
void FramingControlState::setTimer(int timerId)
{
    ctx.stateMachine.setTimer(timerConfig.get(static_cast<director::timerId>(timerId)), timerId);
}

void FramingControlState::clearTimer(int timerId)
{
    ctx.stateMachine.clearTimer(timerId);
}

bool FramingControlState::isTimerSet(int timerId) const
{
    return ctx.stateMachine.isTimerSet(timerId);
}

void FramingControlState::enterState(std::string const& name, std::string const& reason)
{
    ctx.stateMachine.enterState(name, reason);
}

void FramingControlState::notifyDirectorStateObserver()
{
    ctx.stateObserver.switched_state(getDirectorState());
}

// The zoom is logged relative to a full width of 2, so a crop 0.5 wide shows z=4.00.
void FramingControlState::logCrop(Framing const& framing, char const* label) const
{
    Crop const crop = framing.toCrop();
    float const width = crop.width();
    ctx.stateMachine.logAction(
        "%s : %s : %c : (% .4f,% .4f) - (% .4f,% .4f) w=%.2f z=%.2f r=%.2f", label,
        framing.getFramingTypeAsString().c_str(), framing.getCameraId(), static_cast<double>(crop.left()),
        static_cast<double>(crop.top()), static_cast<double>(crop.right()), static_cast<double>(crop.bottom()),
        static_cast<double>(width), static_cast<double>(2.0f / width), static_cast<double>(framing.getRollAngle()));
}

bool FramingControlState::has_panorama_framings() const
{
    return !ctx.systemState.get_panorama_framings().empty();
}

// Sets both halves or neither: if one is invalid, the current picture stays. The framings go
// straight to the video control, past the frame lock.
void FramingControlState::set_panorama_framing()
{
    Framing const left = ctx.systemState.get_panorama_framing(SystemState::Left);
    Framing const right = ctx.systemState.get_panorama_framing(SystemState::Right);
    bool const leftValid = left.isValid();
    bool const rightValid = right.isValid();
    if (!leftValid || !rightValid) {
        // The flags are named variables because make_format_args keeps references to its
        // arguments.
        ctx.logger.print_info("Panorama framing invalid (left: {}, right: {})",
                              fmt::format_args(fmt::make_format_args(leftValid, rightValid)));
        return;
    }
    ctx.videoControl.setFraming(left);
    ctx.videoControl.setSecondaryFraming(right);
}

// Timer, queue and lock are reset together. A lock left set without its timer would keep queueing
// new framings, as nothing would come to release it.
void FramingControlState::abort_possible_reframe()
{
    clearTimer(newFrameLock);
    ctx.queuedFraming = Framing::UNDEFINED();
    ctx.reframeLocked = false;
}

// An alerting call wins over the other conditions. After that, mute or disabled close-ups force
// the overview, and only then does an active speaker decide: unmuted with close-ups on and nobody
// speaking gives "NoSpeaker".
std::string FramingControlState::next_classic_framing_state() const
{
    if (ctx.systemState.getCallState() == CallState::Alerting)
        return "ConferenceStarting";
    if (!ctx.systemState.isMuted() && ctx.systemState.isCloseupEnabled())
        return ctx.scene.isActiveSpeaker() ? "SingleSpeaker" : "NoSpeaker";
    return "ForcedOverview";
}

// --- the frame lock ------------------------------------------------------

void ClassicFramingState::reframe(Framing const& framing)
{
    // The wanted picture is already live, so a different one still waiting in the queue is
    // outdated and must not appear later.
    if (framing == ctx.videoControl.getFraming()) {
        notifyDirectorStateObserver();
        ctx.queuedFraming = Framing::UNDEFINED();
        return;
    }
    // The queue holds one framing. If B is shown and C and then D arrive during the lock, D
    // replaces C and is the one left when the timer fires. The observer is not told of a framing
    // that is merely queued.
    if (ctx.reframeLocked) {
        if (framing == ctx.queuedFraming)
            return;
        ctx.queuedFraming = framing;
        if (ctx.listener)
            ctx.queuedFraming.setDecisionData("delayed", "true");
        logCrop(framing, "Queued");
        return;
    }
    notifyDirectorStateObserver();
    ctx.videoControl.setFraming(framing);
    ++ctx.metrics.reframeCount;
    logCrop(framing, "Reframe");
    if (ctx.listener)
        ctx.listener->onFramingDecision(framing);
    // The timer and the flag belong together: the timer's expiry is what clears the flag in
    // onTimer.
    setTimer(newFrameLock);
    ctx.reframeLocked = true;
}

// Skips the lock but starts it afresh, so ordinary reframes after it have to wait again. What was
// queued is older than this framing and is dropped.
void ClassicFramingState::forceReframe(Framing const& framing)
{
    notifyDirectorStateObserver();
    ctx.queuedFraming = Framing::UNDEFINED();
    ctx.videoControl.setFraming(framing);
    ++ctx.metrics.reframeCount;
    logCrop(framing, "Forced reframe");
    setTimer(newFrameLock);
    ctx.reframeLocked = true;
}

// Settles on the live picture: a waiting reframe is cancelled, while a running lock is left to
// expire.
void ClassicFramingState::keepFraming()
{
    notifyDirectorStateObserver();
    if (ctx.queuedFraming.isValid())
        ctx.stateMachine.logAction("Cancel queued reframe");
    ctx.queuedFraming = Framing::UNDEFINED();
}

void ClassicFramingState::onTimer(int timerId)
{
    if (timerId != newFrameLock)
        return;
    // The lock must be released before reframe is called below, or the queued framing would just
    // be queued again.
    ctx.reframeLocked = false;
    if (!ctx.queuedFraming.isValid())
        return;
    // Lets the state replace or cancel the queued framing before it is shown, which is why its
    // validity is tested a second time.
    onDelayedReframe();
    if (ctx.queuedFraming.isValid()) {
        // Copied: reframe may replace the queued framing while it reads it.
        Framing const queued = ctx.queuedFraming;
        reframe(queued);
        // A reframe that goes through doesn't empty the queue itself; left in place, this framing
        // would come up again when the next lock expires.
        ctx.queuedFraming = Framing::UNDEFINED();
    }
}

Framing ClassicFramingState::frameScene() const
{
    Framing framing = ctx.framer.frameScene();
    if (ctx.dynamic && isDynamicTransitionNeeded(framing))
        framing.setTransitionTime(dynamicTransitionSeconds);
    return framing;
}

// True for a small change on the same camera. A move to another camera or a clearly different crop
// keeps the transition time chosen by the framer.
bool ClassicFramingState::isDynamicTransitionNeeded(Framing const& framing) const
{
    Framing const current = getFraming();
    return current.getCameraId() == framing.getCameraId() && current.isSimilar(framing, 0.2f, 0.2f, 0.2f);
}

Framing ClassicFramingState::getFraming() const
{
    return ctx.videoControl.getFraming();
}

Crop ClassicFramingState::getCrop() const
{
    return getFraming().toCrop();
}

CropConstraints ClassicFramingState::getCropConstraints() const
{
    // The detail:: prefix is needed because this method hides the free function of the same name.
    return detail::getCropConstraints(ctx.scene.getQualityPeople(), getFraming().getCameraTraits(), 1.0f);
}

BoundingBox ClassicFramingState::getBoundingBox() const
{
    return ctx.scene.getBoundingBox();
}

bool ClassicFramingState::isActiveSpeaker() const
{
    return ctx.scene.isActiveSpeaker();
}

bool ClassicFramingState::goodSceneData() const
{
    return ctx.scene.isGoodData();
}

CallState ClassicFramingState::getCallState() const
{
    return ctx.systemState.getCallState();
}

Framing ClassicFramingState::frameSpeaker() const
{
    return ctx.framer.frameSpeaker();
}

Framing ClassicFramingState::framePreset() const
{
    return ctx.framer.framePreset();
}

void ClassicFramingState::onMute()
{
    enterState("ForcedOverview");
}

void ClassicFramingState::onCloseupDisabled()
{
    enterState("ForcedOverview");
}

void ClassicFramingState::onCallAlerting()
{
    enterState("ConferenceStarting");
}

// Enters the same state as an alerting call, but also starts the establishShot timer.
void ClassicFramingState::onCallConnected()
{
    enterState("ConferenceStarting");
    setTimer(establishShot);
}

void ClassicFramingState::onPanoramaActivated()
{
    enterState("Panorama");
}

// --- stable overviews ----------------------------------------------------

bool OverviewState::needReframe() const
{
    // Medium is tolerated, so an overview that is merely not ideal doesn't start a reframe.
    return ctx.framer.evaluateSceneFraming(getFraming()) == Bad;
}

// Shows nothing yet: it stores a first proposal and starts the sampling interval and the overall
// deadline. onTimer decides from there.
void OverviewState::reframeScene()
{
    // A wait is already running. Restarting it on each scene change would push the deadline back
    // for as long as the scene keeps changing.
    if (isTimerSet(stableOverviewTimeout))
        return;
    ctx.overviewCandidate = frameScene();
    setTimer(stableOverviewTimeout);
    setTimer(stableOverviewInterval);
}

// Two successive proposals agree when they use the same camera, the earlier one still suits the
// scene as it is now, and their crops nearly match. Otherwise the first failed test is logged.
bool OverviewState::isStable(Framing const& candidate, Framing const& previous) const
{
    char const* refusal = nullptr;
    if (candidate.getCameraId() != previous.getCameraId())
        refusal = "Unstable overview: Different lens";
    else if (ctx.framer.evaluateSceneFraming(previous) != Good)
        refusal = "Unstable overview: Previous framing not good";
    else if (candidate.isNearEqual(previous))
        return true;
    else
        refusal = "Unstable overview: Previous framing different";
    ctx.logger.internal(refusal);
    return false;
}

bool OverviewState::currentlyFullWide() const
{
    Framing const current = getFraming();
    return current == Framing::fullOverview(current.getCameraTraits());
}

void OverviewState::onEnter()
{
    if (needReframe())
        reframeScene();
    else
        keepFraming();
}

// Stops the wait so that its timers don't fire in the next state. The frame lock and its timer
// stay, because they live in the shared context and also bind the next state.
void OverviewState::onExit()
{
    clearTimer(stableOverviewInterval);
    clearTimer(stableOverviewTimeout);
}

// While waiting, each interval compares a fresh proposal with the last. If A is followed by a
// different B, B is stored and the interval restarts; if the next one is close to B, it is shown
// and the deadline cancelled.
void OverviewState::onTimer(int timerId)
{
    if (timerId == stableOverviewInterval) {
        Framing const candidate = frameScene();
        // The scene may have settled back by itself. Only Good ends the wait here, so a framing
        // that improved from Bad to Medium is still sampled.
        if (ctx.framer.evaluateSceneFraming(getFraming()) == Good) {
            clearTimer(stableOverviewTimeout);
        } else if (isStable(candidate, ctx.overviewCandidate)) {
            reframe(candidate);
            clearTimer(stableOverviewTimeout);
        } else {
            ctx.overviewCandidate = candidate;
            setTimer(stableOverviewInterval);
        }
    } else if (timerId == stableOverviewTimeout) {
        // The deadline decides on its own: sampling stops, and the newest proposal is taken
        // without a stability test if the live framing is still Bad.
        clearTimer(stableOverviewInterval);
        if (needReframe())
            reframe(frameScene());
    } else {
        // The frame lock's timer arrives here too; without this call the lock would not be
        // released in an overview state.
        ClassicFramingState::onTimer(timerId);
    }
}

// Soon after someone has walked no wait is started, since the proposals would still be moving; a
// later scene change tries again.
void OverviewState::onSceneChange()
{
    if (needReframe() && !ctx.scene.recentWalking())
        reframeScene();
}

void OverviewState::onViewLimitsUpdated()
{
    // Asks the framer directly and bypasses the lock, so the new limits show at once and without
    // the dynamic transition.
    forceReframe(ctx.framer.frameScene());
}

} // namespace director::detail
