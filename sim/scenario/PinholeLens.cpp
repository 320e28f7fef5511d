#include "scenario/PinholeLens.h"

#include <cmath>
#include <stdexcept>

namespace scenario {

namespace {

constexpr double pi = 3.14159265358979323846;

double radians(double degrees)
{
    return degrees * pi / 180.0;
}

// The board's sensors: 5056 pixels of 1.43 um across; the wide lens is a
// 4.44 mm lens on a 16:9 crop, the tele lenses 8.26 mm on the full 4:3-ish
// height.
constexpr double pixelPitch = 1.43e-6;
constexpr double sensorWidth = 5056 * pixelPitch;

struct BoardLens {
    PinholeLens::Mount mount;
    double focal;
    double aspect;
};

// Mounts: offsets of the lens centres (right, forward, up), then where
// each lens looks.
const BoardLens boardLenses[] = {
    {{-0.067, 0, 0, 0, -5, 0}, 0.00444, 5056.0 / 2844.0},
    {{-0.0127, 0.015, 0.0003, -22.5, -2.6, -2.85}, 0.00826, 5056.0 / 3888.0},
    {{0.0315, 0.024, 0.0027, 0, 1, 0}, 0.00826, 5056.0 / 3888.0},
    {{0.0757, 0.015, 0.0003, 22.5, -2.6, 2.85}, 0.00826, 5056.0 / 3888.0},
};

} // namespace

PinholeLens::PinholeLens(Mount mount, double focalLength, double sensorWidthMetres, double aspectRatio)
    : mount_(mount), focal_(focalLength), halfWidth_(sensorWidthMetres / 2), aspect_(aspectRatio)
{
}

PinholeLens PinholeLens::board(int index)
{
    if (index < 0 || index >= 4)
        throw std::out_of_range("the board has lenses 0 to 3");
    BoardLens const& lens = boardLenses[index];
    return PinholeLens(lens.mount, lens.focal, sensorWidth, lens.aspect);
}

double PinholeLens::horizontalFov() const
{
    return 2 * std::atan(halfWidth_ / focal_) * 180 / pi;
}

void PinholeLens::toLens(Point const& p, Room const& room, double out[3]) const
{
    double const x = p.x - mount_.right;
    double const y = p.y - mount_.forward;
    double const z = p.height - room.cameraHeight - mount_.up;
    // Turn the room so that the lens looks along +y: first its azimuth
    // (to the left), then its elevation.
    double const a = radians(mount_.azimuth);
    double const right = x * std::cos(a) + y * std::sin(a);
    double const ahead = -x * std::sin(a) + y * std::cos(a);
    double const e = radians(mount_.elevation);
    out[0] = right;
    out[1] = ahead * std::cos(e) + z * std::sin(e);
    out[2] = -ahead * std::sin(e) + z * std::cos(e);
}

SensorPoint PinholeLens::onSensor(double const v[3]) const
{
    double const x = focal_ * v[0] / v[1] / halfWidth_;
    double const y = -focal_ * v[2] / v[1] / halfWidth_;
    // Rolled clockwise, the lens turns the room clockwise on its sensor
    // (y grows downwards).
    double const r = radians(mount_.roll);
    return SensorPoint{x * std::cos(r) - y * std::sin(r), x * std::sin(r) + y * std::cos(r)};
}

std::optional<SensorPoint> PinholeLens::project(Point const& p, Room const& room) const
{
    double v[3];
    toLens(p, room, v);
    if (v[1] <= 0)
        return std::nullopt;
    SensorPoint const s = onSensor(v);
    if (std::fabs(s.x) > 1 || std::fabs(s.y) > 1 / aspect_)
        return std::nullopt;
    return s;
}

double PinholeLens::widthOnSensor(Point const& p, Room const& room, double width) const
{
    // The face turns towards the lens: its two sides lie level, across the
    // line of sight. Off the lens's axis a pinhole draws them further apart
    // than at its centre, so they are projected rather than scaled.
    double const dx = p.x - mount_.right;
    double const dy = p.y - mount_.forward;
    double const across = std::hypot(dx, dy);
    if (across <= 0)
        return 0;
    double const half = width / 2 / across;
    Point const left{p.x - dy * half, p.y + dx * half, p.height};
    Point const right{p.x + dy * half, p.y - dx * half, p.height};
    double a[3], b[3];
    toLens(left, room, a);
    toLens(right, room, b);
    if (a[1] <= 0 || b[1] <= 0)
        return 0;
    SensorPoint const sa = onSensor(a);
    SensorPoint const sb = onSensor(b);
    return std::hypot(sa.x - sb.x, sa.y - sb.y);
}

} // namespace scenario
