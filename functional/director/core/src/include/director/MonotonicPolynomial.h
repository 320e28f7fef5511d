// A polynomial that is monotonic, and therefore invertible, on a domain.
#pragma once

#include <vector>

#include "director/Range.h"

namespace director {

class MonotonicPolynomial {
public:
    MonotonicPolynomial() = default;
    // c0 first: f(x) = sum of c[i] * x^i.
    MonotonicPolynomial(std::vector<float> const& coefficients, Range const& domain);

    std::size_t size() const { return coefficients_.size(); }
    float function_value(float x) const;
    // The x in the domain with f(x) = y, found by bisection. A y that f does
    // not reach on the domain gives an x next to the nearer end.
    float argument(float y) const;

private:
    std::vector<float> coefficients_;
    Range domain_{0.0f, 0.0f};
};

} // namespace director
