// People seated in a row across the wide camera's view, as the face detector
// reports them frame after frame: live faces move a little between frames
// (position and pixel box), so the director never holds them back as frozen.
#pragma once

#include <vector>

#include "director/ObjectDetection.h"
#include "director/ObjectDetectionGlobal.h"
#include "director/Trigonometry.h"

namespace benchdirector {

inline std::vector<director::ObjectDetectionGlobal> row(int count, int frame)
{
    using namespace director;
    std::vector<ObjectDetectionGlobal> faces;
    for (int i = 0; i < count; ++i) {
        float const az = -35.0f + 70.0f * static_cast<float>(i) / static_cast<float>(count);
        float const jitter = static_cast<float>(frame % 2) * 0.05f;
        ObjectDetection const d(ObjectDetection::Face, i + 1, PixelPosition(2500 - static_cast<int>(az * 40), 1400),
                                100 + frame % 2, 0, 900, 0);
        faces.emplace_back(StandardCoordinate(az + jitter, -5, 2), detail::calcFaceAngularWidth(2), d, 'W');
    }
    return faces;
}

} // namespace benchdirector
