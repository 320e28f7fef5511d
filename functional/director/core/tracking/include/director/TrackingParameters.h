// The tracking settings that several rules read; the director owns the one
// instance.
#pragma once

#include <cstddef>

namespace director::detail {

struct TrackingParameters {
    // The face detections come from a head detector.
    bool headDetector = false;
    // The elevation of audio estimates is used.
    bool useAudioElevation = true;
};

// Far more than a meeting room holds. They keep one faulty detector from
// stalling the 100 ms tick with work that grows with every batch.
inline constexpr std::size_t maxTrackedPeople = 64;
inline constexpr std::size_t maxDetectionsPerBatch = 64;

} // namespace director::detail
