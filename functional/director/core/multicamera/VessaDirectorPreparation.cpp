// How the multi-camera director gets its hidden camera ready before it
// switches to it: a close-up of the speaker, a local overview, the
// whiteboard preset, the rapid-switching framing, the digital-zoom limit.
#include <algorithm>
#include <cmath>

#include "director/DirectorLog.h"
#include "director/Trigonometry.h"
#include "director/VessaDirector.h"

namespace director::detail {

using namespace std::chrono_literals;

namespace {

constexpr unsigned anyFace = 15;
constexpr unsigned goodFace = 2;
constexpr unsigned bestFace = 1;
constexpr float minCloseupZoom = 1.75f;
constexpr float rapidSwitchingZoomRatio = 1.4f;
constexpr auto rapidSwitchingHold = 15000ms;

} // namespace

// The first match wins, so the order matters: a framing that is both widescope and near the
// whiteboard preset is reported as Widescope. Closeup is the fallback when nothing else fits.
State VessaDirector::newState(Camera const& camera, StandardCoordinate const& position) const
{
    if (camera.isFullOverview() || camera.isWidescope())
        return State::Widescope;
    if (camera.isInPosition(localOverview))
        return State::LocalOverview;
    if (cameraInWhiteBoardPosition(camera, position))
        return State::StickyPreset;
    return State::Closeup;
}

bool VessaDirector::preparedSwitchToCloseup(Participant const& s)
{
    // Sound with no face near it is dropped unless it is marked as a reflection.
    if (!s.isCloseToFace() && !s.isReflection())
        return false;
    StandardCoordinate const position = s.getPosition();
    // Restarting this watch during a hunt holds back
    // isTimeToMoveInactiveCameraToOverviewPosition(), which would otherwise pull the hidden camera
    // away from the speaker.
    huntWatch.start();
    StandardCoordinate const face = s.getFacePosition(inactive().id(), anyFace);
    updateValidFaceTimer(face.valid());
    // Returns true before any camera move is requested, since the present overview already shows
    // the speaker well enough.
    if (keepOverviewFraming(s))
        return true;
    if (face.valid()) {
        logger.internal("Found good face");
        // If this face lifts the whiteboard exclusion, the close-up is put off, so that the next
        // evaluation can consider the whiteboard for the same sound.
        if (cleanedUpWhiteboardExcludedAudio(position, face.elevation()))
            return false;
        // The call can also succeed because the camera sits at the widescope, which it chooses for
        // distant faces. The zoom test then refuses to present such a wide picture as a close-up.
        if (cameraAtGoodRuleOfThirdsPosition(inactive(), face, s))
            return !inactiveCameraTooWideForCloseup();
        // The shortcut is created only after the move has been requested, because it stores the
        // hidden camera's last set framing. shortcutIsValid() later compares that framing with the
        // camera's current one.
        if (s.getFacePosition(inactive().id(), goodFace) == face) {
            shortcut = Shortcut(State::Closeup, "found face, needed only minor adjustment", position,
                                inactive().lastSetFraming());
        }
        statusLogger.update(Status::WaitingForCameraAdjustment, inactive().id());
        return false;
    }
    moveCameraToLocalOverviewOrGoodRuleOfThirds(inactive(), s);
    statusLogger.update(Status::WaitingForFaceMatchingAudio, inactive().id());
    return false;
}

bool VessaDirector::expandedWidescopeOrFinishedHuntOutside(Participant const& s)
{
    // If the faces would not fit the new widescope either, widening cannot help and a close-up is
    // prepared instead.
    return faceOutsideNewWidescope() ? preparedSwitchToCloseup(s) : newWidescopeIsReady();
}

bool VessaDirector::preparedSwitchToWhiteboardOrCloseup(Participant const& s)
{
    // Direct sound from the whiteboard region goes to the preset. A reflection placed there
    // prepares nothing, as its true source is elsewhere, and all other sound leads to a close-up.
    if (directAudioFromWhiteBoardRegion(inactive(), s))
        return preparedSwitchToWhiteboardPreset(s);
    if (reflectionCorrectedToWhiteboardRegion(inactive(), s))
        return false;
    return preparedSwitchToCloseup(s);
}

// Meant to be polled: it returns true when the camera already has nearly the wanted framing,
// otherwise it requests the move and returns false.
bool VessaDirector::cameraAtGoodRuleOfThirdsPosition(Camera& c, StandardCoordinate const& face, Participant const& s)
{
    Framing const last = c.lastSetFraming();
    // A face that would need less than 1.75 zoom gets the widescope instead. That branch works on
    // the hidden camera whatever c is, so c should be the hidden camera.
    if (calcZoomFactorCloseup(c.traits(), face.distance()) < minCloseupZoom)
        return inactiveCameraAtWidescopePosition();
    Framing const target = createCloseupForFace(c, s, face);
    logInternal(logger, "Target position for focus camera = {:f}, {:f}, {:f}", target.getAzimuth(),
                target.getElevation(), target.getZoomFactor());
    if (target.isNearEqual(last)) {
        logger.internal("cameraAtGoodRuleOfThirdsPosition(): At good wide focus crop!");
        return true;
    }
    logger.internal("cameraAtGoodRuleOfThirdsPosition(): Move to good wide focus crop!");
    moveCamera(c, target, 2.0f, s.getPosition().distance());
    return false;
}

Framing VessaDirector::createCloseupForFace(Camera const& c, Participant const& s, StandardCoordinate const& face)
{
    // Takes the direction from the face but the distance from the speaker's audio position.
    StandardCoordinate const p(face.azimuth(), face.elevation(), s.getPosition().distance());
    // This may set the cached neighbour decision and closeupReference, which is why even methods
    // that only compare framings, such as candidateFramingIsTooSimilar(), are not const.
    bool const outside = updateCenterFace(s);
    Framing const f = framer.frameFace(c.traits(), p, outside);
    return framer.avoidCuttingFaces(f, Participant::INVALID());
}

Framing VessaDirector::candidateFraming(Participant const& s)
{
    Framing candidate = createCloseupForFace(active(), s, s.getFacePosition());
    // With no face in the hidden camera for a second, the candidate is widened to 0.8 of its zoom,
    // so a close-up at 3.0 is judged as 2.4.
    if (!s.getFacePosition(inactive().id(), anyFace).valid() && validFaceTimer.expired())
        candidate.zoomTo(candidate.getZoomFactor() * 0.8f);
    return candidate;
}

bool VessaDirector::candidateFramingIsTooSimilar(Participant const& s)
{
    float const ratio = candidateFraming(s).getZoomFactor() / active().lastSetFraming().getZoomFactor();
    // The limit drops to 1.4 when the hidden camera has no face. Against an active zoom of 1.6, a
    // candidate of 2.4 gives 1.5: different enough without a face, too similar with one.
    return ratio < (s.getFacePosition(inactive().id(), anyFace).valid() ? 1.6f : 1.4f);
}

bool VessaDirector::keepOverviewFraming(Participant const& s)
{
    return state == State::Widescope && !cameraInWhiteBoardPosition(inactive(), s.getPosition()) &&
           speakerIsFramedWell(s) && candidateFramingIsTooSimilar(s);
}

bool VessaDirector::inactiveCameraTooWideForCloseup() const
{
    return inactive().lastSetFraming().getZoomFactor() < minCloseupZoom;
}

void VessaDirector::moveCameraToLocalOverviewOrGoodRuleOfThirds(Camera& c, Participant const& s)
{
    // The camera on air must not be moved while searching for a face.
    if (&c == activeCamera)
        return;
    StandardCoordinate const position = s.getPosition();
    StandardCoordinate raised = position;
    // The smoothed audio error is aimed a quarter face below the face's centre; adding that
    // quarter back turns the sound's position into an estimate of where the face is.
    raised.elevation(position.elevation() + 0.25f * calcFaceAngularWidth(position.distance()));
    // The hidden camera first tries the framing guessed from the sound. Only when it is there and
    // the face timer has expired does the local overview come into play, so a face has time to be
    // detected.
    if (!cameraAtGoodRuleOfThirdsPosition(c, raised, s) || !validFaceTimer.expired())
        return;
    generateLocalOverview(inactive(), position);
    // The local overview is used only if it overlaps enough with a framing in the history.
    // Otherwise no shortcut is made and the hidden camera stays put.
    if (history.largeOverlapWithStoredFraming(localOverview)) {
        moveCamera(inactive(), localOverview, maxDigitalZoom, position.distance());
        logDebug(logger, "Moving to local overview crop (az={:.2f}, el={:.2f}, zoom={:.2f})",
                 localOverview.getAzimuth(), localOverview.getElevation(), localOverview.getZoomFactor());
        shortcut = Shortcut(State::LocalOverview, "did not find face, using local overview crop.", position,
                            inactive().lastSetFraming());
    } else {
        logger.internal("No stored crops with sufficient overlap found. Do not switch in local overview.");
    }
}

void VessaDirector::generateLocalOverview(Camera const& c, StandardCoordinate const& p)
{
    Framing f = c.lastSetFraming();
    // Widens around the speaker first, then avoids cut faces, and enforces the bounds last because
    // both earlier steps can change the frame.
    f.adjustZoom(0.8f, p);
    f = framer.avoidCuttingFaces(f, Participant::INVALID());
    f.enforceBounds();
    localOverview = f;
}

bool VessaDirector::speakerInJumpCutPosition(Participant const& s)
{
    return createCloseupForFace(active(), s, s.getPosition()).isJumpCut(active().lastSetFraming());
}

// Returns false when the hidden camera's digital zoom is within the limit. Otherwise it requests
// the same framing again with the limit applied, keeps a known focus distance, and leaves a
// shortcut to finish the switch.
bool VessaDirector::enforceDigitalZoomLimit(Participant const& s)
{
    if (inactive().lastSetDigitalZoom() <= maxDigitalZoom)
        return false;
    logDebug(logger, "Switching zoom. Using maximum digital zoom {:.2f}. Create shortcut.", maxDigitalZoom);
    float const focus = inactive().getFocusDistance();
    moveCamera(inactive(), inactive().lastSetFraming(), maxDigitalZoom, focus > 0.0f ? focus : 0.0f);
    StandardCoordinate const position = s.getPosition();
    shortcut = Shortcut(newState(inactive(), position), "Switching zoom.", position, inactive().lastSetFraming());
    return true;
}

float VessaDirector::whiteboardRegionLowerEdge(Camera const& c) const
{
    Framing const w = c.whiteboardPreset();
    // The edge lies 5% of the preset's height below its centre, or 12.5% while the preset is on
    // air. With a centre at 0.10 and a height of 0.4, that is 0.08 or 0.05. The lower edge makes
    // it harder to leave the preset than to enter it, which prevents flipping back and forth.
    float const k = state == State::StickyPreset ? 0.625f : 0.55f;
    return w.getElevation() - (k - 0.5f) * w.getVerticalFieldOfView();
}

bool VessaDirector::elevationWithinWhiteboardRegion(float elevation, Camera const& c) const
{
    return whiteboardRegionLowerEdge(c) < elevation;
}

// A face below the whiteboard region shows that the sound does not come from someone standing at
// the board. Its audio position is remembered, and later sound from that angle is turned away at
// once by audioClusterIsExcludedFromWhiteboardRegion().
bool VessaDirector::whiteboardExcludedAudioUpdated(Participant const& s)
{
    StandardCoordinate const face = s.getFacePosition(inactive().id(), bestFace);
    updateValidFaceTimer(face.valid());
    if (!face.valid() || elevationWithinWhiteboardRegion(face.elevation(), inactive()))
        return false;
    whiteboardExcludedAudio = s.getPosition();
    return true;
}

// The counterpart of the exclusion: once a face at the remembered angle is seen high enough,
// perhaps because the person stood up, the exclusion is dropped.
bool VessaDirector::cleanedUpWhiteboardExcludedAudio(StandardCoordinate const& p, float faceElevation)
{
    if (!p.isCloseAngle(whiteboardExcludedAudio) || !elevationWithinWhiteboardRegion(faceElevation, inactive()))
        return false;
    whiteboardExcludedAudio = StandardCoordinate();
    return true;
}

bool VessaDirector::audioClusterIsExcludedFromWhiteboardRegion(StandardCoordinate const& p) const
{
    return whiteboardExcludedAudio.valid() && p.isCloseAngle(whiteboardExcludedAudio);
}

bool VessaDirector::audioPositionFromWhiteBoardRegion(Camera const& c, Participant const& s)
{
    if (!s.isValid() || !c.whiteBoardPresetIsSet())
        return false;
    StandardCoordinate const position = s.getPosition();
    // Checked before the geometry, so a remembered exclusion holds without a new face lookup.
    if (audioClusterIsExcludedFromWhiteboardRegion(position))
        return false;
    Framing const w = c.whiteboardPreset();
    float const hfov = w.getHorizontalFieldOfView();
    float const wf = calcFaceAngularWidth(w.getDistance());
    // The region is widened by two face widths on each side. A preset 1.0 wide with faces of 0.05
    // gives a factor of 1.2.
    if (audioSampleOutsideImage(w, position, 1.0f, (hfov + 4 * wf) / hfov))
        return false;
    if (position.elevation() < whiteboardRegionLowerEdge(c))
        return false;
    // This step has side effects: it updates the face timer and may store a new exclusion. It
    // comes after the geometry tests so that only sound from the region can cause an exclusion.
    if (whiteboardExcludedAudioUpdated(s))
        return false;
    // Someone much nearer than the board is talking in front of it, not at it. With the board at
    // 4.0, a speaker at 2.5 is rejected and one at 3.0 accepted.
    return static_cast<double>(position.distance()) >= 0.7 * static_cast<double>(w.getDistance());
}

bool VessaDirector::directAudioFromWhiteBoardRegion(Camera const& c, Participant const& s)
{
    // The reflection flag is tested first, so for a reflection the region test and its side
    // effects are skipped.
    return !s.isReflection() && audioPositionFromWhiteBoardRegion(c, s);
}

bool VessaDirector::reflectionCorrectedToWhiteboardRegion(Camera const& c, Participant const& s)
{
    return s.isReflection() && audioPositionFromWhiteBoardRegion(c, s);
}

bool VessaDirector::enoughStableAudioOutsideWhiteboardRegionToMoveCamera(Participant const& s)
{
    return s.getAudioDuration() >= parameters.audioForMovingCamera && !directAudioFromWhiteBoardRegion(active(), s) &&
           !reflectionCorrectedToWhiteboardRegion(active(), s);
}

Framing VessaDirector::getAdjustedWhiteboardPosition(Camera const& c, StandardCoordinate const& p) const
{
    Framing const w = c.whiteboardPreset();
    if (!p.valid() || !w.isValid())
        return w;
    float const wf = calcFaceAngularWidth(p.distance());
    float const a = p.toCameraCoordinate(c.traits()).azimuth();
    // Widens the preset sideways so the speaker has five face widths of room on both sides, and
    // never narrows it. With edges at 0.3 and -0.3, a speaker at 0.2 and faces of 0.04, the left
    // edge becomes 0.4 and the right stays, giving a centre of 0.05 and a width of 0.7.
    float const right = std::min(a - 5 * wf, w.getRightEdge());
    float const left = std::max(a + 5 * wf, w.getLeftEdge());
    return Framing(CameraCoordinate((left + right) / 2, w.getElevation(), w.getDistance()), left - right,
                   w.getVerticalFieldOfView(), c.traits(), NoType);
}

bool VessaDirector::cameraInWhiteBoardPosition(Camera const& c, StandardCoordinate const& p) const
{
    // The target depends on the speaker's position, so a camera can fall out of position when the
    // speaker walks along the board.
    return c.whiteBoardPresetIsSet() && c.isNearPosition(getAdjustedWhiteboardPosition(c, p));
}

bool VessaDirector::preparedSwitchToWhiteboardPreset(Participant const& s)
{
    StandardCoordinate const position = s.getPosition();
    if (cameraInWhiteBoardPosition(inactive(), position)) {
        StandardCoordinate const face = s.getFacePosition(inactive().id(), bestFace);
        updateValidFaceTimer(face.valid());
        // Being in position is not enough: a best-quality face must be seen, and it must not lie
        // below the whiteboard region.
        if (!face.valid())
            return false;
        return !whiteboardExcludedAudioUpdated(s);
    }
    moveCamera(inactive(), getAdjustedWhiteboardPosition(inactive(), position), 1.25f, position.distance());
    return false;
}

Framing VessaDirector::generateRapidSwitchingCrop(std::deque<Switch> const& switches, Camera const& c) const
{
    Framing const f = c.lastSetFraming();
    // Starts from the camera's own framing and grows it to enclose each stored framing that is not
    // a widescope. Left and top take the maximum, right and bottom the minimum, because azimuth
    // grows to the left and elevation upwards.
    float left = f.getLeftEdge();
    float right = f.getRightEdge();
    float top = f.getTopEdge();
    float bottom = f.getBottomEdge();
    float sum = f.getDistance();
    for (Switch const& s : switches) {
        if (!s.notWidescope)
            continue;
        // Edges can only be compared once the stored framing is expressed in this camera's traits.
        Framing const t = s.framing.transform(c.traits());
        left = std::max(left, t.getLeftEdge());
        right = std::min(right, t.getRightEdge());
        top = std::max(top, t.getTopEdge());
        bottom = std::min(bottom, t.getBottomEdge());
        sum += t.getDistance();
    }
    float const distance = sum / static_cast<float>(switches.size() + 1);
    Framing crop(CameraCoordinate((left + right) / 2, (top + bottom) / 2, distance), left - right, top - bottom,
                 c.traits(), NoType);
    crop.enforceBounds();
    return crop;
}

bool VessaDirector::cameraAtGoodRapidSwitchingPosition(StandardCoordinate const& p)
{
    Framing const crop = generateRapidSwitchingCrop(switchCounter.switches(), inactive());
    float const r = crop.getZoomFactor() / inactive().widescopeFraming().getZoomFactor();
    // A crop less than 1.4 times tighter than the widescope is hardly worth a switch, so the
    // widescope is used. A crop at 2.6 against 2.0 gives 1.3 and falls here.
    if (r < rapidSwitchingZoomRatio) {
        bool const ready = inactiveCameraAtWidescopePosition();
        if (!ready) {
            shortcut = Shortcut(State::Widescope, "rapid switching crop too big. Using widescope crop.", p,
                                inactive().lastSetFraming());
        }
        return ready;
    }
    bool const ready = inactive().lastSetFraming().isNearEqual(crop);
    if (!ready) {
        // localOverview has to be set to the crop, since newState() and
        // isInPosition(localOverview) recognise a local overview only by comparing with that
        // field.
        localOverview = crop;
        moveCamera(inactive(), crop, 2.0f, 0.0f);
        shortcut = Shortcut(State::LocalOverview, "Rapid switching crop is good. Switch to local overview.", p,
                            inactive().lastSetFraming());
    }
    return ready;
}

void VessaDirector::endRapidSwitching()
{
    logDebug(logger, "RapidSwitchingEnd: Rapid switching timed out after {} sec.",
             std::chrono::duration_cast<std::chrono::seconds>(rapidSwitchingHold).count());
    // Restarting the focus watch makes speakerRecentlyInImage() true for the next four seconds, so
    // normal operation does not begin by treating the speaker as long lost.
    speakerInFocusWatch.start();
    rapidSwitchingTimer.stop();
}

} // namespace director::detail
