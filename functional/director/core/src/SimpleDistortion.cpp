#include "director/SimpleDistortion.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

namespace director {

namespace {

// Below this slope the law counts as constant.
constexpr float flatSlope = 0.001f;
// Positions this close to the centre have no direction to scale along.
constexpr float centreRadius = 0.001f;

} // namespace

SimpleDistortion::SimpleDistortion(float a, float b, float slope, float offset)
    : slope_(slope), offset_(offset), minimum_(std::min(a, b)), maximum_(std::max(a, b)), linearRange_(0.0f, 0.0f)
{
    linearRange_ = findLinearDistortedRadiusRange();
    assert(validDistortion());
}

SimpleDistortion::SimpleDistortion(float value) : SimpleDistortion(value, value, 0.0f, value) {}

bool SimpleDistortion::validDistortion() const
{
    return std::fabs(offset_ + 1.0f) >= 0.001f && minimum_ > -1.0f;
}

Range SimpleDistortion::findLinearDistortedRadiusRange() const
{
    if (std::fabs(slope_) < flatSlope) {
        return Range(0.0f, 0.0f);
    }
    // The undistorted radii where the linear law meets the clamps, and where
    // they land on the image.
    float const r1 = (minimum_ - offset_) / slope_;
    float const r2 = (maximum_ - offset_) / slope_;
    float const d1 = (1.0f + slope_ * r1 + offset_) * r1;
    float const d2 = (1.0f + slope_ * r2 + offset_) * r2;
    return Range(d1, d2);
}

float SimpleDistortion::value(SensorPosition const& p) const
{
    return std::clamp(offset_ + slope_ * p.centerDistance(), minimum_, maximum_);
}

SensorPosition SimpleDistortion::distort(SensorPosition const& p) const
{
    return (1.0f + value(p)) * p;
}

bool SimpleDistortion::isMaximumDistortion(float rd) const
{
    return (slope_ > 0.0f && rd > linearRange_.max()) || (slope_ <= 0.0f && rd < linearRange_.min());
}

float SimpleDistortion::distortion(float rd) const
{
    if (std::fabs(slope_) < flatSlope) {
        // Clamped as the forward law clamps it, so that an offset outside the
        // clamps still inverts.
        return std::clamp(offset_, minimum_, maximum_);
    }
    if (linearRange_.contains(rd)) {
        // rd = (1 + offset + slope * r) * r, solved for r.
        float const a = slope_;
        float const b = 1.0f + offset_;
        float const c = -rd;
        if (!(b * b - 4 * a * c >= 0)) {
            // Flushed: the assertion below ends the process without doing so.
            fmt::print("a: {:.2f}, b: {:.2f}, c: {:.2f}\n", a, b, c);
            std::fflush(stdout);
        }
        assert(b * b - 4 * a * c >= 0);
        float const r = -b / (2 * a) + std::sqrt(b * b - 4 * a * c) / (2 * a);
        return offset_ + slope_ * r;
    }
    return isMaximumDistortion(rd) ? maximum_ : minimum_;
}

float SimpleDistortion::undistortedRadius(float rd) const
{
    return rd / (1.0f + distortion(rd));
}

SensorPosition SimpleDistortion::undistort(SensorPosition const& p) const
{
    float const rd = p.centerDistance();
    float const d = distortion(rd);
    if (rd < centreRadius) {
        return {0.0f, 0.0f};
    }
    return ((rd / (1.0f + d)) / rd) * p;
}

} // namespace director
