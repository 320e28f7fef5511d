// Which parts of the wide image moved recently: the wide cells are compared
// with a reference taken while exposure was steady, and a cell that changed
// together with a neighbour counts up. Faces on still areas (a picture, a
// poster) are not used for exposure.
#pragma once

#include <array>
#include <functional>

#include "aaa-stats/aaa_stats.h"

class MotionMap {
public:
    // (debug level, text) of exposure's debug output.
    using Debug = std::function<void(int level, const char* text)>;

    MotionMap() = default;
    void setDebug(Debug debug) { debug_ = std::move(debug); }

    void update(const float* statistics, bool adjusting);
    void setReference(const float* statistics);
    void reset();
    void updateMap(const float* statistics);
    // Whether the face (centre and width in wide-image coordinates) lies on
    // an area that moved; a face outside the image never does.
    bool hasMotion(float x, float y, float width) const;

    int motionCount(int x, int y) const { return motionCount_[static_cast<size_t>(y * AAA_GRID_WIDTH + x)]; }
    bool validReference() const { return validReference_; }

private:
    static constexpr size_t CELLS = AAA_GRID_CELLS;
    std::array<int, CELLS> motionCount_{};
    std::array<float, CELLS> reference_{};
    std::array<float, CELLS> lastMotionFrame_{};
    std::array<bool, CELLS> changed_{};
    unsigned frameCounter_ = 0;
    unsigned referenceFrame_ = 0;
    unsigned lastUpdateFrame_ = 0;
    bool validReference_ = false;
    int stableFrames_ = 0;
    Debug debug_;
};
