#include "director/Trigonometry.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "director/CameraTraits.h"
#include "director/Framing.h"
#include "director/ObjectDetection.h"
#include "director/ObjectDetectionGlobal.h"
#include "director/Range.h"
#include "director/SaturatingCast.h"

namespace director::detail {

namespace {

constexpr float degreesToRadians = 0.017453292f;
constexpr float radiansToDegrees = 57.295776f;
// Half the width of the face model, metres.
constexpr float halfFace = 0.06f;
// Closer than this, a point is taken as seen from the reference point.
constexpr float nearDistance = 0.1f;
// A room line this much higher shows the lean of verticals.
constexpr float verticalStep = 0.2f;

// One rotation about a coordinate axis: the right-handed rotation matrix
// cos t * I + (1 - cos t) * u * u^T + sin t * [u]x, entries formed in double
// and applied in float.
Vector3d rotateAbout(Vector3d const& v, Vector3d::RotationAxis axis, float degrees)
{
    double const theta = static_cast<double>(degrees * degreesToRadians);
    double const c = std::cos(theta);
    double const s = std::sin(theta);
    double u[3] = {0.0, 0.0, 0.0};
    u[axis] = 1.0;
    double const cross[3][3] = {{0.0, -u[2], u[1]}, {u[2], 0.0, -u[0]}, {-u[1], u[0], 0.0}};
    float m[3][3];
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            double const identity = row == col ? 1.0 : 0.0;
            m[row][col] = static_cast<float>(c * identity + (1.0 - c) * u[row] * u[col] + s * cross[row][col]);
        }
    }
    float const in[3] = {v.x(), v.y(), v.z()};
    float out[3];
    for (int row = 0; row < 3; ++row) {
        out[row] = m[row][0] * in[0] + m[row][1] * in[1] + m[row][2] * in[2];
    }
    return {out[0], out[1], out[2]};
}

float atanDegrees(float v)
{
    return std::atan(v) * radiansToDegrees;
}

} // namespace

Vector3d toVector3d(SphericalCoordinate const& s)
{
    float const a = s.azimuth() * degreesToRadians;
    float const e = s.elevation() * degreesToRadians;
    double const k = -static_cast<double>(s.distance()) * std::cos(static_cast<double>(e));
    return {static_cast<float>(k * std::sin(static_cast<double>(a))),
            static_cast<float>(s.distance() * std::sin(static_cast<double>(e))),
            static_cast<float>(k * std::cos(static_cast<double>(a)))};
}

StandardCoordinate toSpherical(Vector3d const& v)
{
    Range const unit(-1.0f, 1.0f);
    float const r = std::sqrt(v.x() * v.x() + v.y() * v.y() + v.z() * v.z());
    float const elevation = std::asin(unit.clamp(v.y() / r)) * radiansToDegrees;
    float const azimuth =
        std::asin(unit.clamp(-v.x() / (r * std::cos(elevation * degreesToRadians)))) * radiansToDegrees;
    return {azimuth, elevation, r};
}

Vector3d rotate(Vector3d const& v, float a, float b, float c)
{
    Vector3d const aboutY = rotateAbout(v, Vector3d::Y, b);
    Vector3d const aboutX = rotateAbout(aboutY, Vector3d::X, a);
    return rotateAbout(aboutX, Vector3d::Z, c);
}

CameraCoordinate standardCoordinateToCameraCoordinate(StandardCoordinate const& s, CameraTraits const& camera)
{
    // Only the sideways offset is large enough to matter.
    if (s.distance() < nearDistance || std::fabs(camera.offset().x()) < 0.001f) {
        return {s.azimuth(), s.elevation(), s.distance()};
    }
    StandardCoordinate const moved = toSpherical(toVector3d(s) - camera.offset());
    return {moved.azimuth(), moved.elevation(), moved.distance()};
}

