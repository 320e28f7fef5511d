// A lens model over a table-based radial projection.
#pragma once

#include "director/Distortion.h"
#include "director/TableBasedProjection.h"

namespace director {

class TabularDistortion : public Distortion {
public:
    explicit TabularDistortion(TableBasedProjection projection);

    SensorPosition undistort(SensorPosition const& p) const override;
    SensorPosition distort(SensorPosition const& p) const override;

private:
    TableBasedProjection projection_;
    // The distance of a 16:9 picture's corner from its centre, sqrt(1 + (9/16)^2).
    float k_ = 1.1473475f;
};

} // namespace director
