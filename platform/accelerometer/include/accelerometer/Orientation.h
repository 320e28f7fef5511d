// One measured orientation of the camera, in degrees.
#pragma once

namespace accelerometer {

struct Orientation {
    Orientation(float pitch_, float roll_) : pitch(pitch_), roll(roll_) {}

    float pitch; // the camera tilt
    float roll;
};

} // namespace accelerometer
