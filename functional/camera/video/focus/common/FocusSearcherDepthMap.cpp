// The depth-map searcher's state machine, its depth map and segmentation.
#include "focus_common/FocusSearcherDepthMap.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <limits>

#include "focus_common/focus_logger.h"

const char* const AutoFocusSearchStateName[8] = {
    "AF_STATE_LOGGING",   "AF_STATE_LOCKED",        "AF_STATE_INIT",    "AF_STATE_SWEEP_FWD",
    "AF_STATE_SWEEP_BWD", "AF_STATE_ENTER_PROCESS", "AF_STATE_PROCESS", "AF_STATE_FIND_PEAK",
};

namespace {

// Shared by every lens's searcher so that their lines keep one discipline.
bool addPrefix = true;
std::chrono::system_clock::time_point sweepStart = std::chrono::system_clock::now();

using Clock = std::chrono::system_clock;

int millisecondsSince(Clock::time_point start)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

void removeSmallSegments(std::vector<Segment>& segments, size_t minimum)
{
    segments.erase(
        std::remove_if(segments.begin(), segments.end(), [minimum](const Segment& s) { return s.size() < minimum; }),
        segments.end());
}

void dropRepeatedPositions(std::vector<FocusValueSample>& list)
{
    list.erase(
        std::unique(list.begin(), list.end(),
                    [](const FocusValueSample& a, const FocusValueSample& b) { return a.position == b.position; }),
        list.end());
}

} // namespace

FocusSearcherDepthMap::FocusSearcherDepthMap(const FocusSearchConfiguration& configuration)
    : config(configuration), roi{0, 0, configuration.layout.rows, configuration.layout.cols}, crop(roi)
{
    assert(config.numRegions == static_cast<unsigned>(config.layout.rows * config.layout.cols));
}

void FocusSearcherDepthMap::startNewLine()
{
    addPrefix = true;
}

void FocusSearcherDepthMap::log(int level, const char* format, ...) const
{
    va_list args;
    va_start(args, format);
    focus_logger_prefixed_vprint(level, addPrefix, name, format, args);
    va_end(args);
}

const char* FocusSearcherDepthMap::stateName(AutoFocusSearchState s) const
{
    assert(s >= AF_STATE_LOGGING && s <= AF_STATE_FIND_PEAK);
    return AutoFocusSearchStateName[s];
}

void FocusSearcherDepthMap::clearSamples()
{
    fwdReceived.clear();
    bwdReceived.clear();
    fwdProcessed.clear();
    bwdProcessed.clear();
}

void FocusSearcherDepthMap::addSample(FocusSample sample)
{
    lastPosition = sample.position;
    if (state != AF_STATE_SWEEP_FWD && state != AF_STATE_SWEEP_BWD)
        return;
    FocusValueSample recorded{sample.position, std::vector<unsigned>(sample.values, sample.values + config.numRegions)};
    if (state == AF_STATE_SWEEP_FWD) {
        fwdReceived.push_back(recorded);
        fwdProcessed.push_back(std::move(recorded));
    } else {
        bwdReceived.push_back(recorded);
        bwdProcessed.push_back(std::move(recorded));
    }
}

