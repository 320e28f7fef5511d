// The radial distortion of a camera lens.
//
// The director projects through an ideal pinhole and then distorts; coming
// back from the image it undistorts first. Models are radial: a position
// keeps its direction from the image centre and only its distance from the
// centre changes. They are immutable once built; camera models point at them
// without owning them.
#pragma once

#include "director/Position.h"

namespace director {

class Distortion {
public:
    virtual ~Distortion() = default;
    // From the real (distorted) image position to the ideal pinhole position.
    virtual SensorPosition undistort(SensorPosition const& p) const = 0;
    // From the ideal position to the real image position.
    virtual SensorPosition distort(SensorPosition const& p) const = 0;

    // The lens that changes nothing, the default of every camera model.
    static Distortion const& ZERO();
};

} // namespace director
