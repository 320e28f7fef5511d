#include "director/MonotonicPolynomial.h"

#include <cmath>

namespace director {

namespace {

constexpr int bisectionSteps = 30;
constexpr float tolerance = 1e-5f;

} // namespace

MonotonicPolynomial::MonotonicPolynomial(std::vector<float> const& coefficients, Range const& domain)
    : coefficients_(coefficients), domain_(domain)
{
}

float MonotonicPolynomial::function_value(float x) const
{
    float sum = 0.0f;
    for (std::size_t i = 0; i < coefficients_.size(); ++i) {
        sum += coefficients_[i] * std::pow(x, static_cast<float>(i));
    }
    return sum;
}

float MonotonicPolynomial::argument(float y) const
{
    float lo = domain_.min();
    float hi = domain_.max();
    float x = (lo + hi) / 2;
    float const sign = lo > hi ? -1.0f : 1.0f;
    for (int step = 0; step < bisectionSteps && std::fabs(function_value(x) - y) > tolerance; ++step) {
        if ((function_value(x) - y) * sign > 0) {
            hi = x;
        } else {
            lo = x;
        }
        x = (lo + hi) / 2;
    }
    return x;
}

} // namespace director