Action FocusSearcherDepthMap::nextAction()
{
    const unsigned p = static_cast<unsigned>(lastPosition);
    const unsigned minPos = static_cast<unsigned>(config.minPos);
    const unsigned maxPos = static_cast<unsigned>(config.maxPos);
    const unsigned step = static_cast<unsigned>(config.fineStepSize);
    log(3, "State: %s, fineStepSize = %d, coarseStepSize = %d, minpos = %d, maxpos = %d, midpos = %d\n",
        stateName(state), config.fineStepSize, config.coarseStepSize, config.minPos, config.maxPos, config.midPos);
    AutoFocusSearchState next = state;
    unsigned target = p;
    switch (state) {
    case AF_STATE_INIT:
        if (p != minPos) {
            log(3, "Not at sweep start position %d, currently at %d\n", config.minPos, static_cast<int>(p));
        } else {
            sweepStart = Clock::now();
            log(2, "Sweep start\n");
            clearSamples();
            next = AF_STATE_SWEEP_FWD;
        }
        target = minPos;
        break;
    case AF_STATE_SWEEP_FWD:
        if (p >= maxPos)
            next = AF_STATE_SWEEP_BWD;
        else
            target = p + step;
        break;
    case AF_STATE_SWEEP_BWD:
        if (p <= minPos) {
            log(1, "Time duration sweep: %d ms\n", millisecondsSince(sweepStart));
            next = AF_STATE_ENTER_PROCESS;
        } else {
            target = p - step;
        }
        break;
    case AF_STATE_ENTER_PROCESS: next = AF_STATE_PROCESS; break;
    case AF_STATE_PROCESS:
        prepareSweeps();
        judgeDepthMap();
        next = AF_STATE_FIND_PEAK;
        break;
    case AF_STATE_FIND_PEAK:
        findPeak();
        next = AF_STATE_LOCKED;
        target = static_cast<unsigned>(lockPosition);
        break;
    case AF_STATE_LOCKED: target = static_cast<unsigned>(lockPosition); break;
    case AF_STATE_LOGGING:
        if (logging.printNext(*this)) {
            logging = Logging{};
            next = AF_STATE_LOCKED;
        }
        break;
    default: assert(false); std::abort();
    }
    if (target < minPos)
        target = minPos;
    if (target > maxPos)
        target = maxPos;
    if (next != state) {
        log(3, "Changing state, %s -> %s\n", stateName(state), stateName(next));
        if (next == AF_STATE_LOCKED)
            log(2, "Going to lock, pos = %d\n", static_cast<int>(target));
    }
    state = next;
    return Action{ACTION_GOTO, static_cast<double>(target), DIRECTION_NONE};
}

void FocusSearcherDepthMap::prepareSweeps()
{
    std::reverse(bwdProcessed.begin(), bwdProcessed.end());
    dropRepeatedPositions(fwdProcessed);
    dropRepeatedPositions(bwdProcessed);
    log(2, "Calculated sample offset: %d\n", findSampleOffset());
}

int FocusSearcherDepthMap::findSampleOffset()
{
    if (fwdProcessed.empty() || bwdProcessed.empty())
        return 0;
    const size_t n = std::min(fwdProcessed.size(), bwdProcessed.size());
    fwdProcessed.resize(n);
    bwdProcessed.resize(n);
    std::vector<unsigned> global_fwd(n);
    std::vector<unsigned> global_bwd(n);
    for (size_t k = 0; k < n; ++k) {
        for (unsigned v : fwdProcessed[k].values)
            global_fwd[k] += v;
        for (unsigned v : bwdProcessed[k].values)
            global_bwd[k] += v;
    }
    const int result = findSampleOffsetForLeastDiff(global_fwd, global_bwd);
    log(2, "Global curves:\n");
    for (size_t k = 0; k < n; ++k)
        log(2, "%3d: %10d, %3d: %10d\n", static_cast<int>(fwdProcessed[k].position), static_cast<int>(global_fwd[k]),
            static_cast<int>(bwdProcessed[k].position), static_cast<int>(global_bwd[k]));
    return result;
}

int FocusSearcherDepthMap::findSampleOffsetForLeastDiff(const std::vector<unsigned>& global_fwd,
                                                        const std::vector<unsigned>& global_bwd)
{
    assert(global_fwd.size() == global_bwd.size());
    const int n = static_cast<int>(global_fwd.size());
    int best = INT_MAX;
    int result = 0;
    for (int i = -4; i <= 4; ++i) {
        float diff = 0;
        for (int j = 4; j < n - 4; ++j) {
            const int32_t d = static_cast<int32_t>(global_fwd[j - i] - global_bwd[j + i]);
            diff += static_cast<float>(std::abs(static_cast<int64_t>(d)));
        }
        if (static_cast<float>(best) > diff) {
            best = static_cast<int>(diff);
            result = i;
        }
        log(3, "offset: %3d, diff: %12.0f\n", i, static_cast<double>(diff));
    }
    return result;
}

