#include "director/TableBasedProjection.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "director/SaturatingCast.h"

namespace director {

namespace {

constexpr int reverseSearchSteps = 20;

// The table sampled at pos in [0, 1], evenly spaced; beyond the last entry the
// last two entries are extended linearly.
float interpolated_lookup(float pos, std::vector<float> const& table)
{
    assert(!table.empty());
    assert(pos >= 0);
    std::size_t const n = table.size();
    float const x = pos * static_cast<float>(n - 1);
    // Compared before the conversion, so that a huge position cannot overflow
    // the index.
    if (x >= static_cast<float>(n - 1)) {
        float const last = table.at(n - 1);
        return last + (last - table.at(n - 2)) * (x - static_cast<float>(n - 1));
    }
    std::size_t const i = detail::saturatingCast<std::size_t>(x);
    float const f = x - static_cast<float>(i);
    return (1 - f) * table[i] + f * table[i + 1];
}

std::pair<float, float> radialDirection(float x, float y, float rho)
{
    if (rho == 0.0f) {
        return {x, y};
    }
    return {x / rho, y / rho};
}

} // namespace

TableBasedProjection::TableBasedProjection(float const* table, unsigned n) : forward_(table, table + n)
{
    scale_forward_table();
    build_reverse_table();
    scale_ = forward_.front();
}

TableBasedProjection::TableBasedProjection(float const* table, unsigned n, float scale)
    : scale_(scale), forward_(table, table + n)
{
    scale_forward_table();
    build_reverse_table();
}

TableBasedProjection::TableBasedProjection(TableBasedProjection const& first, TableBasedProjection const& second)
    : scale_(1.0f)
{
    inputRange_ = std::max(1.0f, first.reverse_project(second.project(1.0f)));
    outputRange_ = std::max(1.0f, second.reverse_project(first.project(1.0f)));
    float const length = static_cast<float>(std::max(first.forward_.size(), second.forward_.size())) * inputRange_;
    // Both tables come from the code; a length that is not a sane number is a
    // broken lens description.
    assert(std::isfinite(length));
    std::size_t const n = detail::saturatingCast<std::size_t>(length);
    forward_.resize(n);
    forward_.at(0) = 1.0f / (first.reverse_.at(0) * first.scale_ * (second.forward_.at(0) / second.scale_));
    for (std::size_t i = 1; i < n; ++i) {
        float const m = static_cast<float>(i) * inputRange_ / static_cast<float>(n - 1);
        forward_[i] = second.reverse_project(first.project(m)) / m;
    }
    build_reverse_table();
}

TableBasedProjection const& TableBasedProjection::IDENTITY()
{
    static float const ones[] = {1.0f, 1.0f, 1.0f, 1.0f};
    static TableBasedProjection const identity(ones, 4);
    return identity;
}

float TableBasedProjection::forwardRatio(float u) const
{
    return interpolated_lookup(u / inputRange_, forward_);
}

float TableBasedProjection::project(float r) const
{
    float const u = r / scale_;
    return u * forwardRatio(u);
}

float TableBasedProjection::reverse_project(float r) const
{
    return r * interpolated_lookup(r / outputRange_, reverse_) * scale_;
}

std::pair<float, float> TableBasedProjection::project(float x, float y, float k) const
{
    float const rho = std::sqrt(x * x + y * y);
    if (!std::isfinite(rho)) {
        return {x, y};
    }
    auto const [dx, dy] = radialDirection(x, y, rho);
    float const d = rho / k / scale_;
    float const radius = d * forwardRatio(d) * k;
    return {dx * radius, dy * radius};
}

std::pair<float, float> TableBasedProjection::reverse_project(float x, float y, float k) const
{
    float const rho = std::sqrt(x * x + y * y);
    if (!std::isfinite(rho)) {
        return {x, y};
    }
    auto const [dx, dy] = radialDirection(x, y, rho);
    float const d = rho / k;
    float const radius = d * interpolated_lookup(d / outputRange_, reverse_) * scale_ * k;
    return {dx * radius, dy * radius};
}

void TableBasedProjection::scale_forward_table()
{
    float const last = forward_.at(forward_.size() - 1);
    for (float& entry : forward_) {
        entry /= last;
    }
}

void TableBasedProjection::build_reverse_table()
{
    std::size_t const n = forward_.size();
    reverse_.assign(n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        reverse_[i] = 1.0f / reverse_lookup(static_cast<float>(i) * outputRange_ / static_cast<float>(n - 1));
    }
}

float TableBasedProjection::reverse_lookup(float y) const
{
    if (y == 0.0f) {
        return forwardRatio(0.0f);
    }
    float const ratioAtOne = forwardRatio(1.0f);
    if (ratioAtOne == y) {
        return ratioAtOne;
    }
    // Bracket the input whose projection u * F(u) is y.
    float lo = 0.0f;
    float hi = 1.0f;
    if (ratioAtOne < y) {
        lo = 1.0f;
        hi = 2.0f;
    }
    float loRatio = forwardRatio(lo);
    float hiRatio = forwardRatio(hi);
    for (int step = 0; step < reverseSearchSteps; ++step) {
        float const m = (lo + hi) / 2;
        float const ratio = forwardRatio(m);
        float const projected = m * ratio;
        if (projected == y) {
            return ratio;
        }
        if (projected < y) {
            lo = m;
            loRatio = ratio;
        } else {
            hi = m;
            hiRatio = ratio;
        }
    }
    return (loRatio + hiRatio) / 2;
}

} // namespace director
