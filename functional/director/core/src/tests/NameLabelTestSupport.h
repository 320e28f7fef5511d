// People placed on the pinhole test camera by where they appear in its
// full overview, for the name-label tests.
#pragma once

#include <string>

#include "TestCameras.h"
#include "director/CameraTraits.h"
#include "director/Framing.h"
#include "director/NameLabelConfig.h"
#include "director/RegionOfInterest.h"

namespace director::fixtures {

// The camera application's layout.
inline NameLabelConfig const labelConfig(0.29f, 0.0155f, 0.042f, 0.041f, 0.01f, 0.005f);

inline CameraTraits const& labelCamera()
{
    static CameraTraits const camera = pinholeBuilder().build();
    return camera;
}

struct PersonOnSensor {
    float x = 0.0f; // centre
    float y = 0.2f;
    std::string label;
    std::string user;
    bool speaking = false;
    int ticksSinceFace = 0;
    float width = 0.1f;

    RegionOfInterest roi() const
    {
        CameraTraits const& camera = labelCamera();
        auto room = [&](float sx, float sy) {
            return SensorPosition(sx, sy).toCameraCoordinate(camera, 3.0f).toStandardCoordinate(camera);
        };
        float const h = 0.1f;
        return RegionOfInterest(room(x - width / 2, y - h / 2), room(x + width / 2, y + h / 2), speaking, true, false,
                                label, user, 1, ticksSinceFace);
    }
};

} // namespace director::fixtures
