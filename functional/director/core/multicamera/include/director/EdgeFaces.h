// The four outermost faces of the room, for framing the whole group.
#pragma once

#include "director/ObjectDetectionGlobal.h"

namespace director::detail {

struct EdgeFaces {
    float azimuthSpread() const;
    float elevationSpread() const;
    // No face has been seen yet.
    bool isEmpty() const;

    ObjectDetectionGlobal left;
    ObjectDetectionGlobal right;
    ObjectDetectionGlobal top;
    ObjectDetectionGlobal bottom;
};

} // namespace director::detail
