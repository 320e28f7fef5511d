/*
 * Combines audio directions and face detections from all registered cameras into one view of who
 * is speaking. Samples and detections are stored as they arrive; each tick then derives the
 * current speaker from the audio, looks for matching faces and decides whether that person becomes
 * the active speaker. Cameras have to be registered before events carrying their id arrive,
 * because the lookups throw for an unknown id. Upkeep of the faces runs in scheduled jobs that
 * re-arm themselves.
 */
#include "director/VessaTracker.h"

#include "director/Camera.h"
#include "director/DirectorLog.h"
#include "director/TimerConfig.h"

namespace director::detail {

// Keeps the address of the traits and the camera pointer without owning them, so both must outlive
// the holder.
CameraHolder::CameraHolder(char id, Camera* camera, CameraTraits const& traits, Scheduler& scheduler)
    : id(id), camera(camera), traits(&traits), fullOverview(Framing::fullOverview(traits)), faceTracker(scheduler)
{
}

Framing CameraHolder::currentView() const
{
    // A camera registered by its traits alone has no Camera object and counts as showing its full
    // overview all the time.
    return camera != nullptr ? camera->actualFraming() : fullOverview;
}

VessaTracker::VessaTracker(Logger& logger, Scheduler& scheduler, Config const& config, bool osdDebug)
    : scheduler_(scheduler), faceCollection_(config.getPrimaryCamera(), logger, scheduler),
      audioTracker_(logger, scheduler), reflectionFinder_(audioTracker_, faceCollection_), logger_(logger),
      activeSpeakerTimer_(scheduler), osdDebug_(osdDebug), jobs_(scheduler)
{
    // Starts the decay of the face matrix at construction; the other two periodic jobs wait for
    // start().
    decrementFaceMatrix();
}

VessaTracker::~VessaTracker() = default;

void VessaTracker::repeat(void (VessaTracker::*job)(), std::chrono::milliseconds delay)
{
    // Each job calls repeat again at its end to keep running. The lambda holds this, so the
    // tracker must stay in place while a job is pending.
    jobs_.schedule([this, job] { (this->*job)(); }, delay);
}

void VessaTracker::start()
{
    // Reports at once and re-arms itself, whereas the first cleanup comes only after a full delay.
    reportRefreshedFaces();
    repeat(&VessaTracker::cleanupFaceCollection, timerConfig.get(cleanUpFaceCollection));
}

void VessaTracker::registerCamera(Camera* camera)
{
    // Registering an id again replaces its holder and drops the detections collected in it.
    cameras_[camera->id()] = std::make_unique<CameraHolder>(camera->id(), camera, camera->traits(), scheduler_);
}

void VessaTracker::registerCamera(CameraTraits const& traits)
{
    cameras_[traits.cameraId()] = std::make_unique<CameraHolder>(traits.cameraId(), nullptr, traits, scheduler_);
}

void VessaTracker::tick()
{
    // The order matters: the current speaker is built from the fresh audio track, and the active
    // speaker is decided from the current one.
    audioTracker_.tick();
    updateCurrentSpeaker();
    updateActiveSpeaker();
}

void VessaTracker::onAudioSample(AudioPositionEstimate& estimate, AudioSampleFlags const& flags)
{
    audioTracker_.receiveSample(estimate, flags);
}

void VessaTracker::onAudioSample(AudioPositionEstimate const* estimate, AudioSampleFlags const& flags)
{
    audioTracker_.receiveSample(estimate, flags);
}

void VessaTracker::onFaceDetect(std::vector<ObjectDetectionGlobal> const& faces)
{
    if (osdDebug_) {
        // A batch comes from one camera: its tracker is cleared once, not
        // once for each of its faces.
        for (std::size_t i = 0; i < faces.size(); ++i) {
            // All clearing is done before the loop below stores the new detections, which would
            // otherwise be wiped again.
            if (i == 0 || faces[i].getCameraId() != faces[i - 1].getCameraId())
                cleanupFaceDetections(faces[i].getCameraId());
        }
    }
    for (ObjectDetectionGlobal const& face : faces)
        cameras_.at(face.getCameraId())->faceTracker.putDetection(face.getDetection());
    // Looked up once, so every face of the batch is matched against the same speaker.
    Participant const speaker = getLastSpeaker(timerConfig.get(nonNanAudioFaceMatch));
    for (ObjectDetectionGlobal const& face : faces) {
        // Only faces for which the collection returns true reach the matrix that steers close-ups
        // away from cutting faces.
        if (faceCollection_.addFaceDetectionGlobal(face, speaker))
            faceMatrix_.insertFace(face, scheduler_.now());
    }
}

void VessaTracker::onMotionReport(BitGrid const& grid, Framing const& framing)
{
    faceCollection_.useMotionDetectionReport(grid.get_cells(), framing);
}

void VessaTracker::onGainReport(char id, bool invalid)
{
    cameras_.at(id)->motionWorks = !invalid;
    if (invalid) {
        logDebug(logger_, "Camera {} reports room too dark for motion detection.", id);
        faceCollection_.keepFacesLongTime();
        return;
    }
    for (auto const& [cameraId, holder] : cameras_) {
        // One camera without working motion detection is enough to keep the long retention. If A
        // is dark, a good report from B changes nothing; the short time returns once A reports
        // well too.
        if (!holder->motionWorks)
            return;
    }
    faceCollection_.keepFacesShortTime();
}

void VessaTracker::onCameraMove(char id)
{
    cleanupFaceDetections(id);
}

Participant VessaTracker::getLastSpeaker(std::chrono::milliseconds maxAge) const
{
    AudioTrack const track = audioTracker_.lastValidAudio(maxAge);
    return Participant(track.position, track.duration, track.quality, 0);
}

ObjectDetection const* VessaTracker::getFaceDetectionAtPosition(char id, PixelPosition const& position,
                                                                float distance) const
{
    return cameras_.at(id)->faceTracker.getFaceDetectionAtPosition(position, distance);
}

float VessaTracker::getFaceCutFitness(Framing const& framing) const
{
    // The matrix is shared by all cameras, so it is queried in standard coordinates rather than in
    // the camera's own.
    StandardCoordinate const centre = framing.toStandardCoordinate();
    return faceMatrix_.fitnessFunction(centre.azimuth(), centre.elevation(), framing.getHorizontalFieldOfView(),
                                       framing.getVerticalFieldOfView());
}

void VessaTracker::decrementFaceMatrix()
{
    faceMatrix_.decrementMatrix();
    // The namespace is spelled out because the plain name would find this member function instead
    // of the timer setting.
    repeat(&VessaTracker::decrementFaceMatrix, timerConfig.get(director::decrementFaceMatrix));
}

void VessaTracker::reportRefreshedFaces()
{
    faceCollection_.reportRefreshedFaces();
    repeat(&VessaTracker::reportRefreshedFaces, timerConfig.get(director::reportRefreshedFaces));
}

void VessaTracker::cleanupFaceCollection()
{
    for (auto const& [id, holder] : cameras_)
        faceCollection_.removeOldFaces(holder->currentView(), holder->fullOverview);
    repeat(&VessaTracker::cleanupFaceCollection, timerConfig.get(cleanUpFaceCollection));
}

void VessaTracker::cleanupFaceDetections(char id)
{
    CameraHolder& holder = *cameras_.at(id);
    holder.faceTracker.clear();
    // Emptying the camera's own tracker leaves the shared collection untouched, so its old faces
    // are removed for this view as well.
    faceCollection_.removeOldFaces(holder.currentView(), holder.fullOverview);
}

void VessaTracker::updateCurrentSpeaker()
{
    AudioTrack const& track = audioTracker_.getCurrentSpeaker();
    currentSpeaker_ = Participant(track.position, track.duration, track.quality, 0);
    if (currentSpeaker_.isValid()) {
        // Comes before the face search, which then works with whatever position the correction
        // leaves.
        reflectionFinder_.correctForReflections(currentSpeaker_);
        findFacesForParticipant(currentSpeaker_);
    }
}

void VessaTracker::findFacesForParticipant(Participant& participant) const
{
    std::vector<ObjectDetectionGlobal> faces;
    StandardCoordinate const position = participant.getPosition();
    if (participant.isValid()) {
        for (auto const& [id, holder] : cameras_) {
            Framing const view = holder->currentView();
            // The same view serves to project the speaker into the image and to turn a found face
            // back into global form, so the two agree. Each camera adds at most one face.
            PixelPosition const expected = position.toPixelPosition(view);
            ObjectDetection const* found =
                holder->faceTracker.getFaceDetectionAtPosition(expected, position.distance());
            if (found != nullptr)
                faces.push_back(found->toObjectDetectionGlobal(view));
        }
    }
    // Also runs for an invalid participant, whose face list thereby becomes empty.
    participant.setFaceDetections(faces);
    // VessaFramer::frameSpeaker reads this flag to centre the close-up instead of leaving room to
    // one side.
    participant.setOutsideNeighbour(!faceCollection_.noFaceCloseButFurtherOut(position));
    participant.setCloseToFace(faceCollection_.isCloseToFaceInCollection(position));
}

void VessaTracker::updateActiveSpeaker()
{
    Participant const candidate = currentSpeaker_;
    if (candidate.isValid() && candidate.getAudioDuration() > timerConfig.get(minTimeActiveSpeaker)) {
        // Someone heard long enough is accepted when close in angle to the active speaker, or when
        // backed by a matched face. Otherwise the active speaker is dropped at once, without
        // waiting for the timer.
        bool const accepted = candidate.getPosition().isCloseAngle(activeSpeaker_.getPosition()) ||
                              (candidate.isCloseToFace() && candidate.getFacePosition().valid());
        if (accepted)
            setActiveSpeaker(candidate);
        else
            setNoSpeaker();
        return;
    }
    // With no valid audio, or too little of it, the active speaker stays until the timer expires,
    // and the matching faces are looked up afresh on each tick.
    if (activeSpeakerTimer_.expired())
        setNoSpeaker();
    else
        findFacesForParticipant(activeSpeaker_);
}

void VessaTracker::setActiveSpeaker(Participant const& participant)
{
    activeSpeaker_ = participant;
    // Restarted on every acceptance, so the expiry counts from the last tick that confirmed the
    // speaker.
    activeSpeakerTimer_.start(timerConfig.get(activeSpeakerExpiry));
}

void VessaTracker::setNoSpeaker()
{
    activeSpeaker_ = Participant::INVALID();
    activeSpeakerTimer_.stop();
}

} // namespace director::detail
