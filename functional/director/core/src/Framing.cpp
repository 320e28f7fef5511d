/*
 * Describes a view as a direction, a horizontal field of view in degrees and the camera it belongs
 * to, and converts it to and from crops, zoom positions and other cameras' views. The vertical
 * field is not stored but computed from the horizontal one at 16:9. Crops are reached through
 * sensor positions and whole pixel counts, so a round trip can change a view slightly. The roll
 * angle is tied to the centre it was given for, and changing the centre makes it invalid. The
 * camera is held by pointer and must outlive the framing.
 */
#include "director/Framing.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "director/CameraTraits.h"
#include "director/SaturatingCast.h"
#include "director/Trigonometry.h"

namespace director {

namespace {

constexpr float degreesToRadians = 0.017453292f;
constexpr float radiansToDegrees = 57.295776f;
// Framings made from a position or a crop look this far into the room.
constexpr float defaultDistance = 8.0f;
// Zoom factors this close to 1 are 1, so that the widest view compares equal.
constexpr float unitZoomTolerance = 1e-4f;

CameraTraits const& undefinedCamera()
{
    // Static because the undefined framing keeps a pointer to it for the rest of the program.
    static CameraTraits const camera = CameraTraits::Builder().id('?').focalLength(1.0f).pixelPitch(0.01f).build();
    return camera;
}

// The other field of view of a picture of the given shape at that centre.
// The picture is a rectangle on the flat image plane of a fixed camera, so
// away from the optical axis the same width spans a different angle.
// `along` is the framing's offset along the known axis, `across` along the
// other one, both from the camera's direction.
float crossFieldOfView(float along, float across, float fov, float shape)
{
    // Tangents turn the two edge angles into a width on an image plane at distance 1. On the axis,
    // 90 degrees gives width 2, and shape 9/16 gives half a height of 0.5625 and so 58.7 degrees;
    // 30 degrees across, the same height spans only about 47.9. Both edges must stay within 90
    // degrees of the axis, where the tangent jumps.
    float const w =
        std::fabs(std::tan((along - fov / 2) * degreesToRadians) - std::tan((along + fov / 2) * degreesToRadians));
    float const half = w * shape * 0.5f;
    float const t = std::tan(across * degreesToRadians);
    return std::fabs(std::atan(half + t) * radiansToDegrees - std::atan(t - half) * radiansToDegrees);
}

float clampTo(float v, Range const& range)
{
    // A NaN fails both comparisons and comes back unchanged, so clamping does not make an
    // undefined field of view valid.
    if (v < range.min()) {
        return range.min();
    }
    if (v > range.max()) {
        return range.max();
    }
    return v;
}

} // namespace

Framing::Framing(CameraCoordinate const& center, float hfov, CameraTraits const& camera, FramingType type,
                 float rollAngle)
    : center_(center), hfov_(hfov), camera_(&camera), type_(type), rollAngle_(rollAngle), rollCenter_(center)
{
}

Framing::Framing(CameraCoordinate const& center, float hfov, float vfov, CameraTraits const& camera, FramingType type)
    : Framing(center, hfov, camera, type, 0.0f)
{
    // The known angle is the vertical one here, so elevation is the offset along it, the reverse
    // of getVerticalFieldOfView(). A camera that is not fixed is taken to point at the centre,
    // which leaves both offsets 0.
    float along = 0.0f;
    float across = 0.0f;
    if (camera.fixed()) {
        along = center.elevation() - camera.fixedElevation();
        across = center.azimuth() - camera.fixedAzimuth();
    }
    // The view is widened until the height fits, never narrowed: 40 x 30 degrees on the axis needs
    // about 51 degrees across, so hfov_ becomes 51.
    float const needed = crossFieldOfView(along, across, vfov, 16.0f / 9.0f);
    if (needed > hfov) {
        hfov_ = needed;
    }
}

Framing::Framing(CameraPosition const& position, CameraTraits const& camera, FramingType type)
    : Framing(position, defaultDistance, camera, type)
{
}

Framing::Framing(CameraPosition const& position, float distance, CameraTraits const& camera, FramingType type)
    : Framing(CameraCoordinate(position.getAzimuth(), position.getElevation(), distance),
              detail::calcHfov(camera, position.getZoomFactor()), camera, type, 0.0f)
{
}

Framing::Framing(Crop const& crop, CameraTraits const& camera, FramingType type)
    : Framing(CameraCoordinate(), 0.0f, camera, type, 0.0f)
{
    // The centre and field of view passed to the delegated constructor are placeholders that this
    // call replaces. The roll centre has to be copied afterwards, or isAngleValid() would compare
    // against the placeholder.
    setFromCrop(crop);
    rollCenter_ = center_;
}

Framing::Framing(RotatedRectangle const& rectangle, CameraTraits const& camera, FramingType type)
    : Framing(Crop(rectangle.unrotated()), camera, type)
{
    rollAngle_ = rectangle.angle();
}

Framing const& Framing::UNDEFINED()
{
    // NaN is not greater than 0, so isValid() is false whatever the centre is.
    static Framing const undefined(CameraCoordinate(), std::numeric_limits<float>::quiet_NaN(), undefinedCamera(),
                                   NoType, 0.0f);
    return undefined;
}

Framing Framing::fullOverview(CameraTraits const& camera)
{
    return Framing(CameraCoordinate(camera.defaultAzimuth(), camera.defaultElevation(), defaultDistance),
                   camera.hFovRange().max(), camera, FullOverview, 0.0f);
}

Framing Framing::limitedOverview(CameraTraits const& camera)
{
    // Without view limits the result is the full overview, and its type says so too.
    if (!camera.viewLimits().isValid()) {
        return fullOverview(camera);
    }
    Crop crop(camera.viewLimits());
    // Fitting only shrinks the crop, so the overview never shows anything beyond the limits.
    crop.fitToAspect(camera.outputAspectRatio());
    return Framing(crop, camera, LimitedOverview);
}

void Framing::setFromCrop(Crop const& crop)
{
    CameraTraits const& camera = *camera_;
    // Leaves the type, roll angle and roll centre alone, and sets the distance to the default
    // whatever it was before.
    center_ = SensorPosition(crop.centerX(), crop.centerY()).toCameraCoordinate(camera, defaultDistance);
    float const pixels = static_cast<float>(camera.xResolution()) * (crop.right() - crop.left());
    // A crop width of 2 is the whole row, hence the half: 0.5 on 3840 columns gives 1920 * 0.5 =
    // 960 pixels.
    int const n = detail::saturatingCast<int>(static_cast<double>(pixels) * 0.5);
    hfov_ = detail::pixelWidthToAngularWidth(camera, n, 1.0f);
}

char Framing::getCameraId() const
{
    return camera_->cameraId();
}

std::string Framing::getFramingTypeAsString() const
{
    switch (type_) {
    case NoType: return "NoType";
    case FullOverview: return "FullOverview";
    case LimitedOverview: return "LimitedOverview";
    case Widescope: return "Widescope";
    case TraditionalCloseUp: return "TraditionalCloseUp";
    case ConversationCloseUp: return "ConversationCloseUp";
    case ClusterCloseUp: return "ClusterCloseUp";
    case WhiteboardPreset: return "WhiteboardPreset";
    case CloseupPreset: return "CloseupPreset";
    case Manual: return "Manual";
    }
    return "[Unknown Framing Type]";
}

bool Framing::isValid() const
{
    return center_.valid() && hfov_ > 0.0f;
}

bool Framing::isAngleValid() const
{
    // move(), moveTo() and setFromCrop() change only the centre and so invalidate the roll angle,
    // while zooming keeps it.
    return center_ == rollCenter_;
}

float Framing::getVerticalFieldOfView() const
{
    float along = 0.0f;
    float across = 0.0f;
    if (camera_->fixed()) {
        along = getAzimuth() - camera_->fixedAzimuth();
        across = getElevation() - camera_->fixedElevation();
    }
    return crossFieldOfView(along, across, hfov_, 9.0f * 0.0625f);
}

float Framing::getLeftEdge() const
{
    // Azimuth grows to the left, so the left edge has the larger value.
    return getAzimuth() + hfov_ / 2;
}

float Framing::getRightEdge() const
{
    return getAzimuth() - hfov_ / 2;
}

float Framing::getTopEdge() const
{
    return getElevation() + getVerticalFieldOfView() / 2;
}

float Framing::getBottomEdge() const
{
    return getElevation() - getVerticalFieldOfView() / 2;
}

float Framing::getZoomFactor() const
{
    CameraTraits const& camera = *camera_;
    // Position x = 1 is the sensor's right edge; where it lies without distortion scales the
    // sensor width, so the zoom is measured on the undistorted picture.
    float const width = camera.undistort({1.0f, 0.0f}).x * camera.sensorWidth();
    float const z = detail::fovToZoomFactor(camera.focalLengthAtWide(), width, hfov_);
    return std::fabs(z - 1.0f) < unitZoomTolerance ? 1.0f : z;
}

BoundingBox Framing::getBoundingBox() const
{
    float const vfov = getVerticalFieldOfView();
    // Each pair runs from low to high, so the right edge comes before the left one. Both distances
    // are equal because the view has no depth.
    return {getAzimuth() - hfov_ / 2,
            getAzimuth() + hfov_ / 2,
            getElevation() - vfov / 2,
            getElevation() + vfov / 2,
            getDistance(),
            getDistance()};
}

CameraPosition Framing::toCameraPosition() const
{
    return {getAzimuth(), getElevation(), getZoomFactor()};
}

StandardCoordinate Framing::toStandardCoordinate() const
{
    return center_.toStandardCoordinate(*camera_);
}

Crop Framing::toCrop() const
{
    CameraTraits const& camera = *camera_;
    SensorPosition const p = center_.toSensorPosition(camera);
    int const n = detail::angularWidthToPixelWidth(fullOverview(camera), hfov_);
    // The inverse of setFromCrop(): 960 of 3840 pixels is a width of 0.5. The 2.0 also keeps the
    // division from being done in integers.
    float const w = static_cast<float>(2.0 * n / camera.xResolution());
    return Crop(p, w, w / camera.outputAspectRatio());
}

RotatedRectangle Framing::getRollCompensatedCrop() const
{
    // The angle was given for one centre, so a framing moved since then must not be asked for this
    // crop.
    assert(isAngleValid());
    Crop const crop = toCrop();
    return RotatedRectangle(crop, crop.center(), rollAngle_);
}

SensorArea Framing::boundingBox() const
{
    return getRollCompensatedCrop().getBounds(*camera_);
}

Framing Framing::transform(CameraTraits const& other) const
{
    // The same camera returns an unchanged copy, with type and roll. For another one the angular
    // width is kept, but the type and roll are dropped, and the result points at `other`, which
    // must outlive it.
    if (other.cameraId() == getCameraId()) {
        return *this;
    }
    CameraCoordinate const c = toStandardCoordinate().toCameraCoordinate(other);
    return Framing(c, hfov_, other, NoType, 0.0f);
}

void Framing::move(float dAzimuth, float dElevation)
{
    center_ = center_.move(dAzimuth, dElevation, 0.0f);
}

void Framing::moveTo(float azimuth, float elevation)
{
    center_.azimuth(azimuth);
    center_.elevation(elevation);
}

void Framing::zoomTo(float zoom)
{
    hfov_ = detail::calcHfov(*camera_, zoom);
}

void Framing::adjustZoom(float factor)
{
    // Zooming out stops at 1, so zoom 2 with factor 0.25 gives 1 and not 0.5. There is no upper
    // limit here; enforceBounds() applies that.
    hfov_ = detail::calcHfov(*camera_, std::max(getZoomFactor() * factor, 1.0f));
}

void Framing::adjustZoom(float factor, StandardCoordinate const& keep)
{
    float const hOld = hfov_;
    float const vOld = getVerticalFieldOfView();
    adjustZoom(factor);
    float const hNew = hfov_;
    // Read before the centre moves, because a fixed camera's vertical field depends on where the
    // centre is.
    float const vNew = getVerticalFieldOfView();
    CameraCoordinate const c = keep.toCameraCoordinate(*camera_);
    // Keeps the point at the same relative place in the picture. Going from 60 to 30 degrees with
    // the point 10 degrees away moves the centre by 5, and the 5 left over are again a sixth of
    // the width.
    center_ = center_.move((c.azimuth() - getAzimuth()) * (1.0f - hNew / hOld),
                           (c.elevation() - getElevation()) * (1.0f - vNew / vOld), 0.0f);
}

void Framing::setDistance(float distance)
{
    center_.distance(distance);
    // Both centres take the distance, so a valid roll angle stays valid.
    rollCenter_.distance(distance);
}

void Framing::setDecisionData(std::string const& key, std::string const& value)
{
    decisionData_[key] = value;
}

void Framing::enforceBounds()
{
    CameraTraits const& camera = *camera_;
    if (camera.fixed()) {
        // A fixed camera's limits are the edges of its sensor, so they are checked on the crop.
        // Going through whole pixels and the default distance can change even a view that was
        // already inside.
        Crop crop = toCrop();
        crop.enforceBounds(camera.sensorAspectRatio(), camera.outputAspectRatio(), camera.maxZoom());
        setFromCrop(crop);
        return;
    }
    // Here only the centre is kept in range, so a wide view may still reach past the pan and tilt
    // limits at its edges.
    center_.azimuth(clampTo(getAzimuth(), camera.azimuthRange()));
    center_.elevation(clampTo(getElevation(), camera.elevationRange()));
    hfov_ = clampTo(hfov_, camera.hFovRange());
}

} // namespace director
