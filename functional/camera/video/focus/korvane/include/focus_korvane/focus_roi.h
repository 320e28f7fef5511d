// A region of interest of the scene as the application hands it to focus.
#pragma once

#include <cstdint>

#include "aaa-stats/aaa_stats.h"

struct FocusRoi {
    // The scene region (person) it belongs to, 0 or more; FOCUS_ROI_GLOBAL
    // for the whole crop; FOCUS_ROI_MOVED when the sensor window has moved
    // and the focuser falls back to the centre of the crop.
    int32_t id;
    // Set with FOCUS_ROI_MOVED; only logged.
    bool depthMapInvalid;
    uint32_t lens;
    // The subject's distance in metres (666.0 for the global region); in
    // the focuser's history, a focus motor position.
    float distance;
    grid_section section;
};

enum : int32_t {
    FOCUS_ROI_GLOBAL = -1,
    FOCUS_ROI_MOVED = -2,
};
