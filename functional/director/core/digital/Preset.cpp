/*
 * Decides whether a person belongs to a preset, by position within a trigger zone and by distance
 * from the camera.
 */
#include "director/Preset.h"

#include "director/CameraTraits.h"
#include "director/Person.h"

namespace director::detail {

bool Preset::includesPerson(Person const& person) const
{
    Framing const framing = getFraming();
    SensorPosition const p = person.getPosition().toSensorPosition(framing.getCameraTraits());
    // A distance that is not a number fails the comparison.
    return triggerZone().contains(p) && person.getPosition().distance() >= triggerDistance();
}

SensorArea CloseupPreset::triggerZone() const
{
    return framing_.toCrop();
}

// Only the half from top to centre counts.
SensorArea WhiteboardPreset::triggerZone() const
{
    Crop const crop = framing_.toCrop();
    return SensorArea({crop.left(), crop.top()}, {crop.right(), crop.centerY()});
}

// A framing distance of 4.0 gives 2.5, so standing somewhat nearer than the board still counts.
float WhiteboardPreset::triggerDistance() const
{
    return framing_.getDistance() - 1.5f;
}

} // namespace director::detail
