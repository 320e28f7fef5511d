#include "director/Trajectory.h"

#include <cassert>
#include <cmath>

namespace director {

namespace {

// Accelerations from the given step up to this many times it are tried.
constexpr float accelerationSearchSpan = 10.0f;

} // namespace

Trajectory::Trajectory(float start, float end, std::size_t duration, float initialSpeed, float acceleration)
    : initialSpeed_(initialSpeed), duration_(static_cast<unsigned>(duration)), start_(start), end_(end),
      distance_(end - start), acceleration_(acceleration)
{
    assert(duration < max_trajectory_duration);
    positions_.assign(duration, 0.0f);
    if (calc_trajectory()) {
        fill_trajectory();
        correct_overshoot();
    } else {
        fill_linear_trajectory();
    }
}

float Trajectory::operator[](std::size_t i) const
{
    assert(i < positions_.size());
    return positions_[i];
}

float Trajectory::speed(std::size_t i) const
{
    if (i == 0) {
        return positions_.size() >= 2 ? positions_[1] - positions_[0] : 0.0f;
    }
    if (i < positions_.size()) {
        return positions_[i] - positions_[i - 1];
    }
    return 0.0f;
}

bool Trajectory::calc_trajectory()
{
    // The search below would never end; such a move is made linearly.
    if (!std::isfinite(initialSpeed_) || !std::isfinite(distance_)) {
        return false;
    }
    // A move backwards is planned as the same move forwards.
    bool const mirrored = distance_ < 0.0f;
    float const sign = mirrored ? -1.0f : 1.0f;
    float const n = static_cast<float>(duration_);
    float const d = std::fabs(distance_);
    float const v0 = sign * initialSpeed_;
    overshoot_ = n * v0 > d;
    float const s = overshoot_ ? -1.0f : 1.0f;
    float const a0 = acceleration_;

    bool planned = false;
    if (accelerationSearchSpan * a0 > a0) {
        for (float a = a0; !planned && a < accelerationSearchSpan * a0; a += a0) {
            float const c = overshoot_ ? v0 : v0 + (n * a - v0) / 2;
            float const highest = a * std::ceil(c / a);
            for (float v = a; v <= highest; v += a) {
                float const u = overshoot_ ? (v0 - v) / a : (v - v0) / a;
                float const t = v / a;
                float const r = n - u - t;
                if (u < 0.0f || t < 0.0f || r < 0.0f) {
                    continue;
                }
                accelerationSteps_ = u;
                decelerationSteps_ = t;
                cruiseSteps_ = r;
                accelerationDistance_ = u * v0 + s * (a / 2) * u * u;
                decelerationDistance_ = (a / 2) * t * t;
                cruiseDistance_ = r * v;
                cruiseSpeed_ = v;
                acceleration_ = a;
                if (accelerationDistance_ + decelerationDistance_ + cruiseDistance_ >= d) {
                    planned = true;
                    break;
                }
            }
        }
    }
    accelerationDistance_ *= sign;
    decelerationDistance_ *= sign;
    cruiseDistance_ *= sign;
    cruiseSpeed_ *= sign;
    if (planned) {
        acceleration_ *= sign;
    }
    return planned;
}

void Trajectory::fill_trajectory()
{
    float const s = overshoot_ ? -1.0f : 1.0f;
    float const a = acceleration_;
    float const v = cruiseSpeed_;
    float const up = std::round(accelerationSteps_);
    float const cruise = std::round(cruiseSteps_);
    for (std::size_t step = 1; step <= positions_.size(); ++step) {
        float const i = static_cast<float>(step);
        float p;
        if (i <= up) {
            p = start_ + i * initialSpeed_ + s * (a / 2) * i * i;
        } else if (i <= up + cruise) {
            p = start_ + accelerationDistance_ + (i - up) * v;
        } else {
            float const e = i - up - cruise;
            p = start_ + accelerationDistance_ + cruiseDistance_ + e * v - (a / 2) * e * e;
        }
        positions_[step - 1] = p;
    }
}

void Trajectory::correct_overshoot()
{
    if (positions_.empty()) {
        return;
    }
    float const d = positions_.back() - end_;
    if (d == 0.0f) {
        return;
    }
    float const n = static_cast<float>(positions_.size());
    for (std::size_t i = 0; i < positions_.size(); ++i) {
        positions_[i] -= static_cast<float>(i + 1) * d / n;
    }
}

void Trajectory::fill_linear_trajectory()
{
    float const n = static_cast<float>(positions_.size());
    for (std::size_t i = 1; i <= positions_.size(); ++i) {
        positions_[i - 1] = start_ + (end_ - start_) * static_cast<float>(i) / n;
    }
}

} // namespace director
