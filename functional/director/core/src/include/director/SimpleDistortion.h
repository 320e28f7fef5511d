// A clamped linear radial lens model.
#pragma once

#include "director/Distortion.h"
#include "director/Range.h"

namespace director {

// At undistorted radius r the distortion is d(r) = clamp(offset + slope * r,
// minimum, maximum) and a position p lands at p * (1 + d(r)).
class SimpleDistortion : public Distortion {
public:
    // The clamps are the smaller and the larger of a and b. Parameters that let
    // 1 + d reach 0 are a programming error.
    SimpleDistortion(float a, float b, float slope, float offset);
    // A constant radial scale of 1 + value.
    explicit SimpleDistortion(float value);

    SensorPosition undistort(SensorPosition const& p) const override;
    SensorPosition distort(SensorPosition const& p) const override;

    bool validDistortion() const;
    float value(SensorPosition const& p) const;
    // The distortion at a distorted radius: the inverse of the model.
    float distortion(float rd) const;
    float undistortedRadius(float rd) const;
    bool isMaximumDistortion(float rd) const;
    // The distorted radii at which the distortion is not clamped.
    Range findLinearDistortedRadiusRange() const;
    float getSlope() const { return slope_; }
    float getOffset() const { return offset_; }

private:
    float slope_;
    float offset_;
    float minimum_;
    float maximum_;
    Range linearRange_;
};

} // namespace director