void FocusSearcherDepthMap::buildDepthMap()
{
    const size_t m = fwdProcessed.size();
    depthMap.peakIndex.assign(config.numRegions, 0);
    depthMap.legalNotFlat.assign(config.numRegions, false);
    for (unsigned r = 0; r < config.numRegions && m > 0; ++r) {
        size_t hi = 0;
        size_t lo = 0;
        unsigned max = 0;
        unsigned min = std::numeric_limits<unsigned>::max();
        for (size_t k = 0; k < m; ++k) {
            const unsigned v = fwdProcessed[k].values[r];
            if (v > max) {
                max = v;
                hi = k;
            }
            if (v < min) {
                min = v;
                lo = k;
            }
        }
        if (fwdProcessed[lo].values[r] != fwdProcessed[hi].values[r]) {
            depthMap.legalNotFlat[r] = true;
            depthMap.peakIndex[r] = static_cast<unsigned>(hi);
        }
    }
    buildNeighbourFlags();
    buildReturnFlags();
}

void FocusSearcherDepthMap::buildNeighbourFlags()
{
    const int rows = config.layout.rows;
    const int cols = config.layout.cols;
    depthMap.legalNeighbour.assign(static_cast<size_t>(rows * cols), false);
    std::vector<unsigned> block;
    for (int row = 1; row < rows - 1; ++row) {
        for (int col = 1; col < cols - 1; ++col) {
            const int centre = static_cast<int>(depthMap.peakIndex[row * cols + col]);
            block.clear();
            for (int dr = -1; dr <= 1; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    const unsigned cell = static_cast<unsigned>((row + dr) * cols + col + dc);
                    if (std::abs(static_cast<int>(depthMap.peakIndex[cell]) - centre) <= 1)
                        block.push_back(cell);
                }
            if (block.size() >= 4)
                for (unsigned cell : block)
                    depthMap.legalNeighbour[cell] = true;
        }
    }
}

std::vector<unsigned> FocusSearcherDepthMap::returnCounts() const
{
    std::vector<unsigned> counts(config.numRegions, 0);
    const int m = static_cast<int>(fwdProcessed.size());
    // Rise lists need two samples in each sweep.
    if (m < 2 || bwdProcessed.size() < 2 || depthMap.peakIndex.size() != config.numRegions)
        return counts;
    const int mb = static_cast<int>(bwdProcessed.size());
    for (unsigned r = 0; r < config.numRegions; ++r) {
        const int d = static_cast<int>(depthMap.peakIndex[r]);
        const int e = (m - 1) - d;
        unsigned count = 0;
        for (int k = std::max(-4, -d); k < std::min(4, e); ++k) {
            const int at = d + k;
            // A restored map may point past the latest sweeps.
            if (at + 1 >= m || at + 1 >= mb)
                break;
            const bool riseF = fwdProcessed[at + 1].values[r] > fwdProcessed[at].values[r];
            const bool riseB = bwdProcessed[at + 1].values[r] > bwdProcessed[at].values[r];
            if (riseF == riseB)
                ++count;
        }
        counts[r] = count;
    }
    return counts;
}

void FocusSearcherDepthMap::buildReturnFlags()
{
    const std::vector<unsigned> counts = returnCounts();
    depthMap.legalReturn.assign(config.numRegions, false);
    for (unsigned r = 0; r < config.numRegions; ++r)
        depthMap.legalReturn[r] = counts[r] > 6;
}