StandardCoordinate cameraCoordinateToStandardCoordinate(CameraCoordinate const& c, CameraTraits const& camera)
{
    if (c.distance() < nearDistance) {
        return {c.azimuth(), c.elevation(), c.distance()};
    }
    return toSpherical(camera.offset() + toVector3d(c));
}

SensorPosition cameraCoordinateToSensorPosition(CameraCoordinate const& c, CameraTraits const& camera, float azimuth,
                                                float elevation, float zoom)
{
    // Undo pan, tilt and the mounting roll, in that order.
    Vector3d v = toVector3d(c);
    v.rotate(0.0f, -azimuth, 0.0f);
    v.rotate(-elevation, 0.0f, 0.0f);
    v.rotate(0.0f, 0.0f, -camera.fixedRoll());
    if (std::fabs(v.z()) < 1e-4f) {
        return SensorPosition::FAR_OUTSIDE();
    }
    float const f = camera.focalLengthAtWide() * zoom * camera.zoomFactorAtWide();
    float const x = (f * v.x() / v.z()) * -2.0f / camera.sensorWidth();
    float const y = 2.0f * (f * v.y() / v.z()) / camera.sensorWidth();
    return camera.distort({x, y});
}

CameraCoordinate sensorPositionToCameraCoordinate(SensorPosition const& p, CameraTraits const& camera, float distance,
                                                  float azimuth, float elevation, float zoom)
{
    SensorPosition const u = camera.undistort(p);
    float const X = u.x * camera.sensorWidth() * -0.5f;
    float const Y = u.y * camera.sensorWidth() * 0.5f;
    float const Z = camera.focalLengthAtWide() * zoom * camera.zoomFactorAtWide();
    float const n = std::sqrt(X * X + Y * Y + Z * Z);
    Vector3d v(-X * distance / n, -Y * distance / n, -Z * distance / n);
    v.rotate(0.0f, 0.0f, camera.fixedRoll());
    v.rotate(elevation, 0.0f, 0.0f);
    v.rotate(0.0f, azimuth, 0.0f);
    StandardCoordinate const s = toSpherical(v);
    return {s.azimuth(), s.elevation(), s.distance()};
}

SensorPosition calcLineIntersection(SensorPosition const& a1, SensorPosition const& a2, SensorPosition const& b1,
                                    SensorPosition const& b2)
{
    float const d = (a1.x - a2.x) * (b1.y - b2.y) - (b1.x - b2.x) * (a1.y - a2.y);
    // Absolute, in normalised sensor units squared.
    if (std::fabs(d) < 0.01f) {
        return {};
    }
    float const p = b1.x * b2.y - b2.x * b1.y;
    float const q = a1.x * a2.y - a2.x * a1.y;
    SensorPosition const crossing{((b1.x - b2.x) * q - (a1.x - a2.x) * p) / d,
                                  ((b1.y - b2.y) * q - (a1.y - a2.y) * p) / d};
    constexpr float margin = 1e-4f;
    auto const within = [](float v, float e1, float e2) {
        return v >= std::min(e1, e2) - margin && v <= std::max(e1, e2) + margin;
    };
    if (within(crossing.x, a1.x, a2.x) && within(crossing.x, b1.x, b2.x) && within(crossing.y, a1.y, a2.y) &&
        within(crossing.y, b1.y, b2.y)) {
        return crossing;
    }
    return {};
}

ObjectDetectionGlobal faceToObjectDetectionGlobal(ObjectDetection const& d, Framing const& framing)
{
    // The fixed cameras' detector draws its square wider than the face.
    constexpr float fixedCameraFaceShare = 0.8571428f;
    // Where the two sides of the face are measured, metres.
    constexpr float probeDistance = 4.0f;
    CameraTraits const& camera = framing.getCameraTraits();
    float w = static_cast<float>(d.getWidth());
    if (camera.fixed()) {
        w *= fixedCameraFaceShare;
    }
    SensorPosition const c = d.getPosition().toSensorPosition(camera);
    float const h = (2.0f * w / static_cast<float>(camera.xResolution())) * 0.5f;
    CameraCoordinate const left = SensorPosition(c.x - h, c.y).toCameraCoordinate(framing, probeDistance);
    CameraCoordinate const right = SensorPosition(c.x + h, c.y).toCameraCoordinate(framing, probeDistance);
    float const distance = calcFaceDistanceFromAngularWidth(std::fabs(left.azimuth() - right.azimuth()));
    StandardCoordinate const position = c.toCameraCoordinate(framing, distance).toStandardCoordinate(camera);
    return ObjectDetectionGlobal(position, calcFaceAngularWidth(position.distance()), d, camera.cameraId());
}

