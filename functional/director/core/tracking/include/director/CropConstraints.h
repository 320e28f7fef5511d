// What a good crop around tracked people looks like on one camera: the area
// it must hold, the larger area it should hold, the crop widths that give the
// faces a sensible size, and how costly it is for a crop edge to pass close
// to a face.
#pragma once

#include <vector>

#include "director/Person.h"
#include "director/Range.h"
#include "director/RotatedRectangle.h"
#include "director/SensorArea.h"

namespace director {
class CameraTraits;
}

namespace director::detail {

class CropConstraints {
public:
    CropConstraints(SensorArea const& requiredArea, SensorArea const& desiredArea, Range const& widthRange,
                    Range const& desiredWidthRange, float idealWidth, SensorPosition const& facePosition,
                    bool lensChangeRequired, bool lensChangeDesired);

    static CropConstraints const& INVALID();
    // Areas grow to hold all, width ranges shrink to what all accept, the
    // flags are ORed and the ideal width and face position averaged.
    static CropConstraints combine(std::vector<CropConstraints> const& constraints);

    bool valid() const { return !requiredArea.empty(); }
    // Half-way between the required and the desired area.
    SensorArea mediumArea() const;

    // The flags are not compared.
    bool operator==(CropConstraints const& other) const;
    bool operator!=(CropConstraints const& other) const { return !(*this == other); }

    SensorArea requiredArea;
    SensorArea desiredArea;
    Range widthRange;
    Range desiredWidthRange;
    // The crop width at which the face spans 10.5 % of it, within the lens's
    // crop widths.
    float idealWidth;
    // A quarter face width above the face centre.
    SensorPosition facePosition;
    bool lensChangeRequired;
    bool lensChangeDesired;
};

// The combined constraints of every person that has valid ones.
CropConstraints getCropConstraints(std::vector<Person> const& people, CameraTraits const& traits, float slack);

class FaceCutParameters {
public:
    FaceCutParameters(SensorPosition const& facePosition, float faceWidth)
        : facePosition(facePosition), faceWidth(faceWidth)
    {
    }

    // 1 at the face centre, 0 from 1.5 face widths on.
    float cutCost(float distance) const;
    float cutCost(SensorPosition const& p) const;
    float cutCost(RotatedRectangle const& rect) const;

    // Invalid when the parameters are void.
    SensorPosition facePosition;
    float faceWidth;
};

} // namespace director::detail
