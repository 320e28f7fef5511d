// The questions the multi-camera director asks each tick about the speaker,
// the audio, the widescope and its prepared shortcut.
#include <cmath>

#include "director/DirectorLog.h"
#include "director/Trigonometry.h"
#include "director/VessaDirector.h"

namespace director::detail {

using namespace std::chrono_literals;

namespace {

// Added to huntingTime once per call of updateAudioErrorAndLastFocusTime(), so that method has to
// run once per 100 ms tick for the total to match real time.
constexpr auto oneTick = 100ms;
constexpr auto huntLimit = 3750ms;
constexpr auto recentlyInImage = 4s;
constexpr auto stableAudioHold = 5000ms;
constexpr auto noFaceHold = 1000ms;
constexpr auto longSound = 1000ms;
constexpr auto shortcutAudioAge = 500ms;
constexpr unsigned anyFace = 15;

double seconds(std::chrono::nanoseconds d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

// Shifts the audio position by the smoothed audio-to-face error before testing it against the
// frame. The factors v and h scale the frame: below 1 the sound must lie well inside it, above 1
// it may lie somewhat beyond it.
bool VessaDirector::audioSampleOutsideImage(Framing const& f, StandardCoordinate const& p, float v, float h) const
{
    StandardCoordinate const corrected(p.azimuth() + audioErrorAzimuth, p.elevation() + audioErrorElevation,
                                       p.distance());
    return f.isOutsideFrame(corrected, v, h);
}

bool VessaDirector::audioIsOutsideFieldOfView(Camera const& c, StandardCoordinate const& p) const
{
    Framing const f = c.actualFraming();
    // With factors of 0.8, sound near the edge already counts as outside, before the speaker has
    // really left the picture.
    if (!audioSampleOutsideImage(f, p, 0.8f, 0.8f))
        return false;
    if (speakerOutsideWatch.started())
        logInternal(logger, "time outside fov = {}", seconds(speakerOutsideWatch.elapsed()));
    logInternal(logger, "directAudioPosition=({:f},{:f}), fov=({:f},{:f}), zoom=({:f})", p.azimuth(), p.elevation(),
                f.getHorizontalFieldOfView(), f.getVerticalFieldOfView(), f.getZoomFactor());
    return true;
}

// True when the sound comes from below the centre of the active framing, lies between its side
// edges and has no face close to it. Azimuth grows to the left, so the left edge is the larger
// number. Callers use this to keep a speaker in focus although the measured sound falls outside
// the image.
bool VessaDirector::probablyCloseupTableReflection(Participant const& s) const
{
    Framing const f = active().lastSetFraming();
    CameraCoordinate const c = s.getPosition().toCameraCoordinate(active().traits());
    return c.elevation() < f.getElevation() && c.azimuth() > f.getRightEdge() && c.azimuth() < f.getLeftEdge() &&
           !s.isCloseToFace();
}

// Sound from outside the field of view is rejected unless it looks like a table reflection. What
// remains needs only a non-zero audio duration, whereas speakerInImageMakesLongSound() asks for a
// full second.
bool VessaDirector::speakerInImageMakesSound(Participant const& s) const
{
    if (audioIsOutsideFieldOfView(active(), s.getPosition()) && !probablyCloseupTableReflection(s))
        return false;
    return s.getAudioDuration() > 0ms;
}

bool VessaDirector::speakerInImageMakesLongSound(Participant const& s) const
{
    if (audioIsOutsideFieldOfView(active(), s.getPosition()) && !probablyCloseupTableReflection(s))
        return false;
    return s.getAudioDuration() >= longSound;
}

// The face must be above the frame's centre and also inside a slightly shrunken frame, so a face
// touching the border does not count. keepOverviewFraming() relies on this before it gives up a
// close-up.
bool VessaDirector::speakerIsFramedWell(Participant const& s) const
{
    Framing const f = active().lastSetFraming();
    StandardCoordinate const face = s.getFacePosition();
    return face.elevation() > f.getElevation() && !f.isOutsideFrame(face, 0.9f, 0.85f);
}

bool VessaDirector::faceMatchesCurrentSpeaker(StandardCoordinate const& p, ObjectDetectionGlobal const& face) const
{
    return faceMatchesSpeaker(logger, tracker, cameraL, cameraR, p, face);
}

bool VessaDirector::speakerOutsideLastWidescope(Participant const& s) const
{
    return audioSampleOutsideImage(lastWidescope, s.getPosition(), 1.0f, 1.0f);
}

void VessaDirector::updateAudioError(Participant const& s)
{
    // The face is looked up for the active camera. Without a valid face the stored error stays as
    // it was, since there is nothing to compare the sound with, but the timer is still told about
    // the missing face.
    StandardCoordinate const face = s.getFacePosition(active().id(), anyFace);
    updateValidFaceTimer(face.valid());
    if (!face.valid())
        return;
    float const w = calcFaceAngularWidth(face.distance());
    StandardCoordinate const p = s.getPosition();
    // Exponential smoothing: a fifth of the new difference plus four fifths of the old error, so
    // one bad measurement shifts the result little. With a stored error of 0 and a steady
    // difference of 0.10, successive calls give 0.02, 0.036 and 0.0488.
    audioErrorAzimuth = 0.2f * (face.azimuth() - p.azimuth()) + 0.8f * audioErrorAzimuth;
    // Aimed at the mouth, a quarter face below the face's centre.
    audioErrorElevation = 0.2f * (face.elevation() - 0.25f * w - p.elevation()) + 0.8f * audioErrorElevation;
}

// Runs from the first lookup without a face. Restarting it on later misses would push the deadline
// forward each tick, and it would not expire while misses keep coming. One valid face stops it.
// Lookups for the active and for the hidden camera share this timer.
void VessaDirector::updateValidFaceTimer(bool faceValid)
{
    if (faceValid)
        validFaceTimer.stop();
    else if (!validFaceTimer.started())
        validFaceTimer.start(noFaceHold);
}

void VessaDirector::updateAudioErrorAndLastFocusTime(Participant const& s)
{
    // Focus and hunting times are kept only while the picture shows a close-up or a local
    // overview; in other states nothing here changes, including the audio error.
    if (!s.isValid() || (state != State::LocalOverview && state != State::Closeup))
        return;
    if (speakerInImageMakesSound(s) || probablyCloseupTableReflection(s))
        speakerInFocusWatch.start();
    else
        huntingTime += oneTick;
    updateAudioError(s);
}

// Starts the watch only if it is not already running, so it measures from the first moment the
// sound was found outside rather than the latest.
void VessaDirector::updateSpeakerOutsideTimer(Participant const& s)
{
    if (audioIsOutsideFieldOfView(active(), s.getPosition()) && !speakerOutsideWatch.started() &&
        !probablyCloseupTableReflection(s))
        speakerOutsideWatch.start();
}

bool VessaDirector::speakerOutsideTimerStarted() const
{
    return speakerOutsideWatch.started() || huntingTime.count() != 0;
}

// The focus watch is restarted on each tick in which the speaker is heard in the image, so its
// elapsed time is the time since that last happened.
bool VessaDirector::speakerRecentlyInImage() const
{
    std::chrono::nanoseconds const elapsed = speakerInFocusWatch.elapsed();
    logInternal(logger, "Time since speaker in focus: {:.2}", seconds(elapsed));
    return elapsed < recentlyInImage;
}

bool VessaDirector::speakerOutsideImageTooLong() const
{
    // Hunting time grows in steps of 100 ms, so 37 ticks give 3700 ms and are not enough, while 38
    // ticks give 3800 ms and pass the limit.
    bool const a = huntingTime > huntLimit;
    // The second way to be too long needs both conditions: the outside watch is past 3.75 s and
    // the speaker has not been in focus for at least 4 s. An outside watch at 5 s with focus 2 s
    // ago still gives false unless the hunting time alone is over its limit.
    if (speakerOutsideWatch.elapsed() > huntLimit) {
        bool const b = !speakerRecentlyInImage();
        logInternal(logger, "speaker outside image too long: {} || {}", a, b);
        return a || b;
    }
    logInternal(logger, "speaker outside image too long: {} || {}", a, false);
    return a;
}

// Restarts the five-second hold whenever the sound has lasted long enough, so
// noStableAudioRecently() turns true only after the hold runs out without a restart. It is also
// true before the first start.
void VessaDirector::updateAudioClusterTime(Participant const& s)
{
    if (s.getAudioDuration() >= parameters.audioForMovingCamera)
        stableAudioTimer.start(stableAudioHold);
}

bool VessaDirector::noStableAudioRecently() const
{
    return !stableAudioTimer.started() || stableAudioTimer.expired();
}

// Forgets the cached neighbour decision once lasting sound comes from a clearly different angle
// than closeupReference. Short sounds are ignored, so a cough elsewhere does not change the
// framing of the present speaker.
void VessaDirector::resetCloseupDataIfNeccessary(Participant const& s)
{
    if (s.getAudioDuration() >= parameters.audioForMovingCamera && !s.getPosition().isCloseAngle(closeupReference)) {
        closeupReference = StandardCoordinate();
        centreFaceState = 0;
    }
}

// Decides once per speaker position whether the speaker is an outside neighbour and caches it: 0
// is undecided, 1 is yes, 2 is no. The answer then holds until resetCloseupDataIfNeccessary()
// clears it, which keeps the close-up from jumping between two compositions.
bool VessaDirector::updateCenterFace(Participant const& s)
{
    if (centreFaceState != 0)
        return centreFaceState == 1;
    bool const neighbour = s.isOutsideNeighbour();
    centreFaceState = neighbour ? 1 : 2;
    closeupReference = s.getPosition();
    return neighbour;
}

void VessaDirector::updateLastWidescope()
{
    lastWidescope = active().actualFraming();
}

void VessaDirector::updateWidescopeRegularStyle()
{
    inactive().updateWidescopePosition(framer.frameScene(inactive().traits()));
}

void VessaDirector::updateWidescopeNarrowStyle()
{
    // The hidden camera's widescope is rewritten only when the active camera reports an update,
    // and is converted to the hidden camera's own traits.
    if (active().updateWidescopePosition(active().lastSetFraming()))
        inactive().setWidescopeFraming(active().widescopeFraming().transform(inactive().traits()));
}

// Meant to be polled: it returns true only when the hidden camera is already at the widescope;
// otherwise it requests the move and returns false. The framing is recomputed first, so the target
// follows the people in the room.
bool VessaDirector::inactiveCameraAtWidescopePosition()
{
    updateWidescopeRegularStyle();
    // This must follow the recomputation, because it replaces that result with the full overview
    // when the tracker data is not good.
    if (!tracker.isGoodData())
        inactive().setWidescopeFraming(Framing::fullOverview(inactive().traits()));
    if (inactive().isWidescope())
        return true;
    moveCamera(inactive(), inactive().widescopeFraming(), 2.0f, 0.0f);
    return false;
}

void VessaDirector::inactiveCameraMoveToWideOverview()
{
    if (!inactive().isFullOverview())
        moveCamera(inactive(), Framing::fullOverview(inactive().traits()), 2.0f, 0.0f);
}

bool VessaDirector::faceOutsideActiveCameraImage() const
{
    return active().lastSetFraming().isOutsideFrame(tracker.getBoundingBox());
}

bool VessaDirector::tooWideWidescope() const
{
    // A higher zoom factor means a tighter picture. If the scene could be framed at 2.3 while the
    // active camera is at 2.0, the ratio 1.15 calls for a new widescope; 2.1 gives 1.05 and does
    // not.
    return framer.frameScene(active().traits()).getZoomFactor() / active().lastSetFraming().getZoomFactor() > 1.1f;
}

bool VessaDirector::isNewWidescopeRequired() const
{
    if (faceOutsideActiveCameraImage() || tooWideWidescope())
        return true;
    return tracker.noPeopleInScene() && !active().isFullOverview();
}

bool VessaDirector::faceOutsideNewWidescope() const
{
    return framer.frameScene(inactive().traits()).isOutsideFrame(tracker.getBoundingBox());
}

bool VessaDirector::cannotImproveWidescope() const
{
    // When the active camera is already wide and the faces would not fit the new widescope either,
    // switching would gain nothing.
    return active().isWide() && faceOutsideNewWidescope();
}

bool VessaDirector::newWidescopeIsReady()
{
    if (isNewWidescopeRequired()) {
        if (cannotImproveWidescope())
            return false;
        if (inactiveCameraAtWidescopePosition()) {
            logger.debug("Widescope changed.");
            return true;
        }
        return false;
    }
    // With no new widescope needed, the hidden camera is free and can be parked at the full
    // overview. The result stays false, as parking is no reason to switch.
    if (isTimeToMoveInactiveCameraToOverviewPosition())
        inactiveCameraMoveToWideOverview();
    return false;
}

bool VessaDirector::isTimeToMoveInactiveCameraToOverviewPosition() const
{
    // The waiting time in milliseconds falls as the hidden camera's widescope gets tighter
    // relative to the full overview: 12 s below a ratio of 1.5, 6 s above 5, and a straight line
    // between them that meets both ends. A ratio of 3 gives about 9429 ms.
    float const r =
        inactive().widescopeFraming().getZoomFactor() / Framing::fullOverview(inactive().traits()).getZoomFactor();
    double t = 0.0;
    if (r > 5.0f)
        t = 6000.0;
    else if (r < 1.5f)
        t = 12000.0;
    else
        t = 14571.429 - 1714.2858 * static_cast<double>(r);
    // Converts milliseconds to nanoseconds to match the watch counts. Both watches must pass the
    // limit, so a recent speaker in focus or a recent hunt keeps the hidden camera where it is.
    double const limit = t * 1'000'000.0;
    return static_cast<double>(speakerInFocusWatch.elapsed().count()) > limit &&
           static_cast<double>(huntWatch.elapsed().count()) > limit;
}

// Not a pure query: when the faces fit the given framing, it also sends the hidden camera to the
// full overview.
bool VessaDirector::foundFaceOutside(Framing const& f)
{
    bool const outside = f.isOutsideFrame(tracker.getBoundingBox());
    if (!outside)
        inactiveCameraMoveToWideOverview();
    return outside;
}

bool VessaDirector::tryingToSwitchInSuperfluousLocalOverview() const
{
    return inactive().isInPosition(localOverview) &&
           localOverview.getZoomFactor() / inactive().widescopeFraming().getZoomFactor() < 1.4f;
}

bool VessaDirector::keepCloseupFraming() const
{
    Framing f = active().actualFraming();
    // Works on a copy, so the camera is not touched. Zooming in by 1.1 leaves a margin, and a
    // close-up whose faces barely fit is not kept.
    f.adjustZoom(1.1f);
    return !f.isOutsideFrame(tracker.getBoundingBox());
}

bool VessaDirector::shortcutIsValid() const
{
    // Other states have no check here and count as valid.
    switch (shortcut.state) {
    case State::Widescope: return widescopeShortcutIsValid();
    case State::LocalOverview:
    case State::Closeup: return closeupOrLocalOverviewShortcutIsValid();
    default: return true;
    }
}

bool VessaDirector::widescopeShortcutIsValid() const
{
    return shortcut.framing.isEqual(inactive().lastSetFraming());
}

bool VessaDirector::closeupOrLocalOverviewShortcutIsValid() const
{
    // Here the sound has to agree as well as the framing, because a close-up prepared for one
    // speaker is of no use once another one talks. A widescope shortcut only needs the hidden
    // camera to keep its framing.
    Participant const last = tracker.getLastSpeaker(shortcutAudioAge);
    if (last.getPosition().isCloseAngle(shortcut.audioPosition))
        return shortcut.framing.isEqual(inactive().lastSetFraming());
    logInternal(logger, "Audio does not match frame. Abort {} shortcut (with reason: {}).",
                static_cast<int>(shortcut.state), shortcut.reason);
    return false;
}

void VessaDirector::clearShortcutIfInvalid()
{
    if (!shortcutIsValid())
        shortcut.clear();
}

bool VessaDirector::currentAudioDoesNotMatchShortcutAudio(StandardCoordinate const& p) const
{
    return !p.isCloseAngle(shortcut.audioPosition);
}

bool VessaDirector::enoughStableAudioForSwitching(std::chrono::milliseconds d)
{
    if (d < parameters.audioForSwitching) {
        statusLogger.update(Status::WaitingForStableAudio);
        return false;
    }
    return true;
}

bool VessaDirector::enoughStableAudioForMovingCamera(std::chrono::milliseconds d) const
{
    return d >= parameters.audioForMovingCamera;
}

bool VessaDirector::stableAudioOutsideImage(Participant const& s) const
{
    return audioIsOutsideFieldOfView(active(), s.getPosition()) &&
           s.getAudioDuration() >= parameters.audioForMovingCamera;
}

void VessaDirector::moveCamera(Camera& c, Framing const& f, float zoom, float distance)
{
    // A camera still on its way refuses a new target; the decision is taken
    // again once it has arrived.
    if (c.isMoving()) {
        logError(logger, "Camera {} is still moving: not sent to a new framing", c.id());
        return;
    }
    // A distance of zero leaves the focus unchanged; callers pass 0 for overview moves, which aim
    // at no single speaker.
    if (distance > 0.0f)
        c.setFocusDistance(distance);
    c.moveTo(f, zoom);
}

bool VessaDirector::significantDifferenceFromWidescope(Participant const& s)
{
    if (inactive().isWidescope())
        return true;
    float const r = inactive().lastSetFraming().getZoomFactor() / active().lastSetFraming().getZoomFactor();
    if (inactive().isInPosition(localOverview)) {
        if (r < 1.4f) {
            logDebug(logger, "Intended local overview not significantly different from widescope! Zoom ratio: {:.2f}",
                     r);
            return false;
        }
        return true;
    }
    if (r < 1.6f) {
        if (!speakerInImageMakesSound(s))
            return false;
        logDebug(logger,
                 "Intended closeup not significantly different from widescope! Zoom ratio: {:.2f}. Dist est:{:.2f}", r,
                 s.getPosition().distance());
        return false;
    }
    return true;
}

} // namespace director::detail
