#include "director/AutoCalibrator.h"

#include <cassert>
#include <chrono>
#include <cmath>

#include "director/DirectorLog.h"

namespace director::detail {

namespace {

constexpr std::chrono::milliseconds minAudioDuration{2000};
constexpr float minAudioQuality = 0.15f;
constexpr unsigned maxFaceScore = 2;
constexpr float maxAzimuthError = 2.0f;
constexpr float maxElevationError = 4.0f;
// Refusals of these three kinds before the counters are reported and restart.
constexpr unsigned summaryAfter = 99;
// Below this many samples the estimate is still a running mean.
constexpr unsigned settledSamples = 50;
constexpr unsigned firstSamples = 20;

// The first samples only nudge the start value; then every sample counts
// alike until the estimate has settled and follows slow drift.
float blend(float offset, float error, unsigned n)
{
    if (n <= firstSamples)
        return 0.05f * error + 0.95f * offset;
    if (n < settledSamples) {
        float const k = static_cast<float>(n);
        return error / k + ((k - 1.0f) / k) * offset;
    }
    return 0.02f * error + 0.98f * offset;
}

} // namespace

AutoCalibrator::AutoCalibrator(Logger& logger, char cameraId, CameraOffset const& initial)
    : logger_(logger), cameraId_(cameraId), offset_(initial)
{
    logInfo(logger_, "AutoCalibrator startup for camera '{}': az = {:f}, el = {:f}, n = {}", cameraId_, offset_.azimuth,
            offset_.elevation, offset_.samplesUsed);
}

void AutoCalibrator::setNewFace(ObjectDetectionGlobal const& face, unsigned batchSize, CameraOffset const& inForce)
{
    assert(face.getCameraId() == cameraId_ && "face.cameraId == camera_id");
    if (batchSize != batchSize_) {
        batchSize_ = batchSize;
        faces_.clear();
    }
    faces_.push_back(FaceEntry{face, inForce.azimuth, inForce.elevation});
    if (faces_.size() >= batchSize_) {
        updateOffset();
        faces_.clear();
    }
}

void AutoCalibrator::logSummary()
{
    auto const line = [this](std::string_view format, unsigned value) { logInternal(logger_, format, value); };
    logInternal(logger_, "AutoCalibrator Summary ({})", cameraId_);
    line("     -Accepted     {}", offset_.accepted);
    line("     -AudioTime    {}", offset_.audioTime);
    line("     -AudioQuality {}", offset_.audioQuality);
    line("     -FaceQuality  {}", offset_.faceQuality);
    line("     -Distance     {}", offset_.distance);
    offset_.accepted = 0;
    offset_.faceQuality = 0;
    offset_.audioQuality = 0;
    offset_.audioTime = 0;
    offset_.distance = 0;
}

void AutoCalibrator::warnOnHighDiscardRatio(char cameraId) const
{
    unsigned const used = offset_.samplesUsed;
    unsigned const discarded = offset_.discarded;
    if (used >= settledSamples || discarded <= 50 || discarded % 20 != 0)
        return;
    double const ratio = used == 0 ? discarded : static_cast<double>(discarded) / used;
    if (ratio <= 10.0)
        return;
    logInfo(logger_, "WARNING AutoCalibrator: High discard ratio for camera {}, calibration unreliable.", cameraId);
    logInfo(logger_, "WARNING AutoCalibrator: Used {} faces, discarded {} faces.", used, discarded);
}

void AutoCalibrator::updateOffset()
{
    if (offset_.audioQuality + offset_.faceQuality + offset_.distance > summaryAfter)
        logSummary();
    if (speaker_.getAudioDuration() < minAudioDuration) {
        ++offset_.audioTime;
        return;
    }
    if (speaker_.getAudioQuality() < minAudioQuality) {
        ++offset_.audioQuality;
        return;
    }

    StandardCoordinate const speaker = speaker_.getPosition();
    FaceEntry const* nearest = nullptr;
    double best = 0.0;
    float faceAzimuth = 0.0f;
    float faceElevation = 0.0f;
    for (FaceEntry const& entry : faces_) {
        float const az = entry.face.getPosition().azimuth() - entry.azimuthOffset;
        float const el = entry.face.getPosition().elevation() - entry.elevationOffset;
        double const dAz = static_cast<double>(az) - speaker.azimuth();
        double const dEl = static_cast<double>(el) - speaker.elevation();
        double const d = dAz * dAz + dEl * dEl;
        if (nearest == nullptr || d < best) {
            nearest = &entry;
            best = d;
            faceAzimuth = az;
            faceElevation = el;
        }
    }
    if (nearest->face.getDetection().getScore() > maxFaceScore) {
        ++offset_.faceQuality;
        return;
    }

    float const azErr = speaker.azimuth() - faceAzimuth;
    float const elErr = speaker.elevation() - faceElevation;
    char const cameraId = faces_.front().face.getCameraId();
    warnOnHighDiscardRatio(cameraId);
    // A NaN error would pass the range test below and poison the estimate
    // for good.
    if (!std::isfinite(azErr) || !std::isfinite(elErr)) {
        ++offset_.discarded;
        return;
    }
    if (std::fabs(azErr) > maxAzimuthError || std::fabs(elErr) > maxElevationError) {
        ++offset_.discarded;
        ++offset_.distance;
        return;
    }

    unsigned const n = ++offset_.samplesUsed;
    ++offset_.accepted;
    offset_.azimuth = blend(offset_.azimuth, azErr, n);
    offset_.elevation = blend(offset_.elevation, elErr, n);
    if (n < settledSamples && n % 10 == 0)
        logDebug(logger_, "AutoCalibrator: Camera {} has received {} samples", cameraId, n);
    logInternal(logger_, "AutoCalibrator: {:.4f} {:.4f} {}", offset_.azimuth, offset_.elevation, n);
    logInternal(logger_, "AutoCalibratorCandidate:{} {:.4f} {:.4f} {:.4f} {:.4f}", cameraId, azErr, elErr, faceAzimuth,
                faceElevation);
}

} // namespace director::detail
