/*
 * Remembers recent face detections in pixel coordinates, newest first, and finds the one nearest
 * to an expected position. A new detection first pushes out stored ones that overlap it, so a face
 * that is seen again replaces its old entry. Lookups measure the offset in face widths, which
 * makes the limit independent of face size. Entries stay until they are replaced or
 * removeOldFaces() finds them five seconds old, so that method has to be called regularly.
 */
#include "director/FaceTracker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace director::detail {

namespace {

constexpr unsigned maxScore = 15;
constexpr std::chrono::seconds maxAge{5};

// Further away the expected position is less certain.
float acceptanceLimit(float distance)
{
    if (distance <= 4.0f)
        return 2.0f;
    // Counted in face widths: a distance of 6 allows 2.0 + 2 * 0.35 = 2.7, and the cap of 3.5 is
    // reached near 8.3.
    return std::min(2.0f + (distance - 4.0f) * 0.35f, 3.5f);
}

} // namespace

void FaceTracker::putDetection(ObjectDetection const& detection)
{
    // The lookup divides by the width, so a zero must not get into the list.
    if (detection.getWidth() == 0)
        return;
    remove_overlapping_faces(detection);
    detections_.emplace_front(detection, scheduler_.now());
}

void FaceTracker::putDetection(ObjectDetection const* detections, unsigned count)
{
    if (detections == nullptr)
        return;
    for (unsigned i = 0; i < count; ++i)
        putDetection(detections[i]);
}

void FaceTracker::remove_overlapping_faces(ObjectDetection const& detection)
{
    PixelPosition const& p = detection.getPosition();
    std::erase_if(detections_, [&detection, &p](auto const& stored) {
        PixelPosition const& q = stored.first.getPosition();
        // Widths 40 and 60 give a reach of 30: an offset of (20, 29) overlaps, (20, 30) does not.
        float const reach = 0.5f * static_cast<float>(std::max(detection.getWidth(), stored.first.getWidth()));
        return static_cast<float>(std::max(std::abs(p.x - q.x), std::abs(p.y - q.y))) < reach;
    });
}

ObjectDetection const* FaceTracker::getFaceDetectionAtPosition(PixelPosition const& position, float distance) const
{
    ObjectDetection const* best = nullptr;
    float bestRatio = 0.0f;
    for (auto const& [detection, time] : detections_) {
        if (detection.getScore() > maxScore)
            continue;
        double const dx = detection.getPosition().x - position.x;
        double const dy = detection.getPosition().y - position.y;
        auto const ratio = static_cast<float>(std::sqrt(dx * dx + dy * dy) / detection.getWidth());
        if (best == nullptr || ratio < bestRatio) {
            best = &detection;
            bestRatio = ratio;
        }
    }
    if (best == nullptr || bestRatio > acceptanceLimit(distance))
        return nullptr;
    // The caller gets a pointer to this copy, so it outlives the list entry, but the next
    // successful lookup overwrites what it points to.
    nearestFace_ = *best;
    return &nearestFace_;
}

void FaceTracker::removeOldFaces()
{
    Scheduler::time_point const now = scheduler_.now();
    std::erase_if(detections_, [now](auto const& stored) { return now - stored.second >= maxAge; });
}

void FaceTracker::getAllFaces(std::vector<ObjectDetection>& out) const
{
    for (auto const& stored : detections_)
        out.push_back(stored.first);
}

} // namespace director::detail
