// The switching policy of the multi-camera director: how long a speaker must
// be heard before a camera moves or the picture switches, how often it may
// switch, and how far the active camera may zoom digitally.
#pragma once

#include <chrono>

#include "director/SwitchingMode.h"

namespace director::detail {

struct SwitchingModeParameters {
    explicit SwitchingModeParameters(SwitchingMode mode);

    std::chrono::milliseconds audioForMovingCamera;
    // Also what the director reports as its stable-audio time.
    std::chrono::milliseconds audioForSwitching;
    std::chrono::milliseconds minTimeBetweenSwitches;
    float maxDigitalZoom;
};

} // namespace director::detail
