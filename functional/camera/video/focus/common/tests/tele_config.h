// The search configuration the lens focuser gives a tele lens.
#pragma once

#include "focus_common/FocusSearcher.h"

namespace focustest {

inline FocusSearchConfiguration teleConfig(unsigned regions, FindStrategy strategy = FIND_PEAK_REASONABLY_NEAR_MINPOS)
{
    FocusSearchConfiguration c{};
    c.minPos = 101;
    c.midPos = 114;
    c.maxPos = 127;
    c.hardMinPos = 93;
    c.hardMaxPos = 135;
    c.stepsFromNearToFar = 8;
    c.fineStepSize = 1;
    c.coarseStepSize = 1;
    c.findStrategy = strategy;
    c.numRegions = regions;
    c.layout = {static_cast<int>(regions), 1};
    return c;
}

} // namespace focustest
