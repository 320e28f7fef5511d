#include "director/MotionAnalyzer.h"

#include <algorithm>
#include <cmath>

#include "director/CameraTraits.h"
#include "director/Trigonometry.h"

namespace director::detail {

namespace {

// Rounded half away from zero and clamped in floating point, so that no
// value is converted to int out of its range.
int cellIndex(float v, unsigned size)
{
    return static_cast<int>(std::clamp(std::round(v), 0.0f, static_cast<float>(size) - 1.0f));
}

} // namespace

std::optional<MotionBlock> sensorPosToMotionBlock(float x, float y, unsigned cols, unsigned rows)
{
    if (!std::isfinite(x) || !std::isfinite(y) || cols == 0 || rows == 0) {
        return std::nullopt;
    }
    float const c = static_cast<float>(cols);
    float const r = static_cast<float>(rows);
    // y is in units of half the sensor width, hence the column count.
    return MotionBlock(cellIndex(c * x * 0.5f + c * 0.5f, cols), cellIndex(c * y * 0.5f + r * 0.5f, rows));
}

MotionAnalyzer::MotionAnalyzer(Framing const& framing) : framing_(framing), camera_(framing_.getCameraTraits())
{
    for (auto& tracker : trackers_) {
        tracker = std::make_unique<MotionTracker>();
    }
}

void MotionAnalyzer::update(BitGrid const& grid, std::vector<Person> const& people)
{
    std::size_t const width = grid.get_width();
    std::size_t const height = grid.get_height();
    if (width == 0 || height == 0 || width > MotionTracker::maxDimension || height > MotionTracker::maxDimension) {
        return;
    }
    unsigned const cols = static_cast<unsigned>(width);
    unsigned const rows = static_cast<unsigned>(height);
    std::vector<MotionTracker::Roi> rois;
    for (Person const& person : people) {
        float const half = 0.5f * calcFaceWidthOnSensor(person.getPosition(), camera_);
        SensorPosition const p = person.getPosition().toSensorPosition(camera_);
        auto const topLeft = sensorPosToMotionBlock(p.x - half, p.y - half, cols, rows);
        auto const bottomRight = sensorPosToMotionBlock(p.x + half, p.y + half, cols, rows);
        // A person that cannot be placed on the grid has no region.
        if (topLeft && bottomRight && person.getId() != 0) {
            rois.emplace_back(person.getId(), *topLeft, *bottomRight);
        }
    }
    rotate_trackers();
    trackers_[0]->set_rois(std::move(rois));
    for (auto& tracker : trackers_) {
        tracker->update(grid);
    }
}

void MotionAnalyzer::rotate_trackers()
{
    std::rotate(trackers_.begin(), trackers_.begin() + 1, trackers_.end());
}

std::vector<int> MotionAnalyzer::get_cells() const
{
    return trackers_[0]->get_cells();
}

StandardCoordinate MotionAnalyzer::calc_position_from_motion(Person const& person) const
{
    MotionTracker const* tracker = nullptr;
    MotionTracker::Roi const* roi = nullptr;
    for (std::size_t index : {std::size_t{0}, std::size_t{3}}) {
        MotionTracker::Roi const* r = trackers_[index]->get_roi(person.getId());
        if (r != nullptr && r->position_updated) {
            tracker = trackers_[index].get();
            roi = r;
            break;
        }
    }
    if (roi == nullptr) {
        return person.getAlternatePosition();
    }
    float const cx =
        static_cast<float>(roi->bottom_right.column) * 0.5f + static_cast<float>(roi->top_left.column) * 0.5f;
    float const cy = static_cast<float>(roi->bottom_right.row) * 0.5f + static_cast<float>(roi->top_left.row) * 0.5f;
    float const cols = static_cast<float>(tracker->width());
    float const rows = static_cast<float>(tracker->height());
    // The inverse of sensorPosToMotionBlock.
    SensorPosition const p(2.0f * (cx - cols / 2.0f) / cols, 2.0f * (cy - rows / 2.0f) / cols);
    return p.toCameraCoordinate(camera_, person.getAlternatePosition().distance()).toStandardCoordinate(camera_);
}

bool MotionAnalyzer::is_motion_detected(Person const& person, bool use_region) const
{
    MotionTracker const& tracker = *trackers_[0];
    if (use_region) {
        MotionTracker::Roi const* roi = tracker.get_roi(person.getId());
        if (roi != nullptr && roi->motion_detected) {
            return true;
        }
    }
    float const fw = calcFaceWidthOnSensor(person.getPosition(), camera_);
    SensorPosition const p = person.getPosition().toSensorPosition(camera_);
    auto const a = sensorPosToMotionBlock(p.x - fw, p.y - fw, tracker.width(), tracker.height());
    auto const b = sensorPosToMotionBlock(p.x + fw, p.y + fw, tracker.width(), tracker.height());
    if (!a || !b) {
        return false;
    }
    // Tagged cells of any person, not raw motion.
    return tracker.motion_block_count(*a, *b) > 2;
}

} // namespace director::detail