std::vector<Segment> FocusSearcherDepthMap::segmentCrop(unsigned maxDistance, Roi area, unsigned minSegmentSize) const
{
    log(1, "Segmenting, area: (%d, %d), %dx%d, maxDistance: %d, minSegmentSize: %zu\n", area.row, area.col, area.rows,
        area.cols, static_cast<int>(maxDistance), static_cast<size_t>(minSegmentSize));
    const auto start = Clock::now();
    const int rows = config.layout.rows;
    const int cols = config.layout.cols;
    const size_t cells = static_cast<size_t>(rows * cols);
    std::vector<Segment> kept;
    // Every grown segment with its membership, for the seed test.
    std::vector<std::pair<unsigned, std::vector<char>>> grown;
    std::vector<char> inSegment(cells);
    std::vector<char> inNext(cells);
    for (int row = area.row + 1; row < area.row + area.rows - 1; row += 3) {
        for (int col = area.col + 1; col < area.col + area.cols - 1; col += 3) {
            const unsigned seed = static_cast<unsigned>(row * cols + col);
            const int depth = static_cast<int>(depthMap.peakIndex[seed]);
            const bool covered = std::any_of(grown.begin(), grown.end(), [&](const auto& g) {
                return g.second[seed] && static_cast<int>(depthMap.peakIndex[g.first]) == depth;
            });
            if (covered)
                continue;
            std::fill(inSegment.begin(), inSegment.end(), 0);
            Segment segment{seed};
            inSegment[seed] = 1;
            std::vector<unsigned> frontier{seed};
            while (!frontier.empty()) {
                std::vector<unsigned> next;
                std::fill(inNext.begin(), inNext.end(), 0);
                for (unsigned f : frontier) {
                    const int fr = static_cast<int>(f) / cols;
                    const int fc = static_cast<int>(f) % cols;
                    for (int r = fr - 1; r <= fr + 1; ++r)
                        for (int c = fc - 1; c <= fc + 1; ++c) {
                            if (r < 0 || r >= rows || c < 0 || c >= cols || (r == fr && c == fc))
                                continue;
                            const unsigned n = static_cast<unsigned>(r * cols + c);
                            if (inNext[n] || inSegment[n])
                                continue;
                            if (std::abs(static_cast<int>(depthMap.peakIndex[n]) - depth) >
                                static_cast<int>(maxDistance))
                                continue;
                            inNext[n] = 1;
                            next.push_back(n);
                        }
                }
                for (unsigned n : next)
                    inSegment[n] = 1;
                segment.insert(segment.end(), next.begin(), next.end());
                frontier = std::move(next);
            }
            grown.emplace_back(seed, inSegment);
            if (segment.size() > minSegmentSize)
                kept.push_back(std::move(segment));
        }
    }
    log(1, "Time duration segmentation: %d ms\n", millisecondsSince(start));
    return kept;
}

std::vector<Segment> FocusSearcherDepthMap::findAllSegmentsContainingDistance(const std::vector<Segment>& segments,
                                                                              unsigned distance) const
{
    std::vector<Segment> found;
    for (const Segment& segment : segments)
        if (std::any_of(segment.begin(), segment.end(),
                        [&](unsigned region) { return depthMap.peakIndex[region] == distance; }))
            found.push_back(segment);
    return found;
}

void FocusSearcherDepthMap::estimateBackground()
{
    std::vector<Segment> segments = segmentCrop(0, Roi{0, 0, config.layout.rows, config.layout.cols}, 15);
    log(1, "Total number of segments. All: %zu, ", segments.size());
    removeSmallSegments(segments, 10);
    log(1, "large enough: %zu\n", segments.size());
    depthMap.background = static_cast<unsigned>(config.maxPos);
    bool found = false;
    for (int i = config.maxPos - config.minPos - 1; i >= 0 && !found; --i) {
        if (!findAllSegmentsContainingDistance(segments, static_cast<unsigned>(i)).empty()) {
            log(1, "-> %d, %d, %s\n", i, i, "FOUND");
            depthMap.background = static_cast<unsigned>(i);
            found = true;
        }
    }
    log(1, "Background %s: %d\n", found ? "FOUND" : "NOT FOUND", static_cast<int>(depthMap.background));
    std::vector<unsigned> matrix(config.numRegions, 0);
    for (const Segment& segment : findAllSegmentsContainingDistance(segments, depthMap.background))
        for (unsigned region : segment)
            matrix[region] = static_cast<unsigned>(segment.size());
    printMatrix("Background", matrix);
}

void FocusSearcherDepthMap::judgeDepthMap()
{
    oldDepthMap = depthMap;
    depthMap = DepthMap{};
    buildDepthMap();
    log(1, "Estimate background, do segmentation\n");
    estimateBackground();
    const auto count = [](const DepthMap& map) {
        return static_cast<int>(std::count(map.legalReturn.begin(), map.legalReturn.end(), true));
    };
    const int newLegal = count(depthMap);
    const int oldLegal = count(oldDepthMap);
    if (oldLegal == 0) {
        log(1, "Old depthmap is was crap, keep new, %4d -> %4d\n", 0, newLegal);
    } else {
        const float ratio = static_cast<float>(newLegal) / static_cast<float>(oldLegal);
        if (ratio < 0.8f) {
            log(1, "New depthmap is significantly worse than old, keep old, %4d < %4d, %3.1f\n", newLegal, oldLegal,
                static_cast<double>(ratio));
            depthMap = oldDepthMap;
            previousSuccess = false;
            return;
        }
        if (oldLegal < newLegal)
            log(1, "New depthmap is better than old, keep new, %4d -> %4d\n", oldLegal, newLegal);
        else
            log(1, "New depthmap is ok compared to old, keep new, %4d -> %4d\n", oldLegal, newLegal);
    }
    previousSuccess = true;
    const size_t i = depthMap.peakIndex.empty() ? 0 : depthMap.peakIndex[0];
    if (i < fwdProcessed.size())
        backgroundPositions.push_back(static_cast<int>(std::lround(fwdProcessed[i].position - static_cast<double>(i))) +
                                      static_cast<int>(depthMap.background));
}

