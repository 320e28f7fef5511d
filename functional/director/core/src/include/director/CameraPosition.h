// Where a camera looks and how far it zooms.
#pragma once

#include "director/CameraOffset.h"

namespace director {

class CameraPosition {
public:
    CameraPosition() = default;
    CameraPosition(float azimuth, float elevation, float zoom);
    CameraPosition(float azimuth, float elevation, float optical, float digital);

    float const& getAzimuth() const { return azimuth_; }
    float const& getElevation() const { return elevation_; }
    // Always optical x digital.
    float const& getZoomFactor() const { return zoom_; }
    float const& getOpticalZoomFactor() const { return optical_; }
    float const& getDigitalZoomFactor() const { return digital_; }
    void setAzimuth(float azimuth) { azimuth_ = azimuth; }
    void setElevation(float elevation) { elevation_ = elevation; }
    void setOpticalAndDigital(float optical, float digital);

    // Applies a calibration offset to the orientation; the zoom is untouched.
    CameraPosition operator+(CameraOffset const& offset) const;
    CameraPosition& operator+=(CameraOffset const& offset);
    CameraPosition& operator-=(CameraOffset const& offset);

    bool isOrientationAndZoomFactorEqual(CameraPosition const& other) const;
    // A move between the two positions needs no optical zoom change.
    bool isChangeDigitalOnly(CameraPosition const& other) const;

private:
    float azimuth_ = 0.0f;
    float elevation_ = 0.0f;
    float optical_ = 1.0f;
    float digital_ = 1.0f;
    float zoom_ = 1.0f;
};

} // namespace director
