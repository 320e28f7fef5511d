#include "faceexposure/MotionMap.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>

void MotionMap::update(const float* statistics, bool adjusting)
{
    ++frameCounter_;
    if (adjusting) {
        validReference_ = false;
        stableFrames_ = 0;
        return;
    }
    ++stableFrames_;
    if (validReference_ && frameCounter_ - referenceFrame_ <= 600) {
        if (frameCounter_ - lastUpdateFrame_ > 30)
            updateMap(statistics);
    } else if (stableFrames_ > 59) {
        setReference(statistics);
    }
}

void MotionMap::setReference(const float* statistics)
{
    if (stableFrames_ <= 59)
        return;
    if (debug_)
        debug_(2, "MotionMap: Updating reference statistics\n");
    if (validReference_)
        reset();
    validReference_ = true;
    referenceFrame_ = frameCounter_;
    std::copy(statistics, statistics + CELLS, reference_.begin());
}

void MotionMap::reset()
{
    if (validReference_)
        for (size_t i = 0; i < CELLS; ++i)
            if (static_cast<float>(frameCounter_) - lastMotionFrame_[i] > 180 || motionCount_[i] <= 2)
                motionCount_[i] = 0;
    validReference_ = false;
}

void MotionMap::updateMap(const float* statistics)
{
    assert(validReference_);
    lastUpdateFrame_ = frameCounter_;
    for (size_t i = 0; i < CELLS; ++i) {
        const float v = statistics[i];
        const float r = reference_[i];
        const float lo = std::min(v, r);
        // A black cell against a lit one is a change; two black cells are not.
        const bool differs = lo > 0 ? std::max(v, r) / lo - 1 > 0.01f : v != r;
        changed_[i] = differs && v < 70;
    }
    for (int k = 0; k < AAA_GRID_HEIGHT; ++k)
        for (int j = 0; j < AAA_GRID_WIDTH; ++j) {
            const size_t i = static_cast<size_t>(k * AAA_GRID_WIDTH + j);
            bool neighbour = false;
            for (int kk = std::max(k - 1, 0); kk <= k; ++kk)
                for (int jj = std::max(j - 1, 0); jj <= j; ++jj)
                    if ((kk != k || jj != j) && changed_[static_cast<size_t>(kk * AAA_GRID_WIDTH + jj)])
                        neighbour = true;
            if (changed_[i] && neighbour) {
                motionCount_[i] = std::min(motionCount_[i] + 1, 100);
                lastMotionFrame_[i] = static_cast<float>(frameCounter_);
            } else if (!changed_[i]) {
                motionCount_[i] = std::max(motionCount_[i] - 1, 0);
            }
        }
}

bool MotionMap::hasMotion(float x, float y, float width) const
{
    if (!validReference_)
        return false;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(width) || width <= 0 || x < -1 || x > 1 ||
        y < -0.56f || y > 0.56f)
        return false;
    const float h = width / 2;
    const int x0 = x - h > -1 ? static_cast<int>((x - h + 1) * 0.5f * 78) : 0;
    const int x1 = std::min(x + h < 1 ? static_cast<int>(1 + (x + h + 1) * 0.5f * 78) : 79, 78);
    const int y0 = y - h > -0.56f ? static_cast<int>((y - h + 0.56f) / 1.12f * 45) : 0;
    int y1 = 45;
    if (y + h < 0.56f)
        y1 = std::min(static_cast<int>(3 + (y + h + 0.56f) / 1.12f * 45), 45);
    if (y1 > 44)
        y1 = 45;
    const int size = (y1 - y0) * (x1 - x0);
    if (size < 4)
        return false;
    int moving = 0;
    for (int row = y0; row < y1; ++row)
        for (int col = x0; col < x1; ++col)
            moving += motionCount(col, row) > 3;
    const int limit = size < 9 ? 3 : size / 3;
    const bool accepted = moving > limit;
    if (debug_) {
        char line[128];
        std::snprintf(line, sizeof line, "Checking face: x=%d y=%d nb=%d motion=%d accepted=%s\n", (x0 + x1) / 2,
                      (y0 + y1) / 2, size, moving, accepted ? "true" : "false");
        debug_(5, line);
    }
    return accepted;
}
