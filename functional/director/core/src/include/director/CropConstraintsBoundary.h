// The per-camera limit on the digital director's crops.
#pragma once

#include <limits>

#include "director/SensorArea.h"

namespace director {

struct CropConstraintsBoundary {
    CropConstraintsBoundary() = default;
    CropConstraintsBoundary(SensorArea const& area, float limit) : area(area), limit(limit) {}

    // Where the digital director keeps its crops; undefined means anywhere.
    SensorArea area;
    // A limit on the crop height; +infinity lets the digital director derive
    // one from the area's width.
    float limit = std::numeric_limits<float>::infinity();
};

} // namespace director
