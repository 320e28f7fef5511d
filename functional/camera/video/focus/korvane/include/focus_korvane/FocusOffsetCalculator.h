// Measures how many focus steps the left and right tele lenses stand off
// the centre lens for the same part of the scene: one stepped sweep of the
// tele motors, the sharpest position of every cell in the overlaps, and the
// shift that best matches the position histograms. Driven step by step from
// a timer; one process-wide instance.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "focus_korvane/FocusSweepStep.h"
#include "focus_korvane/focus_offset.h"

struct ExposureState {
    bool lightGood;
    int iris;
    float gain;
};

class FocusOffsetCalculator {
public:
    static FocusOffsetCalculator* getInstance();

    // False, changing nothing, while a calibration runs.
    bool start(ExposureState state);
    SweepConfig makeSweepConfig() const;
    void step();
    bool isDone();
    FocusOffsetEntry result();
    // The last calibration could not run through; `result` still holds the
    // one before, which is the one to keep.
    bool failed();

    // (offset, score) pairs of the two matchers, for the tests.
    static std::pair<float, float> findOffsetByMaxCrossCorrelation(const std::vector<unsigned>& reference,
                                                                   const std::vector<unsigned>& other);
    static std::pair<float, float> findOffsetByLeastSumOfAbsDiff(const std::vector<int>& reference,
                                                                 const std::vector<int>& other);

private:
    FocusOffsetCalculator();
    struct Offsets {
        float CL;
        float CR;
        float quality;
    };
    void splitDirections(const std::vector<std::vector<int>>& data, std::vector<std::vector<int>>& forward,
                         std::vector<std::vector<int>>& backward) const;
    Offsets calculateOffset(const std::vector<std::vector<int>>& data);

    static FocusOffsetCalculator* instance;
    ExposureState exposure{true, 0, 0.0f};
    FocusOffsetEntry last;
    SweepDirection direction = SweepDirection::Both;
    std::unique_ptr<FocusSweepStep> sweep;
    bool lastFailed = false;
};
