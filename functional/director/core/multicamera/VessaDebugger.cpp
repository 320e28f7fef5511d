/*
 * Runs both cameras in a debugging mode that shows tracking data on their on-screen displays and
 * swaps the video source every ten seconds, regardless of who speaks. Incoming audio, face, motion
 * and gain reports go straight to the tracker. The periodic work is a set of jobs that schedule
 * themselves again, begun once by start() and cancelled by the destructor. The 10 Hz job also
 * remembers the last valid speaker, which the face marks use to bridge short pauses.
 */
#include "director/VessaDebugger.h"

#include <string>

#include "director/DirectorLog.h"

namespace director::detail {

using namespace std::chrono_literals;

// The right camera begins as the active one, so the first switchSource() in start() selects the
// left.
VessaDebugger::VessaDebugger(Config const& config, Logger& logger, Scheduler& scheduler, VideoSwitch& videoSwitch,
                             CameraConnector& connectorR, CameraConnector& connectorL, CameraOffset const& offsetR,
                             CameraOffset const& offsetL)
    : logger(logger), scheduler(scheduler), tracker(logger, scheduler, config, true), framer(tracker, config, logger),
      cameraR('R', logger, connectorR, offsetR, config.getCameraById('R'), *this),
      cameraL('L', logger, connectorL, offsetL, config.getCameraById('L'), *this), activeCamera(&cameraR),
      inactiveCamera(&cameraL), videoSwitch(videoSwitch), faceMarks(scheduler, cameraL, cameraR), jobs(scheduler)
{
    tracker.registerCamera(&cameraR);
    tracker.registerCamera(&cameraL);
}

VessaDebugger::~VessaDebugger()
{
    // The queued jobs hold a pointer to this object and must be gone before its members are
    // destroyed.
    jobs.cancelAll();
}

void VessaDebugger::start()
{
    // A second start would add another set of repeating jobs beside the first.
    if (started)
        return;
    started = true;
    logInfo(logger, "{}", "Debugger: Started");
    // A camera that is already on its way somewhere keeps its destination.
    if (!cameraL.isMoving())
        cameraL.moveTo(Framing::fullOverview(cameraL.traits()), 1.0f);
    if (!cameraR.isMoving())
        cameraR.moveTo(Framing::fullOverview(cameraR.traits()), 1.0f);
    switchSource();
    cleanUpOsd();
    jobs.schedule([this] { on_2Hz_tick(); }, 0ns);
    jobs.schedule([this] { on_10Hz_tick(); }, 0ns);
    jobs.schedule([this] { printAudioSummary(); }, 15s);
}

void VessaDebugger::on_incoming_audio_tracking_data(AudioPositionEstimate* estimate, bool fdVad, bool tdVad, bool se,
                                                    bool feVad, bool camMoving, bool ud)
{
    // The last flag is the mute state. The debugger does not follow muting, so it passes false.
    tracker.onAudioSample(estimate, AudioSampleFlags{fdVad, tdVad, se, feVad, camMoving, ud, false});
}

void VessaDebugger::onFaceDetect(std::vector<ObjectDetectionGlobal> const& faces)
{
    tracker.onFaceDetect(faces);
    // This is just under 750 ms. Within that time the last valid speaker is used, so the marks do
    // not lose their match at a brief silence; after it the tracker's current speaker decides.
    bool const recent = scheduler.now() - lastSpeakerTime <= 749'999'999ns;
    StandardCoordinate const position = (recent ? lastSpeaker : tracker.getCurrentSpeaker()).getPosition();
    for (ObjectDetectionGlobal const& face : faces) {
        // The marks are about the picture being shown, so faces from the other camera are skipped.
        if (face.getCameraId() == activeCamera->id())
            faceMarks.draw(face, faceMatchesCurrentSpeaker(position, face));
    }
}

void VessaDebugger::onMotionReport(BitGrid const& grid, Framing const& framing)
{
    tracker.onMotionReport(grid, framing);
}

void VessaDebugger::onGainReport(char cameraId, bool invalid)
{
    tracker.onGainReport(cameraId, invalid);
}

void VessaDebugger::onCameraMove(char cameraId)
{
    tracker.onCameraMove(cameraId);
}

void VessaDebugger::on_10Hz_tick()
{
    // Scheduled before the work, so the time the work takes is not added to the period.
    jobs.schedule([this] { on_10Hz_tick(); }, 100ms);
    tracker.tick();
    Participant const speaker = tracker.getCurrentSpeaker();
    // An invalid speaker must not overwrite the remembered one, or the bridging in onFaceDetect()
    // would have nothing to fall back on.
    if (speaker.isValid()) {
        lastSpeaker = speaker;
        lastSpeakerTime = scheduler.now();
    }
    StandardCoordinate const p = speaker.getPosition();
    logInternal(logger, "put_audio: {:f}, {:f}, {:f}, active = {}", p.azimuth(), p.elevation(),
                speaker.getAudioQuality(), speaker.getAudioDuration().count());
}

void VessaDebugger::on_2Hz_tick()
{
    // This has to come before the early return below, or the first tick without a speaker would
    // end the chain.
    jobs.schedule([this] { on_2Hz_tick(); }, 500ms);
    Participant const speaker = tracker.getCurrentSpeaker();
    if (!speaker.isValid())
        return;
    float const distance = speaker.getPosition().distance();
    activeCamera->printDistanceAndActiveCamera(distance, false);
    inactiveCamera->printDistanceAndActiveCamera(distance, false);
}

void VessaDebugger::switchSource()
{
    // The inactive camera becomes the active one here, so each run swaps back what the previous
    // one did.
    switchCamera(*inactiveCamera);
    jobs.schedule([this] { switchSource(); }, 10s);
}

void VessaDebugger::printAudioSummary()
{
    std::string const text = tracker.dumpAudioSummary();
    cameraL.printVadReport(text.c_str());
    cameraR.printVadReport(text.c_str());
    jobs.schedule([this] { printAudioSummary(); }, 15s);
}

void VessaDebugger::cleanUpOsd()
{
    cameraL.clearOsd();
    cameraR.clearOsd();
    activeCamera->printDistanceAndActiveCamera(0.0f, false);
    inactiveCamera->printDistanceAndActiveCamera(0.0f, false);
    // The display is wiped once a minute, and the distance line is put back at zero until the 2 Hz
    // tick has a speaker.
    jobs.schedule([this] { cleanUpOsd(); }, 60s);
}

void VessaDebugger::switchCamera(Camera& camera)
{
    // Going on with the same camera would make both pointers refer to it and lose the other one.
    if (&camera == activeCamera)
        return;
    inactiveCamera = activeCamera;
    activeCamera = &camera;
    selectCamera(videoSwitch, camera.id());
}

void VessaDebugger::calcExpectedFacePosInImage(Camera const& camera, StandardCoordinate const& position,
                                               PixelPosition& out) const
{
    camera.calculateExpectedFacePositionInImage(position, out);
}

bool VessaDebugger::faceMatchesCurrentSpeaker(StandardCoordinate const& position,
                                              ObjectDetectionGlobal const& face) const
{
    return faceMatchesSpeaker(logger, tracker, cameraL, cameraR, position, face);
}

} // namespace director::detail