void FocusSearcherDepthMap::findPeak()
{
    log(1, "Should try to focus on roi: (%d, %d), %dx%d\n", roi.row, roi.col, roi.rows, roi.cols);
    if (depthMap.segmentation.empty()) {
        log(1, "Create new segmentation!\n");
        std::vector<Segment> segments = segmentCrop(1, Roi{0, 0, config.layout.rows, config.layout.cols}, 5);
        log(1, "Total number of segments: %zu\n", segments.size());
        removeSmallSegments(segments, 10);
        depthMap.segmentation = std::move(segments);
    } else {
        log(1, "Using existing segmentation!\n");
    }
    lockPosition = findPeakPosWithSegmentation(roi);
}

uint32_t FocusSearcherDepthMap::findPeakPosWithSegmentation(Roi area) const
{
    log(1, "Total number of segments, filtered: %zu\n", depthMap.segmentation.size());
    const unsigned background = depthMap.background;
    const unsigned steps = static_cast<unsigned>(config.stepsFromNearToFar);
    const unsigned startIndex = background > steps ? background - steps : 0;
    log(1, "startIndex: %d - %d = %zu\n", static_cast<int>(background), config.stepsFromNearToFar,
        static_cast<size_t>(startIndex));
    const int cols = config.layout.cols;
    std::vector<unsigned> distanceCounts;
    // The depth index behind each count: an index without segments has none.
    std::vector<unsigned> countIndex;
    for (unsigned i = startIndex; i <= background; ++i) {
        std::vector<const Segment*> atIndex;
        for (const Segment& segment : depthMap.segmentation)
            if (depthMap.peakIndex[segment.front()] == i)
                atIndex.push_back(&segment);
        if (atIndex.empty()) {
            log(1, "No segments with index %zu\n", static_cast<size_t>(i));
            continue;
        }
        size_t largest = 0;
        for (const Segment* segment : atIndex)
            largest = std::max(largest, segment->size());
        log(1, "Index: %3zu, segments: %2zu, max size: %4zu, ", static_cast<size_t>(i), atIndex.size(), largest);
        size_t count = 0;
        for (const Segment* segment : atIndex)
            for (unsigned region : *segment) {
                const int row = static_cast<int>(region) / cols;
                const int col = static_cast<int>(region) % cols;
                if (row >= area.row && row < area.row + area.rows && col >= area.col && col < area.col + area.cols)
                    ++count;
            }
        const int cells = area.rows * area.cols;
        log(1, "cnt inside roi = %4zu, %5.1f%%\n", count, cells > 0 ? static_cast<double>(count) * 100.0 / cells : 0.0);
        distanceCounts.push_back(static_cast<unsigned>(count));
        countIndex.push_back(i);
    }
    log(2, "distanceCounts.size() = %zu\n", distanceCounts.size());
    unsigned peakIndex = background;
    if (distanceCounts.size() < 2) {
        log(1, "Using background, %d\n", static_cast<int>(background - startIndex));
    } else {
        size_t k = 0;
        for (size_t j = 1; j + 1 < distanceCounts.size(); ++j)
            if (distanceCounts[j - 1] < distanceCounts[j] && distanceCounts[j] > distanceCounts[j + 1]) {
                k = j;
                break;
            }
        peakIndex = countIndex[k];
    }
    const uint32_t position = static_cast<uint32_t>(config.minPos) + peakIndex;
    log(1, "Found local peak at index %zu, pos %d\n", static_cast<size_t>(peakIndex), static_cast<int>(position));
    return position;
}