ObjectDetectionGlobal bodyToObjectDetectionGlobal(ObjectDetection const& d, Framing const& framing)
{
    ObjectDetection const face(ObjectDetection::Face, d.getId(), d.getPosition(), d.getWidth() / 2, 0, 0);
    ObjectDetectionGlobal const placed = faceToObjectDetectionGlobal(face, framing);
    return ObjectDetectionGlobal(placed.getPosition(), 2.0f * placed.getAngularSize(), d, placed.getCameraId());
}

float calcFaceDistanceFromAngularWidth(float width)
{
    if (std::fabs(width) < 1e-4f) {
        return halfFace;
    }
    return halfFace / std::tan(width * degreesToRadians * 0.5f);
}

float calcFaceAngularWidth(float distance)
{
    return 2.0f * atanDegrees(halfFace / distance);
}

float pixelWidthToAngularWidth(CameraTraits const& camera, int pixels, float zoom)
{
    // The edge of a centred box that many pixels wide.
    SensorPosition const u =
        camera.undistort({static_cast<float>(pixels) / static_cast<float>(camera.xResolution()), 0.0f});
    return 2.0f * atanDegrees(0.5f * u.x * camera.sensorWidth() / (camera.focalLengthAtWide() * zoom));
}

float pixelWidthToAngularWidth(Framing const& framing, int pixels)
{
    return pixelWidthToAngularWidth(framing.getCameraTraits(), pixels, framing.getZoomFactor());
}

int angularWidthToPixelWidth(Framing const& framing, float degrees)
{
    CameraTraits const& camera = framing.getCameraTraits();
    float const focalLength = camera.focalLengthAtWide() * framing.getZoomFactor();
    float const half = focalLength * std::tan(degrees * 0.5f * degreesToRadians);
    SensorPosition const q = camera.distort({2.0f * half / camera.sensorWidth(), 0.0f});
    return saturatingRound<int>(static_cast<float>(camera.xResolution()) * q.x);
}

int angularWidthToPixelWidth(Framing const& framing, CameraCoordinate const& at, float degrees)
{
    CameraTraits const& camera = framing.getCameraTraits();
    CameraCoordinate const left(at.azimuth() + degrees / 2, at.elevation(), at.distance());
    CameraCoordinate const right(at.azimuth() - degrees / 2, at.elevation(), at.distance());
    PixelPosition const a = left.toSensorPosition(framing).toPixelPosition(camera);
    PixelPosition const b = right.toSensorPosition(framing).toPixelPosition(camera);
    return saturatingCast<int>(a.distanceTo(b));
}

int angularWidthToPixelWidth(Framing const& framing, StandardCoordinate const& at, float degrees)
{
    return angularWidthToPixelWidth(framing, at.toCameraCoordinate(framing.getCameraTraits()), degrees);
}

float fovToZoomFactor(float focalLength, float sensorWidth, float fov)
{
    return sensorWidth / (2.0f * focalLength * std::tan(fov * degreesToRadians * 0.5f));
}

float calcHfov(CameraTraits const& camera, float zoom)
{
    SensorPosition const u = camera.undistort({1.0f, 0.0f});
    float const size = u.x * camera.sensorWidth();
    float const focalLength = camera.focalLengthAtWide() * zoom;
    assert(focalLength != 0.0f);
    return 2.0f * atanDegrees(size * 0.5f / focalLength);
}

