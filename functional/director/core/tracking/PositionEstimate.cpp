#include "director/PositionEstimate.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "director/Trigonometry.h"

namespace director::detail {

SphericVector& SphericVector::operator*=(float k)
{
    azimuth *= k;
    elevation *= k;
    distance *= k;
    return *this;
}

SphericVector& SphericVector::operator/=(float k)
{
    azimuth /= k;
    elevation /= k;
    distance /= k;
    return *this;
}

SphericVector& SphericVector::operator+=(SphericVector const& v)
{
    azimuth += v.azimuth;
    elevation += v.elevation;
    distance += v.distance;
    return *this;
}

SphericVector& SphericVector::operator-=(SphericVector const& v)
{
    azimuth -= v.azimuth;
    elevation -= v.elevation;
    distance -= v.distance;
    return *this;
}

bool SphericVector::zero() const
{
    return azimuth == 0.0f && elevation == 0.0f && distance == 0.0f;
}

float SphericVector::length() const
{
    return std::sqrt(azimuth * azimuth + elevation * elevation + distance * distance);
}

float SphericVector::dotProduct(SphericVector const& v) const
{
    return azimuth * v.azimuth + elevation * v.elevation + distance * v.distance;
}

void SphericVector::abs()
{
    azimuth = std::fabs(azimuth);
    elevation = std::fabs(elevation);
    distance = std::fabs(distance);
}

SphericVector operator*(SphericVector v, float k)
{
    return v *= k;
}

SphericVector operator/(SphericVector v, float k)
{
    return v /= k;
}

SphericVector operator+(SphericVector v, SphericVector const& w)
{
    return v += w;
}

SphericVector operator-(SphericVector v, SphericVector const& w)
{
    return v -= w;
}

PositionEstimate::PositionEstimate(Samples const& samples, bool moving, bool loose)
{
    if (moving && samples.size() >= 2) {
        calculateMovingEstimate(samples);
    } else if (loose) {
        calculateLooseEstimate(samples);
    } else {
        calculateStationaryEstimate(samples);
    }
}

void PositionEstimate::calculateStationaryEstimate(Samples const& positions)
{
    assert(positions.size() >= 1);
    SphericVector low(positions.front().first);
    SphericVector high = low;
    for (auto const& [p, tick] : positions) {
        low.azimuth = std::min(low.azimuth, p.azimuth());
        low.elevation = std::min(low.elevation, p.elevation());
        low.distance = std::min(low.distance, p.distance());
        high.azimuth = std::max(high.azimuth, p.azimuth());
        high.elevation = std::max(high.elevation, p.elevation());
        high.distance = std::max(high.distance, p.distance());
    }
    center_ = (low + high) / 2.0f;
    SphericVector const range = high - low;
    float const w = calcFaceAngularWidth(center_.distance);
    halfWidth_ = (range.azimuth + 2.0f * w) / 2.0f;
    halfHeight_ = (range.elevation + 2.0f * w) / 2.0f;
    halfDepth_ = (range.distance + 1.6f * center_.distance) / 2.0f;
    origin_ = center_;
    direction_ = {};
    newestStepDirection_ = {};
    speed_ = 0.0f;
    originTick_ = 0;
    tick_ = 0;
}

void PositionEstimate::calculateLooseEstimate(Samples const& positions)
{
    calculateStationaryEstimate(positions);
    halfWidth_ *= 2.0f;
    halfHeight_ *= 2.0f;
    halfDepth_ *= 2.0f;
}

void PositionEstimate::calculateMovingEstimate(Samples const& positions)
{
    assert(positions.size() >= 2);
    origin_ = SphericVector(positions.front().first);
    originTick_ = positions.front().second;
    direction_ = {};
    newestStepDirection_ = {};
    for (std::size_t i = 0; i + 1 < positions.size(); ++i) {
        auto const& [newer, newerTick] = positions[i];
        auto const& [older, olderTick] = positions[i + 1];
        SphericVector step = SphericVector(newer) - SphericVector(older);
        int const ticks = newerTick - olderTick;
        if (ticks > 0) {
            step /= static_cast<float>(ticks);
        }
        direction_ += step;
        if (i == 0) {
            float const angular = std::sqrt(step.azimuth * step.azimuth + step.elevation * step.elevation);
            newestStepDirection_ = SphericVector(step.azimuth, step.elevation, 0.0f) / angular;
        }
    }
    direction_.distance = 0.0f;
    float const pairs = static_cast<float>(positions.size() - 1);
    direction_.azimuth /= pairs;
    direction_.elevation /= pairs;
    speed_ = std::sqrt(direction_.azimuth * direction_.azimuth + direction_.elevation * direction_.elevation);
    if (speed_ > 0.0f) {
        direction_ /= speed_;
    } else {
        direction_ = {};
    }
    recalculate(originTick_);
}

void PositionEstimate::recalculate(int tick)
{
    tick_ = tick;
    if (speed_ == 0.0f) {
        center_ = origin_;
        return;
    }
    float const m = static_cast<float>(tick - originTick_ + 1);
    center_ = origin_ + direction_ * (speed_ * m);
    float const w = calcFaceAngularWidth(center_.distance);
    halfDepth_ = (0.8f + 0.02f * m) * center_.distance;
    halfWidth_ = (2.0f + 0.1f * m * speed_) * w;
    halfHeight_ = (1.5f + 0.05f * m * speed_) * w;
}

float PositionEstimate::match(SphericalCoordinate const& c, SphericVector const& dir) const
{
    float da = 0.0f;
    float de = 0.0f;
    float dd = 0.0f;
    if (speed_ == 0.0f) {
        da = c.azimuth() - center_.azimuth;
        de = c.elevation() - center_.elevation;
        dd = c.distance() - center_.distance;
    } else {
        // Without the tick of lead that recalculate gives the centre.
        SphericVector const reference = origin_ + dir * (static_cast<float>(tick_ - originTick_) * speed_);
        SphericVector const d = SphericVector(c) - reference;
        float const p = d.dotProduct(dir);
        SphericVector const r = d - dir * p;
        da = p;
        de = std::sqrt(r.azimuth * r.azimuth + r.elevation * r.elevation);
        dd = r.distance;
    }
    // Written so that NaN offsets score 0 as well.
    if (!(std::fabs(da) < halfWidth_) || !(std::fabs(de) < halfHeight_)) {
        return 0.0f;
    }
    float const x = (halfWidth_ - 2.0f * std::fabs(da)) / halfWidth_;
    float const a = 0.5f + x / (std::fabs(x) + 1.0f);
    float const y = (halfHeight_ - 2.0f * std::fabs(de)) / halfHeight_;
    float const b = 0.5f + y / (std::fabs(y) + 1.0f);
    float c3 = 0.5f;
    if (std::fabs(dd) <= halfDepth_) {
        float const z = (halfDepth_ - 2.0f * std::fabs(dd)) / halfDepth_;
        c3 = (1.5f + z / (std::fabs(z) + 1.0f)) / 2.0f;
    }
    return a * b * c3;
}

float PositionEstimate::match(SphericalCoordinate const& c) const
{
    float score = match(c, direction_);
    // A newest step of zero angular length has no direction.
    if (speed_ != 0.0f && std::isfinite(newestStepDirection_.azimuth) &&
        std::isfinite(newestStepDirection_.elevation)) {
        score = std::max(score, match(c, newestStepDirection_));
    }
    return score;
}

bool PositionEstimate::valid() const
{
    return halfWidth_ != 0.0f || halfHeight_ != 0.0f || halfDepth_ != 0.0f;
}

StandardCoordinate PositionEstimate::getCenter() const
{
    return StandardCoordinate(center_.azimuth, center_.elevation, center_.distance);
}

float PositionEstimate::getAngle() const
{
    if (speed_ == 0.0f) {
        return 0.0f;
    }
    if (direction_.azimuth == 0.0f) {
        return 90.0f;
    }
    return std::atan(direction_.elevation / direction_.azimuth) * 180.0f / static_cast<float>(M_PI);
}

BoundingBox PositionEstimate::getBoundingBox() const
{
    return BoundingBox(center_.azimuth - halfWidth_, center_.azimuth + halfWidth_, center_.elevation - halfHeight_,
                       center_.elevation + halfHeight_, center_.distance - halfDepth_, center_.distance + halfDepth_);
}

} // namespace director::detail
