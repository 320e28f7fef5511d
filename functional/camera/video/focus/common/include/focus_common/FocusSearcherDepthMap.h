// The depth-map searcher: sweeps the lens once near-to-far and back,
// records every grid cell's focus value at every position, builds a map of
// the position at which each cell is sharpest, cuts it into segments of
// equal depth and locks on the depth that covers most of the region of
// interest. A new region or crop re-uses the map; only a trigger sweeps
// again.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "focus_common/FocusSearcher.h"

enum AutoFocusSearchState {
    AF_STATE_LOGGING = 0,
    AF_STATE_LOCKED = 1,
    AF_STATE_INIT = 2,
    AF_STATE_SWEEP_FWD = 3,
    AF_STATE_SWEEP_BWD = 4,
    AF_STATE_ENTER_PROCESS = 5,
    AF_STATE_PROCESS = 6,
    AF_STATE_FIND_PEAK = 7,
};
extern const char* const AutoFocusSearchStateName[8];

// One recorded sweep step: one focus value per region.
struct FocusValueSample {
    double position;
    std::vector<unsigned> values;
};

// Region indices, the seed first.
using Segment = std::vector<unsigned>;

struct DepthMap {
    // Index into the forward sweep of the sample at which the region was
    // sharpest; 0 for a flat region.
    std::vector<unsigned> peakIndex;
    // Both sweeps agree on the curve's shape around the peak.
    std::vector<bool> legalReturn;
    std::vector<bool> legalNotFlat;
    // The cell lies in a patch of nearly equal depth (full grid).
    std::vector<bool> legalNeighbour;
    std::vector<Segment> segmentation;
    unsigned background = 0;

    bool exists() const { return !peakIndex.empty(); }
    bool legal(size_t region) const { return legalReturn[region] && legalNotFlat[region] && legalNeighbour[region]; }
};

// One peak of a histogram: its bin and count.
struct Peak {
    unsigned index;
    unsigned height;
};
// The peaks in rising bin order (see the searcher's printout).
std::vector<Peak> findPeakIndices(const std::vector<unsigned>& histogram);
void smoothAtPeaks(std::vector<unsigned>& histogram);

class FocusSearcherDepthMap : public FocusSearcher {
public:
    explicit FocusSearcherDepthMap(const FocusSearchConfiguration& configuration);

    bool isLockedAndStopped() const override { return state == AF_STATE_LOCKED; }
    bool isLocked() const override { return state == AF_STATE_LOCKED || state == AF_STATE_FIND_PEAK; }
    bool isPreviousSuccess() const override { return previousSuccess; }
    bool inFocus() const override { return true; }
    bool isLogging() const override { return state == AF_STATE_LOGGING; }
    Action nextAction() override;
    void setRoi(Roi newRoi) override;
    void setCrop(Roi newCrop) override;
    void addSample(FocusSample sample) override;
    void printInfo(int level) override;
    void setName(std::string newName) override { name = std::move(newName); }
    void trigger() override;
    void stop() override;
    int checkFocusForRoi(Roi area) override;

    // Cuts the processed sweeps to a common length and returns the shift
    // between them that fits best (-4..4).
    int findSampleOffset();
    int findSampleOffsetForLeastDiff(const std::vector<unsigned>& global_fwd, const std::vector<unsigned>& global_bwd);
    // Region growing from seeds every third cell of `area`: connected
    // regions within `maxDistance` of the seed's depth; segments of more
    // than `minSegmentSize` regions, in seed order.
    std::vector<Segment> segmentCrop(unsigned maxDistance, Roi area, unsigned minSegmentSize) const;
    std::vector<Segment> findAllSegmentsContainingDistance(const std::vector<Segment>& segments,
                                                           unsigned distance) const;
    // The lens position for `area` from the segmentation.
    uint32_t findPeakPosWithSegmentation(Roi area) const;
    // Counts of the sharp positions of the legal cells of `area`.
    std::vector<unsigned> makeHistogram(const char* histogramName, Roi area) const;

    AutoFocusSearchState searchState() const { return state; }
    const DepthMap& currentDepthMap() const { return depthMap; }
    double lockedPosition() const { return lockPosition; }
    const std::vector<int>& backgroundHistory() const { return backgroundPositions; }

private:
    // Prints the sweep data over several focus runs.
    struct Logging {
        unsigned sample = 0;
        unsigned row = 0;
        // True when everything is printed.
        bool printNext(FocusSearcherDepthMap& searcher);
        void printSweepData(FocusSearcherDepthMap& searcher, const std::vector<FocusValueSample>& list, unsigned index);
    };

    // The next line starts with the name prefix.
    static void startNewLine();
    void log(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    const char* stateName(AutoFocusSearchState s) const;
    bool legalRoi(Roi area) const;
    void prepareSweeps();
    void buildDepthMap();
    void buildNeighbourFlags();
    void buildReturnFlags();
    void estimateBackground();
    void judgeDepthMap();
    void findPeak();
    void clearSamples();
    // The agreement counts behind `legalReturn` (0 without rise lists).
    std::vector<unsigned> returnCounts() const;
    bool cellLegal(size_t region) const;
    template <typename T>
    void printMatrix(const char* matrixName, const std::vector<T>& matrix) const;
    void printHistogram(const std::vector<unsigned>& histogram) const;
    void printDepthMapReport();
    size_t bestFocusBin(const std::vector<unsigned>& roiHistogram, const std::vector<unsigned>& cropHistogram) const;

    FocusSearchConfiguration config;
    AutoFocusSearchState state = AF_STATE_INIT;
    Roi roi;
    Roi crop;
    std::vector<FocusValueSample> fwdReceived;
    std::vector<FocusValueSample> bwdReceived;
    std::vector<FocusValueSample> fwdProcessed;
    std::vector<FocusValueSample> bwdProcessed;
    double lastPosition = 0;
    double lockPosition = 0;
    bool previousSuccess = false;
    DepthMap depthMap;
    DepthMap oldDepthMap;
    std::vector<int> backgroundPositions;
    std::string name;
    Logging logging;
};

FocusSearcher* FocusSearcherDepthMapCreate(const FocusSearchConfiguration* config);
