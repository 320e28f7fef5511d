// An axis-aligned rectangle on a camera image, in normalised sensor units.
#pragma once

#include <limits>

#include "director/Position.h"

namespace director {

// The operations assume left <= right and top <= bottom but do not enforce it.
class SensorArea {
public:
    constexpr SensorArea() = default;
    constexpr SensorArea(SensorPosition const& topLeft, SensorPosition const& bottomRight)
        : topLeft_(topLeft), bottomRight_(bottomRight)
    {
    }
    SensorArea(SensorPosition const& center, float width, float height);

    float left() const { return topLeft_.x; }
    float top() const { return topLeft_.y; }
    float right() const { return bottomRight_.x; }
    float bottom() const { return bottomRight_.y; }
    float centerX() const { return (left() + right()) / 2; }
    float centerY() const { return (top() + bottom()) / 2; }
    SensorPosition center() const { return {centerX(), centerY()}; }

    // Each 0 when a coordinate is NaN.
    float width() const;
    float height() const;
    float area() const;
    bool empty() const { return area() == 0.0f; }
    bool isValid() const;

    // Touching areas do not intersect: the result is then undefined.
    SensorArea intersection(SensorArea const& other) const;
    float overlapRatio(SensorArea const& other) const;

    void extendWith(SensorArea const& other);
    void resize(float factor);
    void cap(float minX, float maxX, float minY, float maxY);
    void move(float dx, float dy);

    bool operator==(SensorArea const& other) const;
    bool operator!=(SensorArea const& other) const { return !(*this == other); }

    // Borders included.
    bool contains(SensorPosition const& p) const;
    bool contains(SensorArea const& other, float margin) const;
    bool near(SensorArea const& other, float tolerance) const;

protected:
    SensorPosition topLeft_;
    SensorPosition bottomRight_;
};

// The neutral start value for growing an area with extendWith.
inline constexpr SensorArea EMPTY_SENSOR_AREA{
    SensorPosition{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()},
    SensorPosition{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}};

} // namespace director
