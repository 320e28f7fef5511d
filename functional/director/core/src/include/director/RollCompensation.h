// Crops rolled so that vertical lines of the room stay upright.
#pragma once

#include "director/Crop.h"
#include "director/RotatedRectangle.h"

namespace director {

class CameraTraits;
class Framing;
class StandardCoordinate;

// The crop rotated against the lean of room verticals at its centre and
// forced onto the sensor. tilt is the camera's tilt in degrees as the
// application's tilt provider reports it.
RotatedRectangle getRollCompensationCrop(Crop const& crop, CameraTraits const& camera, float tilt);
// The framing's crop rolled that way; the framing must not be rolled yet.
Framing getRollCompensatedFraming(Framing const& framing, float tilt);
// Frames the room around first, out to second, rolled so that the line
// through the two points is level (as far as the roll range allows).
Framing getHorizontalAlignedFraming(StandardCoordinate first, StandardCoordinate second, CameraTraits const& camera,
                                    float tilt);

} // namespace director
