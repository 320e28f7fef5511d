// The director's model of one camera.
//
// Where the camera sits relative to the system reference point, its sensor
// and motion grid, its lens, how far it can pan and tilt, its roll, its
// default and full-overview positions, the limits on the digital director's
// crops and the current view limits. Every geometric conversion of the
// director takes one. The Builder is the only way to make valid traits.
#pragma once

#include "director/CameraPosition.h"
#include "director/CropConstraintsBoundary.h"
#include "director/Distortion.h"
#include "director/Position.h"
#include "director/Range.h"
#include "director/SensorArea.h"

namespace director {

// How far the picture may be rolled to keep room verticals upright.
enum RollCompensationType : int {
    NoRollCompensation = 0,
    WideRollCompensation = 1,   // up to 10 degrees
    NarrowRollCompensation = 2, // up to 3 degrees
};

class CameraTraits {
public:
    class Builder;

    // Invalid traits (id '*').
    CameraTraits();
    CameraTraits(char id, Vector3d offset, int xResolution, int yResolution, int detectorXResolution,
                 int detectorYResolution, int motionCols, int motionRows, int firstMotionPixelX, int firstMotionPixelY,
                 Range azimuthRange, Range elevationRange, float roll, Distortion const* distortion,
                 Range focalLengthRange, float pixelPitch, float defaultAzimuth, float defaultElevation, float maxZoom,
                 float zoomFactorAtWide, float extraHeadRoom, RollCompensationType type,
                 CropConstraintsBoundary boundary, CameraPosition fullOverviewPosition);

    bool valid() const { return id_ != '*'; }
    char cameraId() const { return id_; }
    Vector3d const& offset() const { return offset_; }
    int detectorXResolution() const { return detectorXResolution_; }
    int detectorYResolution() const { return detectorYResolution_; }
    int xResolution() const { return xResolution_; }
    int yResolution() const { return yResolution_; }
    int motionCols() const { return motionCols_; }
    int motionRows() const { return motionRows_; }
    int firstMotionPixelX() const { return firstMotionPixelX_; }
    int firstMotionPixelY() const { return firstMotionPixelY_; }
    Range const& azimuthRange() const { return azimuthRange_; }
    Range const& elevationRange() const { return elevationRange_; }
    Range const& focalLengthRange() const { return focalLengthRange_; }
    Range const& hFovRange() const { return hFovRange_; }
    Range const& vFovRange() const { return vFovRange_; }
    float fixedRoll() const { return roll_; }
    float pixelPitch() const { return pixelPitch_; }
    float defaultAzimuth() const { return defaultAzimuth_; }
    float defaultElevation() const { return defaultElevation_; }
    float maxZoom() const { return maxZoom_; }
    float zoomFactorAtWide() const { return zoomFactorAtWide_; }
    float extraHeadRoom() const { return extraHeadRoom_; }
    Distortion const* getDistortion() const { return distortion_; }
    RollCompensationType getRollCompensationType() const { return rollCompensationType_; }
    CropConstraintsBoundary const& cropConstraintsBoundary() const { return cropConstraintsBoundary_; }
    CameraPosition const& fullOverviewPosition() const { return fullOverviewPosition_; }
    SensorArea const& viewLimits() const { return viewLimits_; }

    // Neither pans, tilts nor zooms optically.
    bool fixed() const;
    // Only for a camera that cannot pan (tilt).
    float fixedAzimuth() const;
    float fixedElevation() const;
    // The fields of view at the wide end.
    float fixedHfov() const { return hFovRange_.max(); }
    float fixedVfov() const { return vFovRange_.max(); }
    CameraPosition fixedPosition() const;

    SensorPosition distort(SensorPosition const& p) const { return distortion_->distort(p); }
    SensorPosition undistort(SensorPosition const& p) const { return distortion_->undistort(p); }

