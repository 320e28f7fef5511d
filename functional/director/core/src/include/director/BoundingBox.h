// The angular box around a group of people, in room coordinates.
#pragma once

#include <limits>

#include "director/Crop.h"
#include "director/Position.h"
#include "director/SensorArea.h"

namespace director {

class CameraTraits;

class BoundingBox {
public:
    BoundingBox() = default;
    constexpr BoundingBox(float minAzimuth, float maxAzimuth, float minElevation, float maxElevation, float minRange,
                          float maxRange)
        : minAzimuth_(minAzimuth), maxAzimuth_(maxAzimuth), minElevation_(minElevation), maxElevation_(maxElevation),
          minRange_(minRange), maxRange_(maxRange)
    {
    }
    // A square box of size degrees around the point, at its distance.
    BoundingBox(SphericalCoordinate const& c, float size);

    float minAzimuth() const { return minAzimuth_; }
    float maxAzimuth() const { return maxAzimuth_; }
    float minElevation() const { return minElevation_; }
    float maxElevation() const { return maxElevation_; }
    float minRange() const { return minRange_; }
    float maxRange() const { return maxRange_; }

    // Each 0 when not positive.
    float width() const;
    float height() const;
    float area() const { return width() * height(); }
    float averageDistance() const { return (minRange_ + maxRange_) / 2; }
    SphericalCoordinate center() const;
    // Only the azimuth interval counts: a box grown by one person is not empty.
    bool isEmpty() const;

    void extendWith(BoundingBox const& other);
    // Any angular limit moved by a degree or more.
    bool significantlyDifferent(BoundingBox const& other) const;
    BoundingBox intersection(BoundingBox const& other) const;

    bool operator==(BoundingBox const& other) const = default;

    BoundingBox toCameraViewpoint(CameraTraits const& camera) const;
    Crop toCrop(CameraTraits const& camera) const;
    SensorArea toSensorArea(CameraTraits const& camera) const;

private:
    float minAzimuth_ = 0.0f;
    float maxAzimuth_ = 0.0f;
    float minElevation_ = 0.0f;
    float maxElevation_ = 0.0f;
    float minRange_ = 0.0f;
    float maxRange_ = 0.0f;
};

// The neutral start value for growing a box with extendWith.
inline constexpr BoundingBox EMPTY_BOX{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                       std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};

} // namespace director
