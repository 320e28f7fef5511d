#include "faceexposure/Sensor.h"

#include <algorithm>
#include <cassert>
#include <cmath>

bool faceRecordValid(const face_data& face)
{
    return std::isfinite(face.avg) && std::isfinite(face.centerx) && std::isfinite(face.centery) &&
           std::isfinite(face.width) && face.width > 0 && face.width <= 2 && face.centerx >= -1 && face.centerx <= 1 &&
           face.centery >= -0.56f && face.centery <= 0.56f;
}

namespace {

bool regionOnGrid(const Sensor::StatMeasureRegion& r)
{
    const grid_section g{r.x, r.y, r.width, r.height};
    return g.x >= 0 && g.y >= 0 && g.width >= 1 && g.height >= 1 && g.x + g.width <= AAA_GRID_WIDTH &&
           g.y + g.height <= AAA_GRID_HEIGHT;
}

// The total gain in dB that moves `level` percent to `target` percent.
float gainTo(float target, float level, float gainLinear)
{
    return 20.0f * std::log10(target / std::max(level, Sensor::MIN_LEVEL) * gainLinear);
}

} // namespace

Sensor::Sensor(SensorId id) : id_(id) {}

void Sensor::clearFaces()
{
    reportedFaces_.clear();
    averageFaces_.clear();
}

void Sensor::setCrop(const WideCrop& crop)
{
    crop_ = crop;
}

void Sensor::setCurrentSensor(SensorId current, const StatMeasureRegion& region)
{
    region_ = current == id_ && regionOnGrid(region) ? region : StatMeasureRegion{};
    currentSensor_ = current;
}

bool Sensor::isFaceInCrop(const face_data& face) const
{
    return crop_.x0 < face.centerx && face.centerx < crop_.x1 && crop_.y0 < face.centery && face.centery < crop_.y1;
}

bool Sensor::addFace(const face_data& face, DbVal totalGain, unsigned frame)
{
    if (!faceRecordValid(face))
        return false;
    reportedFaces_.push_front({face.avg, face.conf, face.centerx, face.centery, face.width, face.num,
                               std::pow(10.0f, totalGain / 20.0f), frame});
    return true;
}

void Sensor::updateStatistics(const float* statistics)
{
    float sum = 0;
    for (int y = region_.y; y < region_.y + region_.height; ++y)
        for (int x = region_.x; x < region_.x + region_.width; ++x)
            sum += statistics[id_ * AAA_GRID_CELLS + y * AAA_GRID_WIDTH + x];
    average_ = sum / static_cast<float>(region_.width * region_.height);
}

void Sensor::calculateOptimalTotalGainWithAverage(SensorResult& result) const
{
    result.faceAverage = -1;
    result.facesValid = false;
    result.optimalTotalGain = gainTo(manualBacklightCompensation_ ? 26.0f : 18.0f, average_, totalGainLinear_);
}

void Sensor::handleFaceBuffer(unsigned frame)
{
    while (reportedFaces_.size() > 500)
        reportedFaces_.pop_back();
    float weighted = 0;
    float weight = 0;
    int count = 0;
    for (const ReportedFace& face : reportedFaces_) {
        if (frame - face.frame > 59)
            break;
        const float c = std::clamp(face.avg / 2.55f, 0.0f, 100.0f);
        weighted += face.width * c / face.gainLinear;
        weight += face.width;
        ++count;
    }
    averageFaces_.push_front(count >= 3 ? AverageFace{weighted / weight, count} : AverageFace{0, 0});
}

void Sensor::calculateOptimalTotalGainWithFaces(SensorResult& result, unsigned frame)
{
    if (frame - lastFaceBufferFrame_ > 59) {
        handleFaceBuffer(frame);
        lastFaceBufferFrame_ = frame;
    }
    if (averageFaces_.size() > 30)
        averageFaces_.pop_back();
    if (averageFaces_.empty())
        return;
    int sum = 0;
    float weighted = 0;
    for (const AverageFace& window : averageFaces_) {
        sum += window.count;
        weighted += static_cast<float>(window.count) * window.value;
    }
    result.faceCount = sum;
    if (isActive() && !isFacesInCrop(frame))
        return;
    if (sum >= 10) {
        const float level = totalGainLinear_ * weighted / static_cast<float>(sum);
        result.faceAverage = level;
        result.facesValid = true;
        result.optimalTotalGain = gainTo(14.0f, level, totalGainLinear_);
    }
}

bool Sensor::isFacesInCrop(unsigned frame)
{
    assert(isActive());
    int inside = 0;
    for (auto it = reportedFaces_.begin(); it != reportedFaces_.end(); ++it) {
        if (frame - it->frame >= 900) {
            reportedFaces_.erase(it, reportedFaces_.end());
            return false;
        }
        const face_data face{it->avg, it->conf, it->centerx, it->centery, it->width, it->num};
        if (isFaceInCrop(face) && ++inside > 2)
            return true;
    }
    return false;
}

void Sensor::setRegion(const StatMeasureRegion& region)
{
    region_ = regionOnGrid(region) ? region : StatMeasureRegion{};
}

void Sensor::resetRegion()
{
    region_ = StatMeasureRegion{};
}

void Sensor::setTotalGain(DbVal db)
{
    totalGainLinear_ = std::pow(10.0f, db / 20.0f);
}
