/*
 * Computes with boxes bounded in azimuth, elevation and range: merging, cutting, comparing and
 * converting them for a camera. Larger azimuths lie further left, which decides the order of the
 * edges in each conversion. The conversions place the edges at the box's average distance, so a
 * box needs a meaningful range before it is turned into a camera view, sensor area or crop.
 */
#include "director/BoundingBox.h"

#include <algorithm>
#include <cmath>

#include "director/CameraTraits.h"

namespace director {

namespace {

constexpr float significantDegrees = 1.0f;

// An inverted box thus has size 0 and not a negative one; NaN also becomes 0, since its comparison
// fails.
float positiveOrZero(float v)
{
    return v > 0.0f ? v : 0.0f;
}

} // namespace

// size is the full edge in degrees and the box has no depth: size 10 around azimuth 20 spans 15 to
// 25.
BoundingBox::BoundingBox(SphericalCoordinate const& c, float size)
    : BoundingBox(c.azimuth() - size / 2, c.azimuth() + size / 2, c.elevation() - size / 2, c.elevation() + size / 2,
                  c.distance(), c.distance())
{
}

float BoundingBox::width() const
{
    return positiveOrZero(maxAzimuth_ - minAzimuth_);
}

float BoundingBox::height() const
{
    return positiveOrZero(maxElevation_ - minElevation_);
}

SphericalCoordinate BoundingBox::center() const
{
    return {maxAzimuth_ - (maxAzimuth_ - minAzimuth_) / 2, maxElevation_ - (maxElevation_ - minElevation_) / 2,
            (minRange_ + maxRange_) / 2};
}

bool BoundingBox::isEmpty() const
{
    // Written as a negation so that a NaN edge counts as empty. The height plays no part.
    return !(maxAzimuth_ - minAzimuth_ > 0.0f);
}

void BoundingBox::extendWith(BoundingBox const& other)
{
    minAzimuth_ = std::min(minAzimuth_, other.minAzimuth_);
    maxAzimuth_ = std::max(maxAzimuth_, other.maxAzimuth_);
    minElevation_ = std::min(minElevation_, other.minElevation_);
    maxElevation_ = std::max(maxElevation_, other.maxElevation_);
    minRange_ = std::min(minRange_, other.minRange_);
    maxRange_ = std::max(maxRange_, other.maxRange_);
}

// Judges each edge alone: four edges moved by 0.9 degrees make no difference, a single one moved
// by 1.0 does. Range is ignored.
bool BoundingBox::significantlyDifferent(BoundingBox const& other) const
{
    // A NaN difference fails every comparison and so does not count.
    return std::fabs(minAzimuth_ - other.minAzimuth_) >= significantDegrees ||
           std::fabs(maxAzimuth_ - other.maxAzimuth_) >= significantDegrees ||
           std::fabs(minElevation_ - other.minElevation_) >= significantDegrees ||
           std::fabs(maxElevation_ - other.maxElevation_) >= significantDegrees;
}

BoundingBox BoundingBox::intersection(BoundingBox const& other) const
{
    float const minAz = std::max(minAzimuth_, other.minAzimuth_);
    float const maxAz = std::min(maxAzimuth_, other.maxAzimuth_);
    // Boxes that merely touch share no area, hence >= and not >.
    if (minAz >= maxAz) {
        return EMPTY_BOX;
    }
    float const minEl = std::max(minElevation_, other.minElevation_);
    float const maxEl = std::min(maxElevation_, other.maxElevation_);
    if (minEl >= maxEl) {
        return EMPTY_BOX;
    }
    // The angles are cut but the range spans both boxes, so boxes at different distances can still
    // intersect.
    return {minAz, maxAz, minEl, maxEl, std::min(minRange_, other.minRange_), std::max(maxRange_, other.maxRange_)};
}

BoundingBox BoundingBox::toCameraViewpoint(CameraTraits const& camera) const
{
    // Both sides are converted at the middle elevation; the elevation limits themselves pass
    // through unchanged.
    float const elevation = (minElevation_ + maxElevation_) / 2;
    float const range = averageDistance();
    CameraCoordinate const left = StandardCoordinate(maxAzimuth_, elevation, range).toCameraCoordinate(camera);
    CameraCoordinate const right = StandardCoordinate(minAzimuth_, elevation, range).toCameraCoordinate(camera);
    return {right.azimuth(), left.azimuth(), minElevation_, maxElevation_, minRange_, maxRange_};
}

Crop BoundingBox::toCrop(CameraTraits const& camera) const
{
    return Crop(toSensorArea(camera));
}

SensorArea BoundingBox::toSensorArea(CameraTraits const& camera) const
{
    // The larger azimuth is further left, the larger elevation higher up.
    float const range = averageDistance();
    return {StandardCoordinate(maxAzimuth_, maxElevation_, range).toSensorPosition(camera),
            StandardCoordinate(minAzimuth_, minElevation_, range).toSensorPosition(camera)};
}

} // namespace director
