// What the depth-map searcher prints about itself: matrices, histograms,
// the raw sweep data and the state report of the focus console command.
#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <vector>

#include "focus_common/FocusSearcherDepthMap.h"
#include "focus_common/focus_logger.h"

namespace {

// The height a histogram peak must pass to be trusted on its own.
constexpr unsigned GOOD_ENOUGH = 50;
// Grid rows printed per focus run while dumping the sweeps.
constexpr unsigned ROWS_PER_RUN = 15;

} // namespace

std::vector<Peak> findPeakIndices(const std::vector<unsigned>& h)
{
    std::vector<Peak> peaks;
    const size_t n = h.size();
    if (n == 1)
        return {Peak{0, h[0]}};
    for (size_t i = 0; i < n; ++i) {
        bool peak;
        if (i == 0)
            peak = h[1] < h[0];
        else if (i == n - 1)
            peak = h[i - 1] < h[i];
        else
            peak = h[i - 1] < h[i] && h[i] >= h[i + 1];
        if (peak)
            peaks.push_back(Peak{static_cast<unsigned>(i), h[i]});
    }
    return peaks;
}

// A peak split over two bins counts whole; each addition sees the earlier.
void smoothAtPeaks(std::vector<unsigned>& h)
{
    if (h.size() < 2)
        return;
    const size_t last = h.size() - 1;
    for (const Peak& peak : findPeakIndices(h)) {
        const size_t p = peak.index;
        if (p == 0) {
            h[0] += h[1];
        } else if (p == last) {
            h[p] += h[p - 1];
        } else {
            h[p] += h[p - 1];
            h[p] += h[p + 1];
        }
    }
}

template <typename T>
void FocusSearcherDepthMap::printMatrix(const char* matrixName, const std::vector<T>& matrix) const
{
    const size_t cols = static_cast<size_t>(config.layout.cols);
    const size_t rows = static_cast<size_t>(config.layout.rows);
    assert(matrix.size() == rows * cols);
    if (focus_logger_debug_print_get_level() < 2)
        return;
    log(2, "%s:\n", matrixName);
    log(2, "%4s", "");
    for (size_t c = 0; c < cols; ++c)
        log(2, "%4zu", c);
    log(2, "\n");
    for (size_t r = 0; r < rows; ++r) {
        log(2, "%4zu", r);
        for (size_t c = 0; c < cols; ++c) {
            const T value = matrix[r * cols + c];
            if (value)
                log(2, "%4d", static_cast<int>(value));
            else
                log(2, "%4s", "");
        }
        log(2, "\n");
    }
}
template void FocusSearcherDepthMap::printMatrix(const char*, const std::vector<unsigned>&) const;
template void FocusSearcherDepthMap::printMatrix(const char*, const std::vector<int>&) const;
template void FocusSearcherDepthMap::printMatrix(const char*, const std::vector<bool>&) const;

void FocusSearcherDepthMap::printHistogram(const std::vector<unsigned>& histogram) const
{
    for (const std::string& cell : layoutHistogram(histogram)) {
        if (cell == "\n")
            log(1, "\n");
        else
            log(1, "%4s", cell.c_str());
    }
    log(1, "\n");
}

void FocusSearcherDepthMap::Logging::printSweepData(FocusSearcherDepthMap& searcher,
                                                    const std::vector<FocusValueSample>& list, unsigned index)
{
    const unsigned rows = static_cast<unsigned>(searcher.config.layout.rows);
    const unsigned cols = static_cast<unsigned>(searcher.config.layout.cols);
    const FocusValueSample& s = list[index];
    for (unsigned n = 0; n < ROWS_PER_RUN && row < rows; ++n, ++row) {
        if (row == 0)
            searcher.log(1, "%3d, ", static_cast<int>(s.position));
        for (unsigned c = 0; c < cols; ++c)
            searcher.log(1, "%6d, ", static_cast<int>(s.values[row * cols + c]));
        if (row == rows - 1)
            searcher.log(1, "\n");
    }
    if (row >= rows) {
        row = 0;
        ++sample;
    }
}

bool FocusSearcherDepthMap::Logging::printNext(FocusSearcherDepthMap& searcher)
{
    const std::vector<FocusValueSample>* lists[] = {&searcher.fwdProcessed, &searcher.bwdProcessed,
                                                    &searcher.fwdReceived, &searcher.bwdReceived};
    const char* const headers[] = {"Processed FWD data:\n", "Processed BWD data:\n", "Received FWD data:\n",
                                   "Received BWD data:\n"};
    unsigned index = sample;
    for (size_t l = 0; l < 4; ++l) {
        if (index < lists[l]->size()) {
            if (index == 0 && row == 0) {
                searcher.log(1, "%s", headers[l]);
                // The header is a whole line of its own.
                if (focus_logger_debug_print_get_level() >= 1)
                    startNewLine();
            }
            printSweepData(searcher, *lists[l], index);
            break;
        }
        index -= static_cast<unsigned>(lists[l]->size());
    }
    const size_t total = searcher.fwdProcessed.size() + searcher.bwdProcessed.size() + searcher.fwdReceived.size() +
                         searcher.bwdReceived.size();
    return sample >= total;
}

