// Crops rolled so that vertical lines of the room stay upright.
#pragma once

#include "director/Crop.h"
#include "director/RotatedRectangle.h"

namespace director {

class CameraTraits;

// The crop rotated against the lean of room verticals at its centre and
// forced onto the sensor. tilt is the camera's tilt in degrees as the
// application's tilt provider reports it.
RotatedRectangle getRollCompensationCrop(Crop const& crop, CameraTraits const& camera, float tilt);

} // namespace director
