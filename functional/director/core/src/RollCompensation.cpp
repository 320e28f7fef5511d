#include "director/RollCompensation.h"

#include <cassert>

#include "director/CameraTraits.h"
#include "director/Framing.h"
#include "director/Trigonometry.h"

namespace director {

namespace {

// Room verticals are measured for a point this far away, metres.
constexpr float leanDistance = 5.0f;
constexpr float settledMove = 1e-4f;
// The lean depends on where the crop ends up and moving it changes the lean,
// so the fit is repeated until the crop stays put. A crop that cannot fit
// (wider than the rotated sensor allows at the camera's maximum zoom) is
// pushed back and forth between the two sides for ever; this many rounds are
// far more than any crop that can settle needs.
constexpr int maxRounds = 20;
// The most a level line between two people may be rolled, degrees.
constexpr float maxAlignmentRoll = 2.75f;

} // namespace

RotatedRectangle getRollCompensationCrop(Crop const& crop, CameraTraits const& camera, float tilt)
{
    RotatedRectangle result(crop);
    if (camera.getRollCompensationType() == NoRollCompensation) {
        result.enforceBounds(camera.sensorAspectRatio(), camera.maxZoom());
        return result;
    }
    Crop current = crop;
    for (int round = 0; round < maxRounds; ++round) {
        SensorPosition const c = current.center();
        float const angle = detail::calcVerticalRoomLineAngle(c, camera, tilt, leanDistance);
        result = RotatedRectangle(current, c, -angle);
        result.enforceBounds(camera.sensorAspectRatio(), camera.maxZoom());
        current = result.unrotated();
        if (!(c.distanceTo(result.center()) > settledMove)) {
            break;
        }
    }
    return result;
}

Framing getRollCompensatedFraming(Framing const& framing, float tilt)
{
    assert(framing.getRollAngle() == 0.0f);
    CameraTraits const& camera = framing.getCameraTraits();
    return Framing(getRollCompensationCrop(framing.toCrop(), camera, tilt), camera, framing.getFramingType());
}

Framing getHorizontalAlignedFraming(StandardCoordinate first, StandardCoordinate second, CameraTraits const& camera,
                                    float tilt)
{
    SensorPosition const p1 = first.toSensorPosition(camera);
    SensorPosition const p2 = second.toSensorPosition(camera);
    float const angle = detail::calcVerticalRoomLineAngle(p2, camera, tilt, second.distance());
    float roll = -angle;
    if (angle > maxAlignmentRoll) {
        roll = -maxAlignmentRoll;
    } else if (angle < -maxAlignmentRoll) {
        roll = maxAlignmentRoll;
    }
    float const width = 2.0f * p1.distanceTo(p2);
    Crop const crop(p1, width, width / camera.outputAspectRatio());
    RotatedRectangle rectangle(crop, p2, roll);
    rectangle.enforceBounds(camera.sensorAspectRatio(), camera.maxZoom());
    return Framing(rectangle, camera, NoType);
}

} // namespace director
