// Where video control and the director read the camera's tilt.
#pragma once

namespace accelerometer {

class TiltSource {
public:
    virtual ~TiltSource() = default;
    // The pitch of the camera in degrees.
    virtual float getCurrentTilt() const = 0;
};

} // namespace accelerometer
