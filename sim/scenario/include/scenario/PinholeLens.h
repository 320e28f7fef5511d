// The board's lenses as the stand-ins see the room through them: a plain
// pinhole camera each, placed and turned as the lens is mounted, with the
// field of view its sensor width and focal length give. It knows nothing of
// the director's geometry, so that a projection fault on either side shows
// when the two are compared.
//
// A sensor position is in units of the sensor's half-width: x from -1 (left
// edge) to 1 (right edge), y downwards from the centre in the same units.
#pragma once

#include <optional>

#include "scenario/Scenario.h"

namespace scenario {

struct SensorPoint {
    double x = 0;
    double y = 0;
};

class PinholeLens {
public:
    struct Mount {
        // From the camera system's reference point, metres: to the right as
        // the camera looks, forward, up.
        double right = 0;
        double forward = 0;
        double up = 0;
        // Degrees: azimuth grows to the left, elevation upwards, roll turns
        // the picture clockwise.
        double azimuth = 0;
        double elevation = 0;
        double roll = 0;
    };

    PinholeLens(Mount mount, double focalLength, double sensorWidth, double aspectRatio);

    // The lens of the board's sensor `index`, in the board's order W R C L.
    static PinholeLens board(int index);

    double horizontalFov() const;
    double aspectRatio() const { return aspect_; }
    // Where point `p` of `room` falls on the sensor; none when it lies
    // behind the lens or off the sensor.
    std::optional<SensorPoint> project(Point const& p, Room const& room) const;
    // The width on the sensor of a face `width` metres wide centred on `p`
    // and turned towards the lens.
    double widthOnSensor(Point const& p, Room const& room, double width) const;

private:
    // `p` in the lens's own frame: right, forward, up.
    void toLens(Point const& p, Room const& room, double out[3]) const;
    // A point of the lens's frame in front of it on the sensor, however
    // far outside.
    SensorPoint onSensor(double const v[3]) const;

    Mount mount_;
    double focal_;
    double halfWidth_;
    double aspect_;
};

} // namespace scenario
