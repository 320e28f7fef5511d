#include "director/RuleBasedTracker.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "director/CameraTraits.h"
#include "director/Crop.h"
#include "director/CropConstraints.h"
#include "director/RollCompensation.h"
#include "director/RotatedRectangle.h"
#include "director/TrackingParameters.h"
#include "eventlog/jn_eventlog.h"

namespace director::detail {

namespace {

template <typename Rule>
void fileUnder(TrackingRule* rule, std::vector<Rule*>& list)
{
    if (auto* r = dynamic_cast<Rule*>(rule)) {
        list.push_back(r);
    }
}

bool finite(SphericalCoordinate const& c)
{
    return std::isfinite(c.azimuth()) && std::isfinite(c.elevation()) && std::isfinite(c.distance());
}

constexpr unsigned maxFaceConfidence = 1000; // per mille

} // namespace

RuleBasedTracker::~RuleBasedTracker() = default;

void RuleBasedTracker::addRule(TrackingRule* rule)
{
    rules_.emplace_back(rule);
    fileUnder(rule, faceDetectRules_);
    fileUnder(rule, bodyDetectRules_);
    fileUnder(rule, audioRules_);
    fileUnder(rule, timingRules_);
    fileUnder(rule, motionDetectRules_);
    fileUnder(rule, faceLabelRules_);
    fileUnder(rule, faceRecStatusRules_);
    fileUnder(rule, startStopRules_);
}

std::vector<ObjectDetectionGlobal> RuleBasedTracker::admit(std::vector<ObjectDetectionGlobal> const& batch)
{
    std::vector<ObjectDetectionGlobal> admitted;
    admitted.reserve(std::min(batch.size(), maxDetectionsPerBatch));
    std::size_t dropped = 0;
    for (ObjectDetectionGlobal const& d : batch) {
        if (!finite(d.getPosition()) || !std::isfinite(d.getAngularSize())) {
            ++dropped;
            continue;
        }
        if (admitted.size() == maxDetectionsPerBatch) {
            continue;
        }
        ObjectDetection const& s = d.getDetection();
        ObjectDetection source(s.getType(), s.getId(), s.getPosition(), s.getWidth(), normalizePose(s.getPose()),
                               std::min(s.getScore(), maxFaceConfidence), s.getSecondValue());
        source.setUnchanged(s.isUnchanged());
        admitted.emplace_back(d.getPosition(), d.getAngularSize(), source, d.getCameraId());
    }
    if (dropped == 0) {
        loggedBadDetections_ = false;
    } else if (!loggedBadDetections_) {
        jn::eventlog("Tracker: dropped {} detections with a position or size that is "
                     "not a finite number",
                     dropped);
        loggedBadDetections_ = true;
    }
    std::size_t const valid = batch.size() - dropped;
    if (valid <= maxDetectionsPerBatch) {
        loggedLargeBatch_ = false;
    } else if (!loggedLargeBatch_) {
        jn::eventlog("Tracker: {} detections in one batch, the first {} are used", valid, maxDetectionsPerBatch);
        loggedLargeBatch_ = true;
    }
    return admitted;
}

void RuleBasedTracker::onFaceDetect(std::vector<ObjectDetectionGlobal> const& detections)
{
    if (!running_) {
        return;
    }
    // One copy shared by the rules: what one rule erases the later ones
    // do not see.
    std::vector<ObjectDetectionGlobal> batch = admit(detections);
    for (FaceDetectRule* rule : faceDetectRules_) {
        rule->onFaceDetect(batch, tickNumber_, people_);
    }
}

void RuleBasedTracker::onBodyDetect(std::vector<ObjectDetectionGlobal> const& detections)
{
    if (!running_) {
        return;
    }
    std::vector<ObjectDetectionGlobal> batch = admit(detections);
    for (BodyDetectRule* rule : bodyDetectRules_) {
        rule->onBodyDetect(batch, tickNumber_, people_);
    }
}

void RuleBasedTracker::onAudioSample(AudioPositionEstimate& estimate, AudioSampleFlags const& flags)
{
    if (!running_) {
        return;
    }
    if (!finite(estimate) || !std::isfinite(estimate.quality())) {
        if (!loggedBadAudio_) {
            jn::eventlog("Tracker: dropped an audio sample with a position or quality "
                         "that is not a finite number");
            loggedBadAudio_ = true;
        }
        return;
    }
    loggedBadAudio_ = false;
    for (AudioRule* rule : audioRules_) {
        rule->onAudioSample(estimate, flags, tickNumber_, people_);
    }
}

void RuleBasedTracker::onMotionReport(BitGrid const& grid, Framing const&)
{
    if (!running_) {
        return;
    }
    for (MotionDetectRule* rule : motionDetectRules_) {
        rule->onMotionDetect(grid, tickNumber_, people_);
    }
}

void RuleBasedTracker::onFaceLabel(FaceLabel const& label)
{
    if (!running_) {
        return;
    }
    for (FaceLabelRule* rule : faceLabelRules_) {
        rule->onFaceLabel(tickNumber_, label, people_);
    }
}

void RuleBasedTracker::onFaceRecStatus(int faceId, FaceRecognitionStatus status)
{
    if (!running_) {
        return;
    }
    for (FaceRecStatusRule* rule : faceRecStatusRules_) {
        rule->onFaceRecStatus(tickNumber_, faceId, status, people_);
    }
}

void RuleBasedTracker::start()
{
    for (StartStopRule* rule : startStopRules_) {
        rule->onTrackingStart();
    }
    running_ = true;
}

void RuleBasedTracker::stop()
{
    for (StartStopRule* rule : startStopRules_) {
        rule->onTrackingStop();
    }
    running_ = false;
    tickNumber_ = 0;
    people_.clear();
}

void RuleBasedTracker::tick()
{
    ++tickNumber_;
    for (TimingRule* rule : timingRules_) {
        rule->onTick(tickNumber_, people_);
    }
    if (!speakerSeen_ && isActiveSpeaker()) {
        speakerSeen_ = true;
    }
}

std::vector<RegionOfInterest> RuleBasedTracker::getRois() const
{
    std::vector<RegionOfInterest> rois;
    for (Person const& p : people_) {
        if (!p.isConfidenceAboveFramingLimit()) {
            continue;
        }
        BoundingBox const box = p.getBoundingBox();
        float const d = box.averageDistance();
        rois.emplace_back(StandardCoordinate(box.maxAzimuth(), box.maxElevation(), d),
                          StandardCoordinate(box.minAzimuth(), box.minElevation(), d), p.isActiveSpeaker(),
                          p.isFaceDetected(), p.isImportant(), p.getLabel(), p.getUserId(), p.getId(),
                          tickNumber_ - p.getLastFaceTick(), p.getFaceRecStatus(), p.getFaceId());
    }
    return rois;
}

float RuleBasedTracker::faceCutCost(RotatedRectangle const& rectangle, CameraTraits const& camera) const
{
    return faceCutCost(facesToAvoid(camera), rectangle);
}

float RuleBasedTracker::faceCutCost(Crop const& crop, CameraTraits const& camera, float angle) const
{
    SensorArea const& limits = camera.viewLimits();
    if (limits.isValid() && !limits.contains(crop, 0.0f)) {
        return 10.0f;
    }
    return faceCutCost(getRollCompensationCrop(crop, camera, angle), camera);
}

std::vector<FaceCutParameters> RuleBasedTracker::facesToAvoid(CameraTraits const& camera) const
{
    std::vector<FaceCutParameters> faces;
    for (Person const& p : people_) {
        if (p.isConfidenceAboveFramingLimit() && !p.isWalking()) {
            faces.push_back(p.getFaceCutParameters(camera));
        }
    }
    return faces;
}

float RuleBasedTracker::faceCutCost(std::vector<FaceCutParameters> const& faces, RotatedRectangle const& rectangle)
{
    float cost = 0.0f;
    for (FaceCutParameters const& face : faces) {
        cost += face.cutCost(rectangle);
    }
    return cost;
}

float RuleBasedTracker::faceCutCost(std::vector<FaceCutParameters> const& faces, Crop const& crop,
                                    CameraTraits const& camera, float angle)
{
    SensorArea const& limits = camera.viewLimits();
    if (limits.isValid() && !limits.contains(crop, 0.0f)) {
        return 10.0f;
    }
    return faceCutCost(faces, getRollCompensationCrop(crop, camera, angle));
}

Person const* RuleBasedTracker::getPerson(int id) const
{
    auto it = std::find_if(people_.begin(), people_.end(), [id](Person const& p) { return p.getId() == id; });
    return it == people_.end() ? nullptr : &*it;
}

Person* RuleBasedTracker::getPerson(int id)
{
    return const_cast<Person*>(std::as_const(*this).getPerson(id));
}

void RuleBasedTracker::addPerson(Person const& person)
{
    if (peopleCap_.admits(people_)) {
        people_.push_back(person);
    }
}

bool RuleBasedTracker::isGoodData() const
{
    if (people_.empty()) {
        return false;
    }
    return tickNumber_ > 99 || speakerSeen_;
}

bool RuleBasedTracker::isActiveSpeaker() const
{
    return std::any_of(people_.begin(), people_.end(), [](Person const& p) { return p.isActiveSpeaker(); });
}

std::vector<Person> RuleBasedTracker::getActiveSpeakers() const
{
    std::vector<Person> speakers;
    for (Person const& p : people_) {
        if (p.isActiveSpeaker()) {
            speakers.push_back(p);
        }
    }
    return speakers;
}

BoundingBox RuleBasedTracker::getBoundingBox() const
{
    BoundingBox box = EMPTY_BOX;
    for (Person const& p : people_) {
        if (p.isConfidenceAboveFramingLimit()) {
            box.extendWith(p.getBoundingBox());
        }
    }
    return box;
}

std::vector<Person> RuleBasedTracker::getQualityPeople() const
{
    std::vector<Person> quality;
    for (Person const& p : people_) {
        if (p.isImportant() && p.isConfidenceAboveFramingLimit()) {
            quality.push_back(p);
        }
    }
    return quality;
}

bool RuleBasedTracker::recentWalking() const
{
    std::vector<Person> const quality = getQualityPeople();
    return std::any_of(quality.begin(), quality.end(), [](Person const& p) { return p.hasWalkedRecently(); });
}

} // namespace director::detail