float calcVfov(CameraTraits const& camera, float zoom)
{
    SensorPosition const u = camera.undistort({0.0f, 1.0f / camera.outputAspectRatio()});
    float const size = u.y * camera.sensorWidth();
    float const focalLength = camera.focalLengthAtWide() * zoom;
    assert(focalLength != 0.0f);
    return 2.0f * atanDegrees(size * 0.5f / focalLength);
}

float calcZoomFactorCloseup(CameraTraits const& camera, float zoom)
{
    return std::min(zoom * 1.3f, camera.maxZoom());
}

float calcReducedZoomFactorCloseup(CameraTraits const& camera, float zoom)
{
    return std::min(zoom * 1.3f * 0.9f, camera.maxZoom());
}

float calcConversationCloseupFov(float fov, float factor)
{
    return atanDegrees(std::tan(fov * degreesToRadians) / factor);
}

float calcVerticalRoomLineAngle(SensorPosition const& p, CameraTraits const& camera, float tilt, float distance)
{
    Vector3d const r = toVector3d(p.toCameraCoordinate(camera, distance).toStandardCoordinate(camera));
    // A point straight above in the frame levelled by the tilt.
    Vector3d const above = rotate(rotate(r, tilt, 0.0f, 0.0f) + Vector3d(0.0f, verticalStep, 0.0f), -tilt, 0.0f, 0.0f);
    SensorPosition const q = toSpherical(above).toSensorPosition(camera);
    float const angle = static_cast<float>(std::atan(static_cast<double>(q.x - p.x) / static_cast<double>(q.y - p.y)) *
                                           57.29577951308232);
    float const limit = camera.maxRollCompensation();
    // std::clamp would hand NaN through as well; spelt out to keep that visible.
    if (angle > limit) {
        return limit;
    }
    if (angle < -limit) {
        return -limit;
    }
    return angle;
}

void angleBetweenPoints(double x1, double y1, double z1, double x2, double y2, double z2, double* azimuth,
                        double* elevation, double* distance)
{
    double const dx = x2 - x1;
    double const dy = y2 - y1;
    double const dz = z2 - z1;
    *azimuth = std::atan2(-dx, -dz) * 180.0 / M_PI;
    *elevation = std::atan2(dy, -dz) * 180.0 / M_PI;
    *distance = std::sqrt(dy * dy + dx * dx + dz * dz);
}

CameraCoordinate angleBetweenPoints(double x1, double y1, double z1, double x2, double y2, double z2)
{
    double azimuth = 0.0;
    double elevation = 0.0;
    double distance = 0.0;
    angleBetweenPoints(x1, y1, z1, x2, y2, z2, &azimuth, &elevation, &distance);
    return {static_cast<float>(azimuth), static_cast<float>(elevation), static_cast<float>(distance)};
}

double moveTowards(double current, double target, double speed, double elapsed)
{
    double const step = speed * elapsed;
    double value = current;
    if (target < current) {
        value -= std::min(step, current - target);
    } else {
        value += std::min(step, target - current);
    }
    if (std::fabs(value - target) < 0.001) {
        value = target;
    }
    return value;
}

bool isCoordinateInsideImage(PixelPosition const& p, CameraTraits const& camera)
{
    return p.x >= 0 && p.x < camera.xResolution() && p.y >= 0 && p.y < camera.yResolution();
}

float calcFaceWidthOnSensor(StandardCoordinate const& position, CameraTraits const& camera)
{
    float const angle = calcFaceAngularWidth(position.distance());
    int const pixels = angularWidthToPixelWidth(Framing::fullOverview(camera), position, angle);
    return 2.0f * static_cast<float>(pixels) / static_cast<float>(camera.xResolution());
}

float sigmoidScore(float value, float reference)
{
    float const v = (reference - 2.0f * value) / reference;
    return 2.0f * v / (std::fabs(v) + 1.0f);
}

} // namespace director::detail
