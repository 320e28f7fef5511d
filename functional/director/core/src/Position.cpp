#include "director/Position.h"

#include <cmath>
#include <cstdint>

#include "director/BitGrid.h"
#include "director/CameraPosition.h"
#include "director/CameraTraits.h"
#include "director/Crop.h"
#include "director/Framing.h"
#include "director/SaturatingCast.h"
#include "director/Trigonometry.h"

namespace director {

namespace {

constexpr float degreesToRadians = 0.017453292f;
// The float nearest cos(sqrt(2) degrees).
constexpr float closeAngleCosine = 0.9996954f;
constexpr int motionCellSize = 64;

} // namespace

// ---- SensorPosition ----

bool SensorPosition::isValid() const
{
    return !std::isnan(x) && !std::isnan(y);
}

bool SensorPosition::withinBounds(float aspect) const
{
    float const bottom = 1.0f / aspect;
    return isValid() && x >= -1.0f && x <= 1.0f && y >= -bottom && y <= bottom;
}

bool SensorPosition::operator==(SensorPosition const& other) const
{
    if (!isValid() || !other.isValid()) {
        return isValid() == other.isValid();
    }
    // Exactly equal first: FAR_OUTSIDE() is infinite, and its difference
    // with itself is NaN.
    if (x == other.x && y == other.y) {
        return true;
    }
    return std::fabs(x - other.x) < 1e-5f && std::fabs(y - other.y) < 1e-5f;
}

float SensorPosition::centerDistance() const
{
    return std::sqrt(x * x + y * y);
}

float SensorPosition::distanceTo(SensorPosition const& other) const
{
    float const dx = x - other.x;
    float const dy = y - other.y;
    return std::sqrt(dx * dx + dy * dy);
}

PixelPosition SensorPosition::toPixelPosition(int width, int height) const
{
    // y is scaled by the width too: the normalised unit is half the width.
    float const w = static_cast<float>(width);
    float const h = static_cast<float>(height);
    return {detail::saturatingRound<int>((w + w * x) * 0.5f), detail::saturatingRound<int>((h + w * y) * 0.5f)};
}

PixelPosition SensorPosition::toPixelPosition(CameraTraits const& camera) const
{
    return toPixelPosition(camera.xResolution(), camera.yResolution());
}

CameraCoordinate SensorPosition::toCameraCoordinate(CameraTraits const& camera, float distance) const
{
    return detail::sensorPositionToCameraCoordinate(*this, camera, distance, camera.fixedAzimuth(),
                                                    camera.fixedElevation(), camera.fixedPosition().getZoomFactor());
}

CameraCoordinate SensorPosition::toCameraCoordinate(CameraTraits const& camera, CameraPosition const& position,
                                                    float distance) const
{
    return detail::sensorPositionToCameraCoordinate(*this, camera, distance, position.getAzimuth(),
                                                    position.getElevation(), position.getZoomFactor());
}

CameraCoordinate SensorPosition::toCameraCoordinate(Framing const& framing, float distance) const
{
    return detail::sensorPositionToCameraCoordinate(*this, framing.getCameraTraits(), distance, framing.getAzimuth(),
                                                    framing.getElevation(), framing.getZoomFactor());
}

SensorPosition const& SensorPosition::FAR_OUTSIDE()
{
    static SensorPosition const farOutside{std::numeric_limits<float>::infinity(),
                                           std::numeric_limits<float>::infinity()};
    return farOutside;
}

float distanceBetween(SensorPosition const& a, SensorPosition const& b)
{
    return a.distanceTo(b);
}

SensorPosition operator*(float k, SensorPosition const& p)
{
    return {k * p.x, k * p.y};
}

SensorPosition operator+(SensorPosition const& a, SensorPosition const& b)
{
    return {a.x + b.x, a.y + b.y};
}

// ---- MotionBlock ----

bool MotionBlock::isValid(int cols, int rows) const
{
    return column >= 0 && column < cols && row >= 0 && row < rows && !(*this == INVALID());
}

bool MotionBlock::isValid(CameraTraits const& camera) const
{
    return isValid(camera.motionCols(), camera.motionRows());
}

MotionBlock const& MotionBlock::INVALID()
{
    static MotionBlock const invalid{-1, -1};
    return invalid;
}

// ---- PixelPosition ----

bool PixelPosition::withinBounds(int width, int height) const
{
    return x >= 0 && x < width && y >= 0 && y < height;
}

SensorPosition PixelPosition::toSensorPosition(int width, int height) const
{
    // Wide arithmetic: a saturated pixel must not overflow on the way back.
    std::int64_t const dx = static_cast<std::int64_t>(x) - width / 2;
    std::int64_t const dy = static_cast<std::int64_t>(y) - height / 2;
    float const w = static_cast<float>(width);
    return {static_cast<float>(2 * dx) / w, static_cast<float>(2 * dy) / w};
}

SensorPosition PixelPosition::toSensorPosition(CameraTraits const& camera) const
{
    return toSensorPosition(camera.xResolution(), camera.yResolution());
}

float PixelPosition::distanceTo(PixelPosition const& other) const
{
    float const dx = static_cast<float>(static_cast<std::int64_t>(x) - other.x);
    float const dy = static_cast<float>(static_cast<std::int64_t>(y) - other.y);
    return std::sqrt(dx * dx + dy * dy);
}

bool PixelPosition::isWithinMotionGrid(CameraTraits const& camera) const
{
    std::int64_t const firstX = camera.firstMotionPixelX();
    std::int64_t const firstY = camera.firstMotionPixelY();
    return firstX <= x && x < firstX + std::int64_t{camera.motionCols()} * motionCellSize && firstY <= y &&
           y < firstY + std::int64_t{camera.motionRows()} * motionCellSize;
}

MotionBlock PixelPosition::toMotionBlock(CameraTraits const& camera) const
{
    if (!isWithinMotionGrid(camera)) {
        return MotionBlock::INVALID();
    }
    return {(x - camera.firstMotionPixelX()) / motionCellSize, (y - camera.firstMotionPixelY()) / motionCellSize};
}

MotionBlock PixelPosition::toMotionBlock(CameraTraits const& camera, BitGrid const& grid) const
{
    if (!isWithinMotionGrid(camera)) {
        return MotionBlock::INVALID();
    }
    // Inside the motion area the offsets are not negative; 64 bits keep the
    // products of large grids exact.
    std::uint64_t const dx = static_cast<std::uint64_t>(x - camera.firstMotionPixelX());
    std::uint64_t const dy = static_cast<std::uint64_t>(y - camera.firstMotionPixelY());
    std::uint64_t const areaWidth = static_cast<std::uint64_t>(camera.motionCols()) * motionCellSize;
    std::uint64_t const areaHeight = static_cast<std::uint64_t>(camera.motionRows()) * motionCellSize;
    return {static_cast<int>(grid.get_width() * dx / areaWidth), static_cast<int>(grid.get_height() * dy / areaHeight)};
}

CameraCoordinate PixelPosition::toCameraCoordinate(CameraTraits const& camera, float distance) const
{
    return toSensorPosition(camera).toCameraCoordinate(camera, distance);
}

// ---- Vector3d ----

Vector3d::Vector3d(SensorPosition const& from, SensorPosition const& to)
    : x_(to.x - from.x), y_(to.y - from.y), z_(0.0f)
{
}

Vector3d Vector3d::operator-(Vector3d const& other) const
{
    return {x_ - other.x_, y_ - other.y_, z_ - other.z_};
}

Vector3d Vector3d::operator+(Vector3d const& other) const
{
    return {x_ + other.x_, y_ + other.y_, z_ + other.z_};
}

Vector3d Vector3d::operator/(float k) const
{
    return {x_ / k, y_ / k, z_ / k};
}

Vector3d Vector3d::operator*(float k) const
{
    return {x_ * k, y_ * k, z_ * k};
}

SphericalCoordinate Vector3d::toSpherical() const
{
    return detail::toSpherical(*this);
}

Vector3d Vector3d::rotate(float a, float b, float c)
{
    *this = detail::rotate(*this, a, b, c);
    return *this;
}

// ---- SphericalCoordinate ----

SphericalCoordinate::SphericalCoordinate(float azimuth, float elevation, float distance)
    : azimuth_(azimuth), elevation_(elevation), distance_(distance)
{
}

void SphericalCoordinate::azimuth(float value)
{
    azimuth_ = value;
    cacheValid_ = false;
}

void SphericalCoordinate::elevation(float value)
{
    elevation_ = value;
    cacheValid_ = false;
}

void SphericalCoordinate::distance(float value)
{
    distance_ = value;
    cacheValid_ = false;
}

bool SphericalCoordinate::valid() const
{
    return !std::isnan(azimuth_) && !std::isnan(elevation_) && !std::isnan(distance_);
}

void SphericalCoordinate::fillElevationCache() const
{
    if (!cacheValid_) {
        sincosf(elevation_ * degreesToRadians, &sinElevation_, &cosElevation_);
        cacheValid_ = true;
    }
}

bool SphericalCoordinate::isCloseAngle(SphericalCoordinate const& other) const
{
    if (std::isnan(azimuth_) || std::isnan(elevation_) || std::isnan(distance_) || std::isnan(other.azimuth_) ||
        std::isnan(other.elevation_) || std::isnan(other.distance_)) {
        return false;
    }
    fillElevationCache();
    other.fillElevationCache();
    double const cosAzimuth = std::cos(static_cast<double>(azimuth_ - other.azimuth_) * degreesToRadians);
    double const sum = static_cast<double>(sinElevation_) * other.sinElevation_ +
                       static_cast<double>(cosElevation_) * other.cosElevation_ * cosAzimuth;
    return static_cast<float>(sum) >= closeAngleCosine;
}

bool SphericalCoordinate::operator==(SphericalCoordinate const& other) const
{
    return azimuth_ == other.azimuth_ && elevation_ == other.elevation_ && distance_ == other.distance_;
}

SphericalCoordinate& SphericalCoordinate::operator+=(SphericalCoordinate const& other)
{
    *this = SphericalCoordinate(azimuth_ + other.azimuth_, elevation_ + other.elevation_, distance_ + other.distance_);
    return *this;
}

SphericalCoordinate& SphericalCoordinate::operator-=(SphericalCoordinate const& other)
{
    *this = SphericalCoordinate(azimuth_ - other.azimuth_, elevation_ - other.elevation_, distance_ - other.distance_);
    return *this;
}

SphericalCoordinate& SphericalCoordinate::operator*=(float k)
{
    *this = SphericalCoordinate(azimuth_ * k, elevation_ * k, distance_ * k);
    return *this;
}

SphericalCoordinate& SphericalCoordinate::operator/=(float k)
{
    *this = SphericalCoordinate(azimuth_ / k, elevation_ / k, distance_ / k);
    return *this;
}

float SphericalCoordinate::angularDistance(SphericalCoordinate const& other) const
{
    float const da = azimuth_ - other.azimuth_;
    float const de = elevation_ - other.elevation_;
    return std::sqrt(da * da + de * de);
}

Vector3d SphericalCoordinate::toVector3d() const
{
    return detail::toVector3d(*this);
}

// ---- StandardCoordinate ----

StandardCoordinate::StandardCoordinate(float azimuth, float elevation, float distance)
    : SphericalCoordinate(azimuth, elevation, distance)
{
}

CameraCoordinate StandardCoordinate::toCameraCoordinate(CameraTraits const& camera) const
{
    return detail::standardCoordinateToCameraCoordinate(*this, camera);
}

SensorPosition StandardCoordinate::toSensorPosition(CameraTraits const& camera) const
{
    return toCameraCoordinate(camera).toSensorPosition(camera);
}

SensorPosition StandardCoordinate::toSensorPosition(CameraTraits const& camera, CameraPosition const& position) const
{
    return detail::cameraCoordinateToSensorPosition(toCameraCoordinate(camera), camera, position.getAzimuth(),
                                                    position.getElevation(), position.getZoomFactor());
}

PixelPosition StandardCoordinate::toPixelPosition(CameraTraits const& camera, CameraPosition const& position) const
{
    return toSensorPosition(camera, position).toPixelPosition(camera);
}

SensorPosition StandardCoordinate::toSensorPosition(Framing const& framing) const
{
    return toCameraCoordinate(framing.getCameraTraits()).toSensorPosition(framing);
}

PixelPosition StandardCoordinate::toPixelPosition(Framing const& framing) const
{
    return toSensorPosition(framing).toPixelPosition(framing.getCameraTraits());
}

Crop StandardCoordinate::toCrop(float s, CameraTraits const& camera) const
{
    StandardCoordinate const upperLeft(azimuth() + s, elevation() + s, distance());
    StandardCoordinate const lowerRight(azimuth() - s, elevation() - s, distance());
    return Crop(upperLeft.toSensorPosition(camera), lowerRight.toSensorPosition(camera));
}

// ---- CameraCoordinate ----

CameraCoordinate::CameraCoordinate(float azimuth, float elevation, float distance)
    : SphericalCoordinate(azimuth, elevation, distance)
{
}

CameraCoordinate CameraCoordinate::move(float dAzimuth, float dElevation, float dDistance) const
{
    return {azimuth() + dAzimuth, elevation() + dElevation, distance() + dDistance};
}

StandardCoordinate CameraCoordinate::toStandardCoordinate(CameraTraits const& camera) const
{
    return detail::cameraCoordinateToStandardCoordinate(*this, camera);
}

SensorPosition CameraCoordinate::toSensorPosition(CameraTraits const& camera) const
{
    return detail::cameraCoordinateToSensorPosition(*this, camera, camera.fixedAzimuth(), camera.fixedElevation(),
                                                    1.0f);
}

SensorPosition CameraCoordinate::toSensorPosition(Framing const& framing) const
{
    return detail::cameraCoordinateToSensorPosition(*this, framing.getCameraTraits(), framing.getAzimuth(),
                                                    framing.getElevation(), framing.getZoomFactor());
}

// ---- AudioPositionEstimate ----

AudioPositionEstimate::AudioPositionEstimate(float azimuth, float elevation, float distance, float quality)
    : StandardCoordinate(azimuth, elevation, distance), quality_(quality)
{
}

AudioPositionEstimate::AudioPositionEstimate(StandardCoordinate const& position, float quality)
    : StandardCoordinate(position), quality_(quality)
{
}

bool AudioPositionEstimate::operator==(AudioPositionEstimate const& other) const
{
    return SphericalCoordinate::operator==(other) && quality_ == other.quality_;
}

} // namespace director
