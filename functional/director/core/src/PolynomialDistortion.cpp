#include "director/PolynomialDistortion.h"

#include <utility>

namespace director {

namespace {

constexpr float centreRadius = 0.001f;

} // namespace

PolynomialDistortion::PolynomialDistortion(MonotonicPolynomial polynomial) : polynomial_(std::move(polynomial)) {}

SensorPosition PolynomialDistortion::undistort(SensorPosition const& p) const
{
    float const r = p.centerDistance();
    float const u = polynomial_.function_value(r);
    if (r < centreRadius) {
        return {0.0f, 0.0f};
    }
    return (u / r) * p;
}

SensorPosition PolynomialDistortion::distort(SensorPosition const& p) const
{
    float const r = p.centerDistance();
    float const x = polynomial_.argument(r);
    if (r < centreRadius) {
        return {0.0f, 0.0f};
    }
    return (x / r) * p;
}

} // namespace director
