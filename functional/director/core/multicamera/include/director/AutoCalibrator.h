// Learns, for one pan-tilt-zoom camera, the angle between where a speaker is
// heard and where the camera sees the speaker's face, from batches of the
// camera's face detections matched against the current speaker.
#pragma once

#include <vector>

#include "director/CameraOffset.h"
#include "director/Logger.h"
#include "director/ObjectDetectionGlobal.h"
#include "director/Participant.h"

namespace director::detail {

class AutoCalibrator {
public:
    struct FaceEntry {
        ObjectDetectionGlobal face;
        // The offset in force when the face was seen, so that a face can be
        // compared with the audio as the camera saw it uncorrected.
        float azimuthOffset;
        float elevationOffset;
    };

    // Starts from the offset and counters handed in.
    AutoCalibrator(Logger& logger, char cameraId, CameraOffset const& initial);

    void setSpeaker(Participant const& speaker) { speaker_ = speaker; }
    // One face of a batch of batchSize detections of this camera; a batch
    // of another size drops what was collected so far.
    void setNewFace(ObjectDetectionGlobal const& face, unsigned batchSize, CameraOffset const& inForce);
    CameraOffset const& getOffsets() const { return offset_; }

private:
    void updateOffset();
    void logSummary();
    void warnOnHighDiscardRatio(char cameraId) const;

    Logger& logger_;
    char cameraId_;
    CameraOffset offset_;
    Participant speaker_;
    std::vector<FaceEntry> faces_;
    unsigned batchSize_ = 0;
};

} // namespace director::detail
