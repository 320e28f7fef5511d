// Points of the room and of a camera image.
//
// Angles are in degrees, azimuth growing to the left and elevation upwards;
// distances are in metres. A sensor position is normalised per camera image:
// origin at the centre, x from -1 (left edge) to +1 (right edge), y in the
// same unit growing downwards. Undefined values are NaN.
#pragma once

#include <limits>

namespace director {

// No room is deeper: a distance beyond, whoever gives it (the codec, a file
// edited by hand), only overflows the room geometry.
inline constexpr float largestRoomDistance = 100.0f;

class BitGrid;
class CameraTraits;
class CameraPosition;
class Crop;
class Framing;
class PixelPosition;
class CameraCoordinate;
class SphericalCoordinate;

class SensorPosition {
public:
    constexpr SensorPosition() = default;
    constexpr SensorPosition(float x, float y) : x(x), y(y) {}

    bool isValid() const;
    bool withinBounds(float aspect) const;

    // Tolerant of float rounding; all undefined positions are alike.
    bool operator==(SensorPosition const& other) const;

    float centerDistance() const;
    float distanceTo(SensorPosition const& other) const;

    PixelPosition toPixelPosition(int width, int height) const;
    PixelPosition toPixelPosition(CameraTraits const& camera) const;

    // The camera's fixed pan and tilt at its wide zoom.
    CameraCoordinate toCameraCoordinate(CameraTraits const& camera, float distance) const;
    CameraCoordinate toCameraCoordinate(CameraTraits const& camera, CameraPosition const& position,
                                        float distance) const;
    // The framing's camera, pan, tilt and zoom.
    CameraCoordinate toCameraCoordinate(Framing const& framing, float distance) const;

    // Where a point that cannot be projected onto the image goes.
    static SensorPosition const& FAR_OUTSIDE();

    float x = std::numeric_limits<float>::quiet_NaN();
    float y = std::numeric_limits<float>::quiet_NaN();
};

float distanceBetween(SensorPosition const& a, SensorPosition const& b);
SensorPosition operator*(float k, SensorPosition const& p);
SensorPosition operator+(SensorPosition const& a, SensorPosition const& b);

// A cell of a camera's 64 x 64-pixel motion grid.
class MotionBlock {
public:
    MotionBlock(int column, int row) : column(column), row(row) {}

    bool operator==(MotionBlock const& other) const = default;

    bool isValid(int cols, int rows) const;
    bool isValid(CameraTraits const& camera) const;

    static MotionBlock const& INVALID();

    int column;
    int row;
};

// Whole pixels of a camera image, origin at the top-left pixel.
class PixelPosition {
public:
    PixelPosition() = default;
    PixelPosition(int x, int y) : x(x), y(y) {}

    bool operator==(PixelPosition const& other) const = default;

    bool withinBounds(int width, int height) const;

    SensorPosition toSensorPosition(int width, int height) const;
    SensorPosition toSensorPosition(CameraTraits const& camera) const;

    float distanceTo(PixelPosition const& other) const;

    bool isWithinMotionGrid(CameraTraits const& camera) const;
    MotionBlock toMotionBlock(CameraTraits const& camera) const;
    // The cell of a grid of another resolution laid over the camera's motion area.
    MotionBlock toMotionBlock(CameraTraits const& camera, BitGrid const& grid) const;

    CameraCoordinate toCameraCoordinate(CameraTraits const& camera, float distance) const;

    int x = 0;
    int y = 0;
};

// Cartesian room vector: x to the right, y up, z towards the viewer, so a point
// straight ahead at distance d is (0, 0, -d).
class Vector3d {
public:
    enum RotationAxis { X = 0, Y = 1, Z = 2 };

    Vector3d() = default;
    Vector3d(float x, float y, float z) : x_(x), y_(y), z_(z) {}
    // The displacement between two sensor positions, in the sensor plane.
    Vector3d(SensorPosition const& from, SensorPosition const& to);

    float x() const { return x_; }
    float y() const { return y_; }
    float z() const { return z_; }
    bool isZero() const { return x_ == 0.0f && y_ == 0.0f && z_ == 0.0f; }

    Vector3d operator-(Vector3d const& other) const;
    Vector3d operator+(Vector3d const& other) const;
    Vector3d operator/(float k) const;
    Vector3d operator*(float k) const;

