// A polynomial radial lens model.
#pragma once

#include "director/Distortion.h"
#include "director/MonotonicPolynomial.h"

namespace director {

class PolynomialDistortion : public Distortion {
public:
    // The polynomial maps the distorted radius to the undistorted one.
    explicit PolynomialDistortion(MonotonicPolynomial polynomial);

    SensorPosition undistort(SensorPosition const& p) const override;
    SensorPosition distort(SensorPosition const& p) const override;

private:
    MonotonicPolynomial polynomial_;
};

} // namespace director
