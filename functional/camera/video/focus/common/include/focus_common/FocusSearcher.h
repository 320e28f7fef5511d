// What a focus search algorithm is to the lens focusers: it takes one sample
// of region focus values per frame and answers where the focus motor goes
// next. Algorithms are created by name through the registry below.
#pragma once

#include <cstdint>
#include <string>

// A rectangle on the statistics grid as the searchers take it: note the
// order, a grid_section (x, y, width, height) becomes (y, x, height, width).
struct Roi {
    int32_t row;
    int32_t col;
    int32_t rows;
    int32_t cols;
};

// One sample: the motor position it was taken at and one value per region,
// in the configuration's layout order. The values live only during the call.
struct FocusSample {
    double position;
    const uint32_t* values;
};

typedef int SearchDir;
enum : int {
    DIRECTION_NEAR = -1,
    DIRECTION_NONE = 0,
    DIRECTION_FAR = 1,
};

// kind ACTION_GOTO: go to `position` (rounded by the focuser); kind
// ACTION_STEP: one fine step in `direction`.
struct Action {
    int kind;
    double position;
    SearchDir direction;
};
enum : int {
    ACTION_GOTO = 0,
    ACTION_STEP = 1,
};

enum FindStrategy {
    FIND_PEAK_NEAREST_MINPOS = 0,
    FIND_PEAK_REASONABLY_NEAR_MINPOS = 1,
    FIND_PEAK_NEAREST_CURPOS = 2,
};

struct FocusSearchConfiguration {
    int minPos;
    int midPos;
    int maxPos;
    int hardMinPos;
    int hardMaxPos;
    int stepsFromNearToFar;
    int fineStepSize;
    int coarseStepSize;
    FindStrategy findStrategy;
    unsigned numRegions;
    struct {
        int rows;
        int cols;
    } layout;
};

class FocusSearcher {
public:
    virtual ~FocusSearcher() = default;
    // The search has ended and the lens stays where it is.
    virtual bool isLockedAndStopped() const = 0;
    // Not sweeping: the lens may take triggers and lets its motor drift.
    virtual bool isLocked() const = 0;
    // The last search gave a usable result.
    virtual bool isPreviousSuccess() const = 0;
    // Asked when a search ends: the lock position is sharp.
    virtual bool inFocus() const = 0;
    // Writing out data: the searcher must not be replaced now.
    virtual bool isLogging() const = 0;
    // Called once per sample, right after addSample.
    virtual Action nextAction() = 0;
    virtual void setRoi(Roi roi) = 0;
    virtual void setCrop(Roi crop) = 0;
    virtual void addSample(FocusSample sample) = 0;
    virtual void printInfo(int level) = 0;
    // The lens's motor name, a log prefix.
    virtual void setName(std::string name) = 0;
    // Starts a new search.
    virtual void trigger() = 0;
    // Aborts a running search; isLocked is true afterwards.
    virtual void stop() = 0;
    // The focus position of a region from the last search's data; -1 when
    // the searcher cannot tell.
    virtual int checkFocusForRoi(Roi roi) = 0;
};

// One entry of the registry; `create` returns a searcher the caller owns.
struct FocusSearchAlgorithm {
    FocusSearcher* (*create)(const FocusSearchConfiguration* configuration);
    const char* name;
};

// The table of every algorithm built in; `count` gets its size.
const FocusSearchAlgorithm* focusSearchAlgorithmsGetList(unsigned* count);
// The entry named exactly `name` (case matters), or null.
const FocusSearchAlgorithm* focusSearchAlgorithmGet(const char* name);

FocusSearcher* FocusSearcherSweepCreate(const FocusSearchConfiguration* configuration);
// The direction searcher, the default: numRegions must be above 1 (the last
// region is the whole crop).
FocusSearcher* FocusSearcherDirCreate(const FocusSearchConfiguration* config);