    SphericalCoordinate toSpherical() const;

    // Rotates in place by a about x, b about y and c about z (degrees, in the
    // fixed order of detail::rotate) and returns the result. About z alone a
    // positive angle turns a sensor point clockwise on the picture.
    Vector3d rotate(float a, float b, float c);

private:
    float x_ = 0.0f;
    float y_ = 0.0f;
    float z_ = 0.0f;
};

class SphericalCoordinate {
public:
    SphericalCoordinate() = default;
    SphericalCoordinate(float azimuth, float elevation, float distance);

    float azimuth() const { return azimuth_; }
    float elevation() const { return elevation_; }
    float distance() const { return distance_; }
    void azimuth(float value);
    void elevation(float value);
    void distance(float value);

    bool valid() const;

    // The two directions are at most about 1.414 degrees apart; distances play
    // no part.
    bool isCloseAngle(SphericalCoordinate const& other) const;

    // Exact; NaN never equals anything.
    bool operator==(SphericalCoordinate const& other) const;
    bool operator!=(SphericalCoordinate const& other) const { return !(*this == other); }

    SphericalCoordinate& operator+=(SphericalCoordinate const& other);
    SphericalCoordinate& operator-=(SphericalCoordinate const& other);
    SphericalCoordinate& operator*=(float k);
    SphericalCoordinate& operator/=(float k);

    // A flat approximation, not the angle between the two directions.
    float angularDistance(SphericalCoordinate const& other) const;

    Vector3d toVector3d() const;

private:
    void fillElevationCache() const;

    float azimuth_ = std::numeric_limits<float>::quiet_NaN();
    float elevation_ = std::numeric_limits<float>::quiet_NaN();
    float distance_ = std::numeric_limits<float>::quiet_NaN();
    // isCloseAngle is called in pairs over many people each tick; the sine and
    // cosine of an elevation are worth keeping. Invalid after every change of
    // the elevation; copies carry it along.
    mutable bool cacheValid_ = false;
    mutable float cosElevation_ = 0.0f;
    mutable float sinElevation_ = 0.0f;
};

// A point seen from the camera system's common reference point.
class StandardCoordinate : public SphericalCoordinate {
public:
    StandardCoordinate() = default;
    StandardCoordinate(float azimuth, float elevation, float distance);

    CameraCoordinate toCameraCoordinate(CameraTraits const& camera) const;
    // At the camera's fixed pan and tilt, zoom 1.
    SensorPosition toSensorPosition(CameraTraits const& camera) const;
    SensorPosition toSensorPosition(CameraTraits const& camera, CameraPosition const& position) const;
    PixelPosition toPixelPosition(CameraTraits const& camera, CameraPosition const& position) const;
    // On the framing's camera at the framing's pan, tilt and zoom.
    SensorPosition toSensorPosition(Framing const& framing) const;
    PixelPosition toPixelPosition(Framing const& framing) const;

    // The corners of the square of angular half-size s around the point, first
    // the upper left one; neither ordered nor clamped.
    Crop toCrop(float s, CameraTraits const& camera) const;
};

// A point seen from one camera's position, in the room's axes: the camera's
// pan, tilt and roll are not applied.
class CameraCoordinate : public SphericalCoordinate {
public:
    CameraCoordinate() = default;
    CameraCoordinate(float azimuth, float elevation, float distance);

    CameraCoordinate move(float dAzimuth, float dElevation, float dDistance) const;

    StandardCoordinate toStandardCoordinate(CameraTraits const& camera) const;
    // Only for a camera that neither pans nor tilts.
    SensorPosition toSensorPosition(CameraTraits const& camera) const;
    SensorPosition toSensorPosition(Framing const& framing) const;
};

// A room position as the speaker-tracking service estimates it.
class AudioPositionEstimate : public StandardCoordinate {
public:
    AudioPositionEstimate(float azimuth, float elevation, float distance, float quality);
    AudioPositionEstimate(StandardCoordinate const& position, float quality);

    float quality() const { return quality_; }
    void quality(float value) { quality_ = value; }

    bool operator==(AudioPositionEstimate const& other) const;
    bool operator!=(AudioPositionEstimate const& other) const { return !(*this == other); }

private:
    float quality_;
};

} // namespace director