size_t FocusSearcherDepthMap::bestFocusBin(const std::vector<unsigned>& roiHistogram,
                                           const std::vector<unsigned>& cropHistogram) const
{
    const size_t midPos = static_cast<size_t>(config.midPos);
    if (roiHistogram.empty()) {
        log(1, "findNearestGoodEnoughBar: empty histogram\n");
        return midPos;
    }
    // The first peak in bin order that is high enough, or none.
    const auto nicePeak = [this](const std::vector<Peak>& peaks, const char* which) -> const Peak* {
        for (const Peak& peak : peaks)
            if (peak.height > GOOD_ENOUGH) {
                log(2, "found nice peak on %s histogram, index %zu, height %zu\n", which,
                    static_cast<size_t>(peak.index), static_cast<size_t>(peak.height));
                return &peak;
            }
        return nullptr;
    };
    const std::vector<Peak> roiPeaks = findPeakIndices(roiHistogram);
    if (roiPeaks.empty()) {
        log(1, "findNearestGoodEnoughBar: no peaks\n");
        return midPos;
    }
    if (const Peak* peak = nicePeak(roiPeaks, "roi"))
        return peak->index;
    log(2, "Use crop histogram:\n");
    std::vector<Peak> cropPeaks = findPeakIndices(cropHistogram);
    if (cropPeaks.empty()) {
        log(1, "findNearestGoodEnoughBar: no peaks\n");
        return midPos;
    }
    if (const Peak* peak = nicePeak(cropPeaks, "crop"))
        return peak->index;
    std::stable_sort(cropPeaks.begin(), cropPeaks.end(),
                     [](const Peak& a, const Peak& b) { return a.height > b.height; });
    size_t bin = cropPeaks[0].index;
    if (cropPeaks.size() > 1 && cropPeaks[1].height > cropPeaks[0].height / 2.0)
        bin = std::min<size_t>(bin, cropPeaks[1].index);
    return bin;
}

void FocusSearcherDepthMap::printDepthMapReport()
{
    const size_t cells = static_cast<size_t>(config.layout.rows * config.layout.cols);
    log(1, "Calculated sample offset: %d\n", findSampleOffset());
    if (depthMap.peakIndex.size() != cells) {
        log(1, "Depth map not available\n");
        return;
    }
    if (fwdProcessed.empty()) {
        log(1, "Sweep not complete, no offset can be calculated, num samples: %zu\n", static_cast<size_t>(0));
        log(2, "DepthMap (Offset expected: %d):\n", config.minPos);
    } else {
        int smallest = INT_MAX;
        int largest = 0;
        bool any = false;
        for (size_t r = 0; r < cells; ++r) {
            const unsigned i = depthMap.peakIndex[r];
            if (!depthMap.legalReturn[r] || !depthMap.legalNotFlat[r] || i >= fwdProcessed.size())
                continue;
            const int offset = static_cast<int>(std::lround(fwdProcessed[i].position - i));
            smallest = std::min(smallest, offset);
            largest = std::max(largest, offset);
            any = true;
        }
        if (any)
            log(2, "DepthMap (Offset: %d - %d, expected: %d):\n", smallest, largest, config.minPos);
        else
            log(2, "No legal cells in depth map!\n");
    }
    printMatrix("Depth map index", depthMap.peakIndex);
    printMatrix("Depth map legal count", returnCounts());
    printMatrix("Depth map legal return", depthMap.legalReturn);
    printMatrix("Depth map legal neighbour", depthMap.legalNeighbour);
    if (std::find(depthMap.legalNotFlat.begin(), depthMap.legalNotFlat.end(), false) != depthMap.legalNotFlat.end())
        printMatrix("Depth map legal not flat", depthMap.legalNotFlat);
    std::vector<unsigned> filtered(cells, 0);
    for (size_t r = 0; r < cells; ++r)
        if (depthMap.legal(r))
            filtered[r] = depthMap.peakIndex[r];
    printMatrix("Depth map filtered", filtered);

    const std::vector<unsigned> global = makeHistogram("Global", Roi{0, 0, config.layout.rows, config.layout.cols});
    printHistogram(global);
    const std::vector<unsigned> cropHistogram = makeHistogram("Crop", crop);
    printHistogram(cropHistogram);
    std::vector<unsigned> roiHistogram = makeHistogram("Roi", roi);
    printHistogram(roiHistogram);
    smoothAtPeaks(roiHistogram);
    printHistogram(roiHistogram);
    const size_t best = bestFocusBin(roiHistogram, cropHistogram);

    size_t endBin = 0;
    if (!global.empty()) {
        double total = 0;
        for (unsigned count : global)
            total += count;
        double sum = 0;
        while (endBin < global.size() && sum < 0.99 * total)
            sum += global[endBin++];
    }
    log(2, "endBin = %zu\n", endBin);
    log(2, "Best focus: %zu\n", best);
}

void FocusSearcherDepthMap::printInfo(int level)
{
    const int previousLevel = focus_logger_debug_print_get_level();
    focus_logger_debug_print_set_level(level);
    startNewLine();
    const bool sweeping = state != AF_STATE_LOCKED && state != AF_STATE_FIND_PEAK;
    log(1, "LockPosition: %3.1f\n", lockPosition);
    log(1, "Sweeping: %s\n", sweeping ? "TRUE" : "FALSE");
    log(1, "Locked and stopped: %s\n", isLockedAndStopped() ? "TRUE" : "FALSE");
    log(1, "State: %s\n", stateName(state));
    if (state != AF_STATE_LOCKED)
        log(1, "Depth map not available when search is not locked\n");
    else
        printDepthMapReport();
    focus_logger_debug_print_set_level(previousLevel);
    log(0, "Background distances histogram: \n");
    printHistogram(::makeHistogram(backgroundPositions));
    if (level > 2) {
        logging = Logging{};
        state = AF_STATE_LOGGING;
    }
}
