// A coarse heat map of where faces have been seen, over azimuth -40 to +40
// and elevation -22.5 to +22.5 degrees. Detections add weight, more in the
// middle of a face than at its border, and a periodic decay fades it. A crop
// whose border runs through much weight would cut faces: the mean weight
// along the border is the crop's fitness, lower being better.
#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "director/ObjectDetectionGlobal.h"
#include "director/Scheduler.h"

namespace director::detail {

struct FaceMatrixElement {
    int count = 0;
    // Of the last insertion.
    Scheduler::time_point time{};
};

struct ElementStatus {
    enum Status : int {
        Inside = 1,
        BelowMinimum = 2,
        AboveMaximum = 3,
    };

    unsigned index;
    Status status;
};

class FaceMatrix {
public:
    FaceMatrix();

    void insertFace(ObjectDetectionGlobal const& face, Scheduler::time_point now);
    void decrementMatrix();
    // +infinity for a crop wholly beyond one side of the grid.
    float fitnessFunction(float azimuth, float elevation, float hfov, float vfov) const;

    // Column 0 is at the left (azimuth +40); an azimuth that is not a
    // number lies outside, below the minimum.
    ElementStatus azimuthToCol(float azimuth) const;
    // Row 0 is at the top (elevation +22.5).
    ElementStatus elevationToRow(float elevation) const;
    float averageElementCountForCrop(ElementStatus const& left, ElementStatus const& right, ElementStatus const& top,
                                     ElementStatus const& bottom) const;

    static constexpr float azimuthMin() { return -40.0f; }
    static constexpr float azimuthMax() { return 40.0f; }
    static constexpr float elevationMin() { return -22.5f; }
    static constexpr float elevationMax() { return 22.5f; }
    static constexpr float elementWidth() { return 0.6666667f; }
    static constexpr float elementHeight() { return 0.375f; }
    static constexpr unsigned width() { return 120; }
    static constexpr unsigned height() { return 120; }
    static constexpr unsigned size() { return width() * height(); }
    std::size_t numberOfActiveElements() const { return active_.size(); }
    FaceMatrixElement const& faceMatrixElement(unsigned row, unsigned column) const;
    static constexpr unsigned rowAndColToIndex(unsigned row, unsigned column) { return column + row * width(); }
    void setSampleCount(unsigned column, unsigned row, int value);

private:
    std::vector<FaceMatrixElement> elements_;
    std::set<unsigned> active_;
};

} // namespace director::detail
