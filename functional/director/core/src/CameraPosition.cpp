/*
 * Keeps a camera's direction together with its zoom, where the total zoom is the product of the
 * optical and digital parts. Constructors and setter maintain that product, while offsets move the
 * direction alone and must not be NaN.
 */
#include "director/CameraPosition.h"

#include <cassert>
#include <cmath>

namespace director {

// A single zoom counts as purely optical, with a digital factor of 1.
CameraPosition::CameraPosition(float azimuth, float elevation, float zoom)
    : azimuth_(azimuth), elevation_(elevation), optical_(zoom), digital_(1.0f), zoom_(zoom)
{
}

CameraPosition::CameraPosition(float azimuth, float elevation, float optical, float digital)
    : azimuth_(azimuth), elevation_(elevation), optical_(optical), digital_(digital), zoom_(optical * digital)
{
}

void CameraPosition::setOpticalAndDigital(float optical, float digital)
{
    optical_ = optical;
    digital_ = digital;
    zoom_ = optical * digital;
}

CameraPosition CameraPosition::operator+(CameraOffset const& offset) const
{
    CameraPosition moved(*this);
    moved += offset;
    return moved;
}

CameraPosition& CameraPosition::operator+=(CameraOffset const& offset)
{
    assert(!(std::isnan(offset.azimuth) || std::isnan(offset.elevation)));
    azimuth_ += offset.azimuth;
    elevation_ += offset.elevation;
    return *this;
}

CameraPosition& CameraPosition::operator-=(CameraOffset const& offset)
{
    assert(!(std::isnan(offset.azimuth) || std::isnan(offset.elevation)));
    azimuth_ -= offset.azimuth;
    elevation_ -= offset.elevation;
    return *this;
}

bool CameraPosition::isOrientationAndZoomFactorEqual(CameraPosition const& other) const
{
    // Angles must match exactly, but zoom is a rounded product and gets a tolerance. The split is
    // ignored: 2 x 1.5 equals 3 x 1.
    float const zoomDifference = zoom_ - other.zoom_;
    return azimuth_ == other.azimuth_ && elevation_ == other.elevation_ &&
           std::fabs(static_cast<double>(zoomDifference)) < 0.001;
}

bool CameraPosition::isChangeDigitalOnly(CameraPosition const& other) const
{
    // Direction and digital zoom are not compared, so two identical positions also give true.
    return std::fabs(optical_ - other.optical_) < 0.1f;
}

} // namespace director