bool FocusSearcherDepthMap::cellLegal(size_t region) const
{
    // A restored map's index can lie past the end of the latest sweep.
    return depthMap.legal(region) && depthMap.peakIndex[region] < fwdProcessed.size();
}

std::vector<unsigned> FocusSearcherDepthMap::makeHistogram(const char* histogramName, Roi area) const
{
    log(1, "== %s histogram, region: (%2d, %2d), %2dx%2d, maxPos: %d\n", histogramName, area.row, area.col, area.rows,
        area.cols, config.maxPos);
    if (fwdProcessed.empty() || !depthMap.exists())
        return {};
    std::vector<int> positions;
    int flat = 0;
    int badReturn = 0;
    for (int row = area.row; row < area.row + area.rows; ++row)
        for (int col = area.col; col < area.col + area.cols; ++col) {
            const size_t cell = static_cast<size_t>(row * config.layout.cols + col);
            if (cellLegal(cell)) {
                positions.push_back(static_cast<int>(fwdProcessed[depthMap.peakIndex[cell]].position));
                continue;
            }
            if (!depthMap.legalReturn[cell])
                ++badReturn;
            if (!depthMap.legalNotFlat[cell])
                ++flat;
        }
    std::vector<unsigned> histogram = ::makeHistogram(positions);
    const int cells = area.rows * area.cols;
    log(1, "Legal cells: %3d / %3d, flat: %d, bad return: %3d (%2d%%)\n", static_cast<int>(positions.size()), cells,
        flat, badReturn, cells > 0 ? badReturn * 100 / cells : 0);
    return histogram;
}

bool FocusSearcherDepthMap::legalRoi(Roi area) const
{
    const int rows = config.layout.rows;
    const int cols = config.layout.cols;
    return area.row >= 0 && area.row < rows && area.col >= 0 && area.col < cols && area.rows >= 1 &&
           area.rows <= rows && area.cols >= 1 && area.cols <= cols && area.row + area.rows <= rows &&
           area.col + area.cols <= cols;
}

void FocusSearcherDepthMap::setRoi(Roi newRoi)
{
    log(2, "setRoi, (%2d, %2d), %2dx%2d\n", newRoi.row, newRoi.col, newRoi.rows, newRoi.cols);
    if (!legalRoi(newRoi)) {
        log(1, "Illegal roi, skip\n");
        return;
    }
    if (depthMap.exists()) {
        if (state == AF_STATE_LOCKED)
            log(2, "setRoi, No new sweep required, have depthmap\n");
        else if (state == AF_STATE_FIND_PEAK)
            log(2, "setRoi, Find peak for this Roi, re-use depthmap\n");
        else
            log(2, "setRoi, Aborting sweep, re-use old depthmap\n");
        state = AF_STATE_FIND_PEAK;
    }
    roi = newRoi;
}

void FocusSearcherDepthMap::setCrop(Roi newCrop)
{
    log(2, "setCrop, (%2d, %2d), %2dx%2d\n", newCrop.row, newCrop.col, newCrop.rows, newCrop.cols);
    crop = newCrop;
    if (depthMap.exists()) {
        if (state == AF_STATE_LOCKED)
            log(2, "setCrop, No new sweep required, have depthmap\n");
        state = AF_STATE_FIND_PEAK;
    }
}

void FocusSearcherDepthMap::trigger()
{
    log(1, "Trigger, state %s -> %s\n", stateName(state), stateName(AF_STATE_INIT));
    state = AF_STATE_INIT;
}

void FocusSearcherDepthMap::stop()
{
    log(1, "Trying to stop search, state: %s!\n", stateName(state));
    if (state != AF_STATE_SWEEP_FWD && state != AF_STATE_SWEEP_BWD)
        return;
    log(1, "Stop search!\n");
    state = AF_STATE_LOCKED;
    clearSamples();
}

int FocusSearcherDepthMap::checkFocusForRoi(Roi area)
{
    const int result = depthMap.segmentation.empty() ? -1 : static_cast<int>(findPeakPosWithSegmentation(area));
    log(1, "result: %d\n", result);
    return result;
}

FocusSearcher* FocusSearcherDepthMapCreate(const FocusSearchConfiguration* config)
{
    return new FocusSearcherDepthMap(*config);
}
