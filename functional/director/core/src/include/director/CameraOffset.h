// The calibration offset of one camera of the multi-camera director.
#pragma once

namespace director {

// The angles are what camera positions apply; the counters belong to the
// multi-camera director's auto calibrator, which keeps them with the offset.
struct CameraOffset {
    float azimuth = 0.0f;   // degrees
    float elevation = 0.0f; // degrees
    unsigned samplesUsed = 0;
    unsigned discarded = 0;
    unsigned accepted = 0;
    unsigned faceQuality = 0;
    unsigned audioQuality = 0;
    unsigned audioTime = 0;
    unsigned distance = 0;
};

} // namespace director
