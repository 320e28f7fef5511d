// Where a tracked person is expected to be: a box around the spread of its
// recent positions while it sits still, or a region that travels along its
// mean direction at its mean speed, growing the longer no sample arrives.
#pragma once

#include <utility>
#include <vector>

#include "director/BoundingBox.h"
#include "director/Position.h"

namespace director::detail {

// Azimuth, elevation and distance (degrees, degrees, metres) or their rates
// per tick.
class SphericVector {
public:
    SphericVector() = default;
    SphericVector(float azimuth, float elevation, float distance)
        : azimuth(azimuth), elevation(elevation), distance(distance)
    {
    }
    explicit SphericVector(SphericalCoordinate const& c)
        : azimuth(c.azimuth()), elevation(c.elevation()), distance(c.distance())
    {
    }

    SphericVector& operator*=(float k);
    SphericVector& operator/=(float k);
    SphericVector& operator+=(SphericVector const& v);
    SphericVector& operator-=(SphericVector const& v);

    bool zero() const;
    float length() const;
    float dotProduct(SphericVector const& v) const;
    void abs();

    float azimuth = 0.0f;
    float elevation = 0.0f;
    float distance = 0.0f;
};

SphericVector operator*(SphericVector v, float k);
SphericVector operator/(SphericVector v, float k);
SphericVector operator+(SphericVector v, SphericVector const& w);
SphericVector operator-(SphericVector v, SphericVector const& w);

class PositionEstimate {
public:
    // A position with the tick it was seen at; lists run newest first.
    using Samples = std::vector<std::pair<StandardCoordinate, int>>;

    // Every field 0: not valid.
    PositionEstimate() = default;
    // A moving estimate needs two samples; with fewer the stationary one is
    // made. loose doubles a stationary estimate's extents.
    PositionEstimate(Samples const& samples, bool moving, bool loose);

    void calculateStationaryEstimate(Samples const& samples);
    void calculateLooseEstimate(Samples const& samples);
    void calculateMovingEstimate(Samples const& samples);

    // Moves a moving region on to the tick; a stationary one stays.
    void recalculate(int tick);

    // 1 at the centre, 0 outside; a wrong distance at most halves it.
    float match(SphericalCoordinate const& c) const;
    float match(SphericalCoordinate const& c, SphericVector const& direction) const;

    bool valid() const;
    StandardCoordinate getCenter() const;
    float getWidth() const { return 2.0f * halfWidth_; }
    float getHeight() const { return 2.0f * halfHeight_; }
    float getDepth() const { return 2.0f * halfDepth_; }
    float getSpeed() const { return speed_; }
    int getTick() const { return tick_; }
    // Degrees; 0 when not moving.
    float getAngle() const;
    BoundingBox getBoundingBox() const;

private:
    SphericVector center_;
    float halfWidth_ = 0.0f;
    float halfHeight_ = 0.0f;
    float halfDepth_ = 0.0f;
    SphericVector direction_;
    SphericVector newestStepDirection_;
    float speed_ = 0.0f;
    SphericVector origin_;
    int originTick_ = 0;
    int tick_ = 0;
};

} // namespace director::detail
