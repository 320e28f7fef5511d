#include "director/Participant.h"

#include <cmath>
#include <limits>

namespace director::detail {

Participant::Participant() : audioQuality_(std::numeric_limits<float>::quiet_NaN()) {}

Participant::Participant(StandardCoordinate const& position, std::chrono::milliseconds audioDuration,
                         float audioQuality, int id)
    : id_(id), position_(position), audioDuration_(audioDuration), audioQuality_(audioQuality), speaking_(true)
{
}

Participant const& Participant::INVALID()
{
    static Participant const invalid;
    return invalid;
}

bool Participant::isValid() const
{
    return position_.valid() && !std::isnan(audioQuality_);
}

StandardCoordinate Participant::getPosition() const
{
    return reflectionSource_.valid() ? reflectionSource_ : position_;
}

void Participant::setFaceDetections(std::vector<ObjectDetectionGlobal> const& detections)
{
    faceDetections_ = detections;
}

StandardCoordinate Participant::getFacePosition(char cameraId, unsigned limit) const
{
    StandardCoordinate const from = getPosition();
    StandardCoordinate nearest;
    bool found = false;
    float best = 0.0f;
    for (ObjectDetectionGlobal const& face : faceDetections_) {
        if ((cameraId != '*' && face.getCameraId() != cameraId) || face.getDetection().getScore() > limit) {
            continue;
        }
        // Strictly nearer, so that the earlier of two equal candidates wins.
        float const distance = face.getPosition().angularDistance(from);
        if (!found || distance < best) {
            found = true;
            best = distance;
            nearest = face.getPosition();
        }
    }
    return nearest;
}

} // namespace director::detail
