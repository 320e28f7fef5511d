// Holds back detections that are new or frozen: a detection is passed on
// from the second batch that carries its id, and only once it has changed;
// a repeat of a passed detection is passed marked unchanged.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "director/ObjectDetectionGlobal.h"

namespace director::detail {

class DetectionFilter {
public:
    // Only the first maxDetectionsPerBatch detections of a batch are
    // considered, with a log line when a run of larger batches starts.
    struct DetectionInfo {
        std::uint32_t fingerprint = 0;
        bool passed = false;
    };

    std::vector<ObjectDetectionGlobal> filter(std::vector<ObjectDetectionGlobal> const& batch);

    // Id, pixel box and face confidence folded into one word.
    static std::uint32_t fingerprint(ObjectDetection const& d);

private:
    // The previous batch only.
    std::map<int, DetectionInfo> previous_;
    bool loggedLargeBatch_ = false;
};

} // namespace director::detail