    float sensorWidth() const { return static_cast<float>(xResolution_) * pixelPitch_; }
    float sensorHeight() const { return static_cast<float>(yResolution_) * pixelPitch_; }
    float sensorAspectRatio() const { return static_cast<float>(xResolution_) / static_cast<float>(yResolution_); }
    // The normalised y of the sensor's bottom edge.
    float sensorBottom() const { return 1.0f / sensorAspectRatio(); }
    float outputAspectRatio() const { return 16.0f / 9.0f; }
    float focalLengthAtWide() const { return focalLengthRange_.min(); }
    float maxRollCompensation() const;

    // The only field that changes after construction.
    void setViewLimits(SensorArea const& limits) { viewLimits_ = limits; }

private:
    char id_;
    Vector3d offset_;
    int detectorXResolution_;
    int detectorYResolution_;
    int xResolution_;
    int yResolution_;
    int motionCols_;
    int motionRows_;
    int firstMotionPixelX_;
    int firstMotionPixelY_;
    Range azimuthRange_;
    Range elevationRange_;
    float roll_;
    Distortion const* distortion_;
    Range focalLengthRange_;
    float pixelPitch_;
    float defaultAzimuth_;
    float defaultElevation_;
    float maxZoom_;
    float zoomFactorAtWide_;
    float extraHeadRoom_;
    Range hFovRange_{0.0f, 0.0f};
    Range vFovRange_{0.0f, 0.0f};
    RollCompensationType rollCompensationType_;
    CropConstraintsBoundary cropConstraintsBoundary_;
    CameraPosition fullOverviewPosition_;
    SensorArea viewLimits_;
};

class CameraTraits::Builder {
public:
    Builder() = default;
    // Every stored field; the derived fields of view and the view limits are
    // not carried.
    explicit Builder(CameraTraits const& traits);

    Builder& id(char id);
    Builder& offset(Vector3d const& offset);
    Builder& detectorResolution(int x, int y);
    Builder& resolution(int x, int y);
    Builder& motionParams(int cols, int rows, int firstPixelX, int firstPixelY);
    // A fixed azimuth, which also becomes the default azimuth.
    Builder& azimuth(float a);
    Builder& azimuth(float a, float b);
    // A fixed elevation, which also becomes the default elevation.
    Builder& elevation(float e);
    Builder& elevation(float a, float b);
    Builder& focalLength(float f);
    Builder& focalLength(float a, float b);
    Builder& roll(float roll);
    Builder& pixelPitch(float pitch);
    Builder& maxZoom(float zoom);
    Builder& zoomFactorAtWide(float zoom);
    Builder& rollCompensation(RollCompensationType type);
    // Keeps the address: the lens must outlive every camera built from it.
    Builder& distortion(Distortion const& distortion);
    Builder& cropConstraintsBoundary(CropConstraintsBoundary const& boundary);
    Builder& defaultPosition(float azimuth, float elevation);
    Builder& fullOverviewPosition(CameraPosition const& position);
    Builder& extraHeadRoom(float headRoom);

    // An id, a focal length and a pixel pitch have been set.
    bool check_valid() const;
    CameraTraits build() const;
    void build(CameraTraits& target) const;

private:
    static constexpr float unset = -1.0f;

    char id_ = '*';
    Vector3d offset_;
    int detectorXResolution_ = 1920;
    int detectorYResolution_ = 1080;
    int xResolution_ = 1920;
    int yResolution_ = 1080;
    int motionCols_ = 0;
    int motionRows_ = 0;
    int firstMotionPixelX_ = 0;
    int firstMotionPixelY_ = 0;
    Range azimuthRange_{0.0f, 0.0f};
    Range elevationRange_{0.0f, 0.0f};
    float roll_ = 0.0f;
    Distortion const* distortion_ = &Distortion::ZERO();
    Range focalLengthRange_{unset, unset};
    float pixelPitch_ = unset;
    float defaultAzimuth_ = 0.0f;
    float defaultElevation_ = 0.0f;
    float maxZoom_ = 1.0f;
    float zoomFactorAtWide_ = 1.0f;
    float extraHeadRoom_ = 0.0f;
    RollCompensationType rollCompensationType_ = NoRollCompensation;
    CropConstraintsBoundary cropConstraintsBoundary_;
    CameraPosition fullOverviewPosition_{0.0f, 0.0f, 1.0f};
};

} // namespace director
