// One camera's recent face detections in pixels, newest first, at most one
// per face position: a new detection replaces every stored one it overlaps.
#pragma once

#include <cstddef>
#include <deque>
#include <utility>
#include <vector>

#include "director/ObjectDetection.h"
#include "director/Position.h"
#include "director/Scheduler.h"

namespace director::detail {

class FaceTracker {
public:
    explicit FaceTracker(Scheduler& scheduler) : scheduler_(scheduler) {}

    // A detection without a width locates nothing and is not kept.
    void putDetection(ObjectDetection const& detection);
    void putDetection(ObjectDetection const* detections, unsigned count);
    void remove_overlapping_faces(ObjectDetection const& detection);
    // The stored detection nearest to the position, in its own widths, if
    // near enough for a face at that distance (metres). The pointer holds
    // until the next call on this tracker.
    ObjectDetection const* getFaceDetectionAtPosition(PixelPosition const& position, float distance) const;
    // Those that arrived 5 s or more ago.
    void removeOldFaces();
    void clear() { detections_.clear(); }
    std::size_t size() const { return detections_.size(); }
    void getAllFaces(std::vector<ObjectDetection>& out) const;

private:
    std::deque<std::pair<ObjectDetection, Scheduler::time_point>> detections_;
    Scheduler& scheduler_;
    mutable ObjectDetection nearestFace_;
};

} // namespace director::detail
