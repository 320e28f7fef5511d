/*
 * Decides which of two cameras is shown and how it is framed, from the tracked speaker. A 10 Hz
 * tick updates the tracker, timers and statistics, and then, unless a codec switch or camera
 * movement is pending, lets the current state react. The inactive camera is prepared out of view,
 * and the switch follows when its framing is ready and the audio has been stable long enough. A
 * shortcut carries a decision between ticks, with the Startup state meaning none is made.
 * Everything is driven by jobs on the scheduler, which the destructor cancels.
 */
#include "director/VessaDirector.h"

#include <exception>
#include <ostream>

#include <fmt/chrono.h>

#include "director/DirectorLog.h"
#include "director/Trigonometry.h"

namespace director::detail {

using namespace std::chrono_literals;

namespace {

constexpr auto tickPeriod = 100ms;
constexpr auto codecWait = 3000ms;
constexpr auto codecSettle = 400ms;
constexpr auto callStartHold = 3000ms;
constexpr auto offsetPeriod = 15s;
constexpr auto audioSummaryPeriod = 15s;
constexpr auto osdCleanPeriod = 60s;
constexpr auto osdDistancePeriod = 500ms;
constexpr auto faceMarkAge = 750ms;
constexpr float startDigitalZoomL = 2.0f;

} // namespace

char const* stateName(State state)
{
    switch (state) {
    case State::Startup: return "Startup";
    case State::Widescope: return "Widescope";
    case State::LocalOverview: return "Local Overview";
    case State::Closeup: return "Closeup";
    case State::StickyPreset: return "Sticky Preset";
    }
    return "Unknown";
}

// Any id other than 'R' selects the left camera.
void selectCamera(VideoSwitch& videoSwitch, char cameraId)
{
    if (cameraId == 'R')
        videoSwitch.selectRightCamera();
    else
        videoSwitch.selectLeftCamera();
}

void FaceMarks::draw(ObjectDetectionGlobal const& face, bool match)
{
    ObjectDetection const& detection = face.getDetection();
    bool const sameCamera = face.getCameraId() == lastCamera;
    bool const otherFace = static_cast<int>(detection.getSecondValue()) != lastId;
    // Marks from one camera stay with one face for a second. If face 3 is drawn at 0 ms, face 4 is
    // skipped at 400 ms while face 3 is drawn again and renews the time. A face from the other
    // camera is let through at once.
    if (sameCamera && otherFace && scheduler.now() - lastTime <= 999'999'999ns)
        return;
    // A detection turned away here does not renew the time, so it cannot hold the marks on its
    // face.
    if (detection.getScore() >= 2)
        return;
    cameraL.printSquare(face, 5, match);
    cameraR.printSquare(face, 5, match);
    lastTime = scheduler.now();
    lastId = static_cast<int>(detection.getSecondValue());
    lastCamera = face.getCameraId();
}

bool faceMatchesSpeaker(Logger& logger, VessaTracker const& tracker, Camera const& left, Camera const& right,
                        StandardCoordinate const& position, ObjectDetectionGlobal const& face)
{
    if (!position.valid())
        return false;
    // The position has to be projected with the camera that saw the face, since pixel coordinates
    // of the two cameras are not comparable.
    Camera const& camera = face.getCameraId() == 'L' ? left : right;
    PixelPosition pixel;
    camera.calculateExpectedFacePositionInImage(position, pixel);
    logInternal(logger, "ExpectedFacePosition(x={}, y={})", pixel.x, pixel.y);
    if (!isCoordinateInsideImage(pixel, camera.traits()))
        return false;
    ObjectDetection const* found = tracker.getFaceDetectionAtPosition(camera.id(), pixel, position.distance());
    // Position and score are compared rather than addresses, because the tracker's detection and
    // the one inside the face are separate objects.
    return found != nullptr && found->getPosition() == face.getDetection().getPosition() &&
           found->getScore() == face.getDetection().getScore();
}

// The right camera is set as active so that the switch to the left one in start() is a real change
// and selects the video source. The cameras receive this object while it is still being built.
VessaDirector::VessaDirector(Config const& config, Logger& logger, Scheduler& scheduler, VideoSwitch& videoSwitch,
                             StateObserver& observer, CameraConnector& connectorR, CameraConnector& connectorL,
                             CameraOffset const& offsetR, CameraOffset const& offsetL, bool osdDebug,
                             SwitchingMode mode)
    : logger(logger), scheduler(scheduler), videoSwitch(videoSwitch), tracker(logger, scheduler, config, osdDebug),
      framer(tracker, config, logger), parameters(mode), maxDigitalZoom(parameters.maxDigitalZoom), osdDebug(osdDebug),
      cameraR('R', logger, connectorR, offsetR, config.getCameraById('R'), *this),
      cameraL('L', logger, connectorL, offsetL, config.getCameraById('L'), *this), activeCamera(&cameraR),
      inactiveCamera(&cameraL), codecSwitchTimer(scheduler), validFaceTimer(scheduler), speakerInFocusWatch(scheduler),
      switchDelayTimer(scheduler), stableAudioTimer(scheduler), huntWatch(scheduler), rapidSwitchingTimer(scheduler),
      speakerOutsideWatch(scheduler), localOverview(Framing::UNDEFINED()), switchCounter(logger, mode),
      callStartTimer(scheduler), lastWidescope(Framing::fullOverview(config.getCameraById('R'))), observer(observer),
      faceMarks(scheduler, cameraL, cameraR), performance(logger), jobs(scheduler)
{
    tracker.registerCamera(&cameraR);
    tracker.registerCamera(&cameraL);
}

VessaDirector::~VessaDirector()
{
    // Queued jobs capture this object, so none may run once its members start to go.
    jobs.cancelAll();
}

void VessaDirector::start()
{
    // Starting twice would run two tick chains.
    if (started)
        return;
    // This leaves the Startup state, in which react() does nothing.
    updateState(State::Widescope);
    started = true;
    // The first switch decided by a tick therefore has to wait too: 2000 in the Fast mode, 3000
    // otherwise.
    switchDelayTimer.start(parameters.minTimeBetweenSwitches);
    if (!cameraL.isMoving())
        cameraL.moveTo(Framing::fullOverview(cameraL.traits()), startDigitalZoomL);
    if (!cameraR.isMoving())
        cameraR.moveTo(Framing::fullOverview(cameraR.traits()), maxDigitalZoom);
    // This also starts the codec timer, so the first ticks wait for the codec before they react.
    switchToCamera(cameraL);
    jobs.schedule([this] { on_10Hz_tick(); }, 0ns);
    jobs.schedule([this] { on_2Hz_tick(); }, 0ns);
    jobs.schedule([this] { updateCameraOffsets(); }, 0ns);
    jobs.schedule([this] { printAudioSummary(); }, audioSummaryPeriod);
    tracker.start();
    if (osdDebug)
        cleanUpOsd();
}

void VessaDirector::on_incoming_audio_tracking_data(AudioPositionEstimate* estimate, bool fdVad, bool tdVad, bool se,
                                                    bool feVad, bool camMoving, bool ud)
{
    tracker.onAudioSample(estimate, AudioSampleFlags{fdVad, tdVad, se, feVad, camMoving, ud, muted});
}

void VessaDirector::onFaceDetect(std::vector<ObjectDetectionGlobal> const& faces)
{
    tracker.onFaceDetect(faces);
    // The tracker needs the faces in any case; the rest is just drawing.
    if (!osdDebug)
        return;
    // A speaker up to 750 ms old still counts, so marks do not flicker between words.
    StandardCoordinate const position = tracker.getLastSpeaker(faceMarkAge).getPosition();
    for (ObjectDetectionGlobal const& face : faces)
        faceMarks.draw(face, faceMatchesCurrentSpeaker(position, face));
}

void VessaDirector::onMotionReport(BitGrid const& grid, Framing const& framing)
{
    tracker.onMotionReport(grid, framing);
}

void VessaDirector::onGainReport(char cameraId, bool invalid)
{
    tracker.onGainReport(cameraId, invalid);
}

float VessaDirector::maximumAllowedDigitalZoomOnActiveCamera(float zoom)
{
    maxDigitalZoom = zoom;
    return zoom;
}

void VessaDirector::on_incoming_mute_status(bool m)
{
    muted = m;
    logInfo(logger, "Microphone mute status = {}", m);
}

void VessaDirector::on_incoming_call_state(CallState c)
{
    // A repeated Connected must not start the hold time again, so the timers and flags follow
    // changes only.
    if (c != callState) {
        char const* message = nullptr;
        switch (c) {
        case CallState::Alerting:
            waitingForConnection = true;
            // The flag stays set through the connection and the hold time after it, until
            // updateCallIsStarting() or Idle clears it.
            callIsStarting = true;
            message = "Call initiated, waiting for connection.";
            break;
        case CallState::Connected:
            waitingForConnection = false;
            callStartTimer.start(callStartHold);
            message = "Call successfully connected.";
            break;
        case CallState::Idle:
            waitingForConnection = false;
            callIsStarting = false;
            message = "Call disconnected, stopped waiting for connection.";
            break;
        }
        // A value without a case above leaves the message null and is logged below as a number.
        if (message != nullptr)
            logInfo(logger, "{}", message);
    }
    callState = c;
    logInfo(logger, "Call state = {}", static_cast<int>(c));
}

void VessaDirector::get_camera_offsets(CameraOffset& first, CameraOffset& second) const
{
    // The order is left, then right, unlike the constructor, which takes the right camera's
    // offsets first.
    first = cameraL.autoCalibrator().getOffsets();
    second = cameraR.autoCalibrator().getOffsets();
}

void VessaDirector::storeWhiteboardPreset(Framing const& framing)
{
    if (framing.getCameraId() == 'L')
        cameraL.setWhiteBoardPreset(framing);
    else
        cameraR.setWhiteBoardPreset(framing);
}

std::chrono::milliseconds VessaDirector::get_stable_audio_timer() const
{
    return parameters.audioForSwitching;
}

void VessaDirector::print_statistics(std::ostream& out) const
{
    statistics.printStatistics(out);
}

void VessaDirector::prepare_to_stop()
{
    cameraL.moveToFinal(Framing::fullOverview(cameraL.traits()));
    cameraR.moveToFinal(Framing::fullOverview(cameraR.traits()));
}

void VessaDirector::set_closeup_enabled(bool e)
{
    closeupEnabled = e;
    logInfo(logger, "Closeup Enabled state = {}", e);
}

void VessaDirector::onCameraMove(char cameraId)
{
    tracker.onCameraMove(cameraId);
}

void VessaDirector::updateCameraMovingStatus(char cameraId, bool moving)
{
    if (moving) {
        logInternal(logger, "Camera {} is moving", cameraId);
        return;
    }
    logInternal(logger, "Camera {} has stopped moving", cameraId);
    // Waiting time gathered while the picture was still moving is dropped, so a wait for a face
    // starts anew on the settled image.
    validFaceTimer.stop();
}

void VessaDirector::on_10Hz_tick()
{
    performance.start();
    // Before the work, so that the ticks stay a period apart however long
    // the work takes.
    jobs.schedule([this] { on_10Hz_tick(); }, tickPeriod);
    // One failed decision must not end the director: the error goes out of
    // the event loop otherwise.
    try {
        oneIteration();
    } catch (std::exception const& e) {
        logError(logger, "Director tick failed: {}", e.what());
    }
    // Failed iterations are measured as well, since the exception ends above.
    performance.update();
}

void VessaDirector::on_2Hz_tick()
{
    // Returning before the job is scheduled again ends the chain, so without the debug display the
    // first run is also the last.
    if (!osdDebug)
        return;
    jobs.schedule([this] { on_2Hz_tick(); }, osdDistancePeriod);
    Participant const speaker = tracker.getCurrentSpeaker();
    if (!speaker.isValid())
        return;
    float const distance = speaker.getPosition().distance();
    active().printDistanceAndActiveCamera(distance, true);
    inactive().printDistanceAndActiveCamera(distance, true);
}

void VessaDirector::updateCameraOffsets()
{
    // The offsets are refreshed at start and then every 15 seconds.
    cameraL.updateOffset();
    cameraR.updateOffset();
    jobs.schedule([this] { updateCameraOffsets(); }, offsetPeriod);
}

void VessaDirector::printAudioSummary()
{
    std::string const text = tracker.dumpAudioSummary();
    if (osdDebug) {
        cameraL.printVadReport(text.c_str());
        cameraR.printVadReport(text.c_str());
    }
    // The chain goes on without the debug display, as the summary is still fetched from the
    // tracker each time.
    jobs.schedule([this] { printAudioSummary(); }, audioSummaryPeriod);
}

void VessaDirector::cleanUpOsd()
{
    cameraL.clearOsd();
    cameraR.clearOsd();
    active().printDistanceAndActiveCamera(0.0f, true);
    inactive().printDistanceAndActiveCamera(0.0f, true);
    jobs.schedule([this] { cleanUpOsd(); }, osdCleanPeriod);
}

void VessaDirector::oneIteration()
{
    tracker.tick();
    // The statuses are set further down, so this logs what the previous tick decided.
    logDebugIfStatusChanged();
    updateCallIsStarting();
    Participant const speaker = tracker.getCurrentSpeaker();
    logSpeakerInfo(speaker);
    cameraL.autoCalibrator().setSpeaker(speaker);
    cameraR.autoCalibrator().setSpeaker(speaker);
    updateAudioErrorAndLastFocusTime(speaker);
    // This comes before the test of the timer below, so a wait that timed out lets the director
    // react in the same tick.
    updateCodecSwitchWaitingStatus();
    resetCloseupDataIfNeccessary(speaker);
    updateStatistics(speaker);
    // The active camera was already changed when the switch was asked for, but the codec may still
    // show the old one. Reacting now would judge the wrong picture. At 100 ms a tick, the 3000 ms
    // limit is about 30 ticks.
    if (codecSwitchTimer.started()) {
        statusLogger.update(Status::WaitingForCodecSwitch, active().id());
        return;
    }
    if (isAnyCameraMoving()) {
        // When both cameras move, the right one is reported.
        statusLogger.update(Status::WaitingForCameraDestination, cameraR.isMoving() ? 'R' : 'L');
        return;
    }
    react(speaker);
}

void VessaDirector::logDebugIfStatusChanged()
{
    if (statusLogger.statusChanged())
        logDebug(logger, "{}", statusLogger.currentMessage());
}

void VessaDirector::updateCallIsStarting()
{
    // A timer that was not started is not expired, so the flag survives while the call is
    // alerting. After Connected it is cleared once 3000 ms have passed.
    if (callStartTimer.expired() && !waitingForConnection)
        callIsStarting = false;
}

void VessaDirector::logSpeakerInfo(Participant const& speaker)
{
    StandardCoordinate const p = speaker.getPosition();
    logInternal(logger, "put_audio: az: {:.2f}, el: {:.2f}, di: {:.2f}, q: {:.2f}, active = {}", p.azimuth(),
                p.elevation(), p.distance(), speaker.getAudioQuality(), speaker.getAudioDuration().count());
}

void VessaDirector::updateStatistics(Participant const& speaker)
{
    // The counts are ticks, about ten to a second, and include ticks spent waiting for a codec or
    // a moving camera, because this runs before those returns.
    statistics.total += 1;
    switch (state) {
    case State::Widescope: statistics.widescope += 1; break;
    case State::LocalOverview: statistics.localOverview += 1; break;
    case State::Closeup: statistics.closeUp += 1; break;
    case State::StickyPreset: statistics.stickyPreset += 1; break;
    case State::Startup: break;
    }
    // A silent speaker is not counted as off screen. This count and the moving one overlap the
    // state counts, so they do not add up to the total.
    if (speaker.getAudioDuration().count() > 0 &&
        audioSampleOutsideImage(active().actualFraming(), speaker.getPosition(), 0.8f, 0.8f))
        statistics.speakerOffScreen += 1;
    if (isAnyCameraMoving())
        statistics.moving += 1;
}

void VessaDirector::react(Participant const& speaker)
{
    logInternal(logger, "CurrentState(name='{}', active_camera='{}')", stateName(state), activeColour());
    updateAudioClusterTime(speaker);
    switch (state) {
    case State::Widescope: reactWidescope(speaker); break;
    case State::LocalOverview:
    case State::Closeup: reactCloseupAndLocalOverview(speaker); break;
    case State::StickyPreset: reactStickyPreset(speaker); break;
    case State::Startup: break;
    }
}

// This compares the codec's selection with the camera already made active by switchToCamera(), so
// true means the codec has followed.
bool VessaDirector::codecHasInitiatedSwitch() const
{
    return active().id() == 'R' ? videoSwitch.rightCameraSelected() : videoSwitch.leftCameraSelected();
}

void VessaDirector::updateCodecSwitchWaitingStatus()
{
    if (!codecSwitchTimer.started())
        return;
    if (codecHasInitiatedSwitch()) {
        // The wait is not over yet: the picture gets another 400 ms to settle after the codec
        // reports the new source.
        jobs.schedule([this] { setIsWaitingFalse(); }, codecSettle);
        return;
    }
    // Without a limit, a codec that does not answer would keep oneIteration() from reacting for
    // good.
    if (codecSwitchTimer.expired()) {
        logInternal(logger, "{}", "Codechandler: Switched source due to timeout");
        codecSwitchTimer.stop();
    }
}

void VessaDirector::switchToCamera(Camera& camera)
{
    // A second request during a pending switch is dropped. The callers do not look at the outcome,
    // and it is the return in oneIteration() that keeps them from getting here in that time.
    if (&camera == activeCamera || codecSwitchTimer.started())
        return;
    codecSwitchTimer.start(codecWait);
    inactiveCamera = activeCamera;
    activeCamera = &camera;
    selectCamera(videoSwitch, camera.id());
    // Hunting and outside times were measured against the old picture and mean nothing for the new
    // one.
    huntingTime = 0ns;
    speakerOutsideWatch.stop();
    switchCounter.recordSwitch(camera.lastSetFraming(), camera.isWidescope(), scheduler.now());
    Framing const framing = camera.lastSetFraming();
    StandardCoordinate const centre = framing.toStandardCoordinate();
    logDebug(logger, "ActiveCameraCrop(az={:.2f}, el={:.2f}, si={:.2f})", centre.azimuth(), centre.elevation(),
             framing.getHorizontalFieldOfView());
}

// Callers that change camera must do so first, because the framing stored here is read from the
// active camera. They must also leave the shortcut in place until this returns, as its reason goes
// into the log.
void VessaDirector::updateState(State next)
{
    char const* const oldName = stateName(state);
    state = next;
    if (next == State::Closeup) {
        Framing const f = active().lastSetFraming();
        Participant const speaker = tracker.getCurrentSpeaker();
        history.storeFraming(f, speaker);
        // The same view is stored as the other camera would frame it, so that it is found in the
        // history whichever camera is asked about.
        history.storeFraming(f.transform(inactive().traits()), speaker);
    }
    if (next == State::Widescope) {
        // The audio errors are reset because the wide picture does not depend on an exact speaker
        // position.
        audioErrorAzimuth = 0.0f;
        audioErrorElevation = 0.0f;
    }
    observer.switched_state(next);
    logDirectorStateChange(oldName);
}

void VessaDirector::logDirectorStateChange(char const* oldName)
{
    logDebug(logger, "NewDirectorState: {} => {} ({}),{}{}", oldName, stateName(state), activeColour(),
             shortcut.reason.empty() ? "" : " ", shortcut.reason);
}

// Tries to leave the wide picture and ends in one of three ways: a rapid switching pause, a change
// of state on the same camera, or a real switch. Until the delay has expired it does nothing and
// keeps the shortcut for the next tick.
void VessaDirector::widescopeSwitch(Participant const& speaker)
{
    if (!switchDelayTimer.expired())
        return;
    StandardCoordinate const position = speaker.getPosition();
    // Switching too often holds the wide picture for 15 seconds, see reactWidescope(). A switch to
    // the whiteboard is exempt.
    if (switchCounter.rapidSwitching(scheduler.now()) && !cameraInWhiteBoardPosition(inactive(), position)) {
        logger.debug("RapidSwitchingStart");
        shortcut.clear();
        rapidSwitchingTimer.start(15000ms);
        return;
    }
    // The active camera already shows the speaker closely enough, so changing the state avoids a
    // needless cut.
    if (keepOverviewFraming(speaker)) {
        logger.debug("No switch, because the active camera already has a good close up crop.");
        history.storeFraming(active().lastSetFraming(), speaker);
        updateState(State::Closeup);
        shortcut.clear();
        return;
    }
    // Nothing has been started or cleared at this point, so the next tick can try again.
    if (enforceDigitalZoomLimit(speaker))
        return;
    switchDelayTimer.start(parameters.minTimeBetweenSwitches);
    // The order matters: this swaps the cameras, and newState() below has to judge the one now
    // shown.
    switchToCamera(inactive());
    updateState(newState(active(), position));
    shortcut.clear();
}

// Leaves a closeup or local overview. The reason is used for the log of the state change. Several
// returns leave the state untouched, so callers cannot assume that a switch took place.
void VessaDirector::closeupSwitch(Participant const& speaker, char const* reason)
{
    if (!switchDelayTimer.expired())
        return;
    StandardCoordinate const position = speaker.getPosition();
    if (!cameraInWhiteBoardPosition(inactive(), position) && switchCounter.rapidSwitching(scheduler.now())) {
        logger.debug("Rapid switching condition true!");
        // During rapid switching the move is allowed just to a camera already in a suitable
        // position; otherwise the present picture stays.
        if (!cameraAtGoodRapidSwitchingPosition(position))
            return;
        logger.debug("RapidSwitchingStart");
        // Unlike in widescopeSwitch(), the switch still goes ahead. The pause takes effect when
        // reactWidescope() next runs.
        rapidSwitchingTimer.start(15000ms);
    }
    if (tryingToSwitchInSuperfluousLocalOverview() && !inactiveCameraAtWidescopePosition()) {
        // The decision is stored rather than carried out. As the shortcut is no longer Startup,
        // later ticks skip the hunt for a face and go straight to the audio check.
        shortcut = Shortcut(State::LocalOverview, "local overview crop too big. Using widescope crop.", position,
                            inactive().lastSetFraming());
        return;
    }
    // The picture on the active camera still fits, so just the state changes. No switch delay is
    // started, since the viewer sees no cut.
    if (keepCloseupFraming() && tracker.isGoodData()) {
        updateWidescopeNarrowStyle();
        BoundingBox const box = tracker.getBoundingBox();
        logInternal(logger, "No camera switch, only state switch because spread in azimuth:{:.2f}, elevation:{:.2f}",
                    box.width(), box.height());
    } else {
        if (enforceDigitalZoomLimit(speaker))
            return;
        switchToCamera(inactive());
        switchDelayTimer.start(parameters.minTimeBetweenSwitches);
    }
    // Set right before the state change so that it reaches the log, and cleared right after it so
    // that it cannot steer the next tick.
    shortcut.reason = reason;
    updateState(newState(active(), position));
    shortcut.clear();
}

void VessaDirector::stickyPresetSwitch(Participant const& speaker)
{
    // The zoom limit is looked at after the delay, because enforcing it may do work that is
    // pointless while no switch is allowed.
    if (!switchDelayTimer.expired() || enforceDigitalZoomLimit(speaker))
        return;
    switchToCamera(inactive());
    switchDelayTimer.start(parameters.minTimeBetweenSwitches);
    updateState(newState(active(), speaker.getPosition()));
    shortcut.clear();
}

// Works through the conditions for leaving the wide picture, from the strongest reason to stay
// down to the shortcut. Each return means staying wide for this tick.
void VessaDirector::reactWidescope(Participant const& speaker)
{
    updateLastWidescope();
    // A running pause blocks everything below, except when the sound comes directly from the
    // whiteboard region.
    if (rapidSwitchingTimer.started() && !directAudioFromWhiteBoardRegion(inactive(), speaker)) {
        if (!rapidSwitchingTimer.expired())
            return;
        endRapidSwitching();
    }
    if (noStableAudioRecently()) {
        statusLogger.update(Status::SilenceInWidescope, active().id());
        // During silence the one switch allowed is to a better wide framing.
        if (switchDelayTimer.expired() && newWidescopeIsReady())
            widescopeSwitch(speaker);
        return;
    }
    if (isWidescopeRequired()) {
        inactiveCameraMoveToWideOverview();
        return;
    }
    // This shorter audio limit is enough to prepare the hidden camera. The longer one for
    // switching is checked further down.
    if (!enoughStableAudioForMovingCamera(speaker.getAudioDuration()))
        return;
    clearShortcutIfInvalid();
    // Widescope goes ahead at once, Startup means that a framing must be found first, and any
    // other state is a ready framing waiting for enough audio.
    switch (shortcut.state) {
    case State::Widescope: break;
    case State::Startup: {
        bool const ok =
            audioSampleOutsideImage(active().lastSetFraming(), speaker.getPosition(), 1.0f, 1.0f)
                ? foundFaceOutside(active().actualFraming()) && expandedWidescopeOrFinishedHuntOutside(speaker)
                : preparedSwitchToWhiteboardOrCloseup(speaker);
        if (!ok)
            return;
        break;
    }
    default:
        if (!enoughStableAudioForSwitching(speaker.getAudioDuration()))
            return;
        break;
    }
    speakerInFocusWatch.start();
    widescopeSwitch(speaker);
}

// Handles a close picture in three steps: leave it when a wide one is required, stay while the
// speaker is inside it, and otherwise look for a better framing on the inactive camera. The
// speakerOutsideWatch tells a speaker outside from plain silence, so it must be updated first.
void VessaDirector::reactCloseupAndLocalOverview(Participant const& speaker)
{
    updateSpeakerOutsideTimer(speaker);
    logInternal(logger, "Total hunting time: {:.2}", std::chrono::duration<double>(huntingTime).count());
    if (isWidescopeRequired()) {
        // The cut waits until the other camera stands in its wide position, so that its movement
        // is not shown.
        if (inactiveCameraAtWidescopePosition())
            closeupSwitch(speaker, "system directed to go to and stay in widescope.");
        return;
    }
    if (speakerInImageMakesSound(speaker)) {
        // A short sound from inside may be a chance remark, so the hunting time is reset by a long
        // one only.
        if (speakerInImageMakesLongSound(speaker))
            huntingTime = 0ns;
        speakerOutsideWatch.stop();
        if (!directAudioFromWhiteBoardRegion(inactive(), speaker)) {
            speakerInFocusWatch.start();
            // A framing used before is worth keeping on the hidden camera, since the talk may
            // return there. Any other gives way to the overview, ready for the next speaker.
            if (!history.isInHistory(inactive().lastSetFraming()))
                inactiveCameraMoveToWideOverview();
            statusLogger.update(state == State::Closeup ? Status::AudioInsideCloseup : Status::AudioInsideLocalOverview,
                                active().id());
            return;
        }
        // The speaker is in the picture but talks at the whiteboard, so the other camera's preset
        // is preferred once it is prepared.
        if (preparedSwitchToWhiteboardPreset(speaker))
            closeupSwitch(speaker, "Switching to whiteboard even though speaker is within frame.");
        return;
    }
    // Neither inside nor outside is heard here. A short pause keeps the picture; a longer one
    // leads to a wide framing or a change of state.
    if (!speakerOutsideTimerStarted()) {
        if (speakerRecentlyInImage())
            return;
        if (keepCloseupFraming() || inactiveCameraAtWidescopePosition())
            closeupSwitch(speaker, "no stable audio");
        return;
    }
    char const* const outside = "stable audio outside field of view";
    clearShortcutIfInvalid();
    switch (shortcut.state) {
    case State::Startup: {
        // The hunt has gone on too long, so a wide picture is taken as soon as one is ready
        // instead of a better closeup.
        if (speakerOutsideImageTooLong()) {
            if (inactiveCameraAtWidescopePosition())
                closeupSwitch(speaker, outside);
            return;
        }
        if (!enoughStableAudioForMovingCamera(speaker.getAudioDuration()))
            return;
        // Cutting to a closeup from here would look like a jump in the picture, so the switch
        // waits for a wide framing.
        if (speakerInJumpCutPosition(speaker)) {
            if (!inactiveCameraAtWidescopePosition())
                return;
            logger.internal("Avoiding jump cut");
        } else {
            bool const ok = speakerOutsideLastWidescope(speaker)
                                ? foundFaceOutside(lastWidescope) && expandedWidescopeOrFinishedHuntOutside(speaker)
                                : preparedSwitchToWhiteboardOrCloseup(speaker);
            if (!ok)
                return;
        }
        speakerInFocusWatch.start();
        closeupSwitch(speaker, outside);
        return;
    }
    case State::Widescope: closeupSwitch(speaker, outside); return;
    default:
        // Taking the speaker from the last 500 ms lets a short break pass without losing the
        // decision. The audio needed is 500 in the Fast mode and 1000 otherwise.
        if (tracker.getLastSpeaker(500ms).getAudioDuration() >= parameters.audioForSwitching)
            closeupSwitch(speaker, outside);
        else
            statusLogger.update(Status::WaitingForStableAudio);
        return;
    }
}

// Holds a preset picture until the room is empty or someone is heard long enough away from the
// whiteboard. A shortcut from an earlier tick is used before a new hunt begins.
void VessaDirector::reactStickyPreset(Participant const& speaker)
{
    clearShortcutIfInvalid();
    // With nobody left the preset has no purpose, and no audio is needed to give it up.
    if (tracker.noPeopleInScene()) {
        if (inactiveCameraAtWidescopePosition())
            stickyPresetSwitch(speaker);
        return;
    }
    if (shortcut.state != State::Startup) {
        if (enoughStableAudioForSwitching(speaker.getAudioDuration()))
            stickyPresetSwitch(speaker);
        return;
    }
    // The sound still belongs to the whiteboard or is too short, so the preset stays. The hidden
    // camera is sent to the overview meanwhile, to be ready for a switch.
    if (!enoughStableAudioOutsideWhiteboardRegionToMoveCamera(speaker)) {
        if (isTimeToMoveInactiveCameraToOverviewPosition())
            inactiveCameraMoveToWideOverview();
        return;
    }
    // A speaker beyond the last wide framing cannot be framed closely from it, so the way out is a
    // wide picture, and that only after a face has been found there.
    if (audioSampleOutsideImage(lastWidescope, speaker.getPosition(), 1.0f, 1.0f)) {
        if (!foundFaceOutside(lastWidescope))
            return;
        huntWatch.start();
        if (inactiveCameraAtWidescopePosition())
            stickyPresetSwitch(speaker);
        return;
    }
    if (preparedSwitchToCloseup(speaker))
        stickyPresetSwitch(speaker);
}

} // namespace director::detail
