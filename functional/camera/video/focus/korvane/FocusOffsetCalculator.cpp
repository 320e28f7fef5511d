/*
 * Works out how far the left and right lenses' focus is shifted against the centre lens by
 * sweeping the focus and comparing at which step each image cell was sharpest. start() sets up a
 * sweep, and repeated step() calls advance it; the call that finishes it also computes the offsets
 * and stores the result. The sweep pointer doubles as the busy flag: it is set only while a
 * calibration runs. One mutex guards all this state, so the public calls may come from different
 * threads. After a failure the previous result stays in place.
 */
#include "focus_korvane/FocusOffsetCalculator.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <mutex>

#include "aaa-stats/aaa_stats.h"
#include "focus_common/focus_logger.h"
#include "kvos/kv_mutex.h"

namespace {

constexpr int ROWS = 45;
constexpr int COLS = 78;
constexpr int SENSORS = 4;

// A function-local static is built on first use, so the lock exists even if it is needed while
// other globals are still being constructed.
kv::mutex& calculatorLock()
{
    static kv::mutex lock("FocusOffsetCalculator");
    return lock;
}
using Guard = std::lock_guard<kv::mutex>;

using Grids = std::vector<std::vector<int>>;

// Rows and columns kept, all inclusive.
struct Crop {
    unsigned firstRow;
    unsigned lastRow;
    unsigned firstCol;
    unsigned lastCol;
};

// Grids come in groups of four, one per sensor, and the sensor at index 0 is left out. Grid 5 is
// sensor 1 of the second snapshot and becomes right[1]. An incomplete last group is dropped, so
// the three lists always grow by the same number.
void splitLenses(const Grids& data, Grids& right, Grids& centre, Grids& left)
{
    for (size_t i = 0; i + SENSORS - 1 < data.size(); i += SENSORS) {
        right.push_back(data[i + 1]);
        centre.push_back(data[i + 2]);
        left.push_back(data[i + 3]);
    }
}

std::vector<int> globalSum(const Grids& grids)
{
    std::vector<int> sums;
    for (const std::vector<int>& grid : grids) {
        // Summed as unsigned because signed overflow would be undefined, while this merely wraps.
        uint32_t sum = 0;
        for (int v : grid)
            sum += static_cast<uint32_t>(v);
        sums.push_back(static_cast<int>(sum));
    }
    return sums;
}

// Marks the cells outside with -1 and does not remove them, so a cell keeps its index. As
// findMaxPerCell only accepts values above 0, a marked cell always ends up with index 0.
void crop(Grids& data, Crop c)
{
    for (std::vector<int>& grid : data) {
        assert(static_cast<size_t>(ROWS * COLS) == grid.size());
        for (unsigned row = 0; row < ROWS; ++row)
            for (unsigned col = 0; col < COLS; ++col)
                if (row < c.firstRow || row > c.lastRow || col < c.firstCol || col > c.lastCol)
                    grid[row * COLS + col] = -1;
    }
}

// For each cell, the index of the grid, and so the sweep step, with the highest value. The first
// of equal values wins: 3, 7, 7 gives 1. A cell with nothing above 0 gives 0. All grids must be as
// long as the first.
std::vector<unsigned> findMaxPerCell(const Grids& grids)
{
    const size_t cells = grids.empty() ? 0 : grids[0].size();
    std::vector<unsigned> indices(cells, 0);
    for (size_t cell = 0; cell < cells; ++cell) {
        int max = 0;
        for (size_t g = 0; g < grids.size(); ++g)
            if (grids[g][cell] > max) {
                max = grids[g][cell];
                indices[cell] = static_cast<unsigned>(g);
            }
    }
    return indices;
}

std::vector<unsigned> calcHistogram(const std::vector<unsigned>& indices, size_t n)
{
    std::vector<unsigned> histogram(n, 0);
    for (unsigned i : indices)
        if (i < n)
            ++histogram[i];
    return histogram;
}

// One grid per sensor of every snapshot, the snapshots in sweep order.
Grids extractSweepData(const std::vector<std::unique_ptr<focusstat[]>>& snapshots)
{
    Grids grids;
    const size_t cells = static_cast<size_t>(ROWS * COLS);
    for (const std::unique_ptr<focusstat[]>& snapshot : snapshots)
        for (int sensor = 0; sensor < SENSORS; ++sensor) {
            std::vector<int> grid(cells);
            // The statistics are interleaved by sensor within each cell: cell 2 of sensor 3 is
            // entry 11. A snapshot must therefore hold 45 * 78 * 4 = 14040 entries.
            for (size_t cell = 0; cell < cells; ++cell)
                grid[cell] = static_cast<int>(snapshot[cell * SENSORS + static_cast<size_t>(sensor)].lores_value);
            grids.push_back(std::move(grid));
        }
    return grids;
}

} // namespace

FocusOffsetCalculator* FocusOffsetCalculator::instance = nullptr;

// This entry is what result() returns until a first calibration succeeds.
FocusOffsetCalculator::FocusOffsetCalculator() : last{0.0f, 0.0f, 0, 0.0f, 0.0f, "Good", "0000-00-00 00:00:00"} {}

FocusOffsetCalculator* FocusOffsetCalculator::getInstance()
{
    Guard lock(calculatorLock());
    if (!instance)
        instance = new FocusOffsetCalculator();
    return instance;
}

SweepConfig FocusOffsetCalculator::makeSweepConfig() const
{
    return SweepConfig{direction, 0, 1, 93, 127};
}

// Returns false only if a calibration is already running. A sweep that fails while being set up
// still returns true: the calibration then counts as done, and failed() tells how it went.
bool FocusOffsetCalculator::start(ExposureState state)
{
    Guard lock(calculatorLock());
    if (sweep)
        return false;
    // Kept until the sweep ends, so the result records the exposure given at the start.
    exposure = state;
    lastFailed = false;
    sweep = std::make_unique<FocusSweepStep>(makeSweepConfig());
    if (sweep->failed()) {
        // Nothing moved; the calibration is over at once.
        focus_logger_error_print("focus offset calibration failed, offsets unchanged\n");
        lastFailed = true;
        sweep.reset();
    }
    return true;
}

void FocusOffsetCalculator::step()
{
    Guard lock(calculatorLock());
    // Makes extra calls harmless when nothing is running.
    if (!sweep || sweep->isDone())
        return;
    sweep->step();
    if (!sweep->isDone())
        return;
    // Stays null both when the sweep failed and when it hands over no data, so one check covers
    // both.
    std::vector<std::unique_ptr<focusstat[]>>* raw = nullptr;
    if (!sweep->failed())
        sweep->getSweepData(&raw);
    if (!raw) {
        // The motors are back where they were (the sweep's last step).
        focus_logger_error_print("focus offset calibration failed, offsets unchanged\n");
        lastFailed = true;
        sweep.reset();
        return;
    }
    const Offsets offsets = calculateOffset(extractSweepData(*raw));
    last = FocusOffsetEntry{offsets.CL,
                            offsets.CR,
                            exposure.iris,
                            exposure.gain,
                            offsets.quality,
                            exposure.lightGood ? "Good" : "Bad",
                            focus_offset_generate_time_stamp(std::chrono::system_clock::now())};
    // Only now, after extractSweepData has copied the values, may the sweep that supplied them go.
    sweep.reset();
}

// Also true before the first start and after a failure, so it does not by itself mean that there
// is a new result.
bool FocusOffsetCalculator::isDone()
{
    Guard lock(calculatorLock());
    return !sweep;
}

FocusOffsetEntry FocusOffsetCalculator::result()
{
    Guard lock(calculatorLock());
    return last;
}

// Speaks of the most recent calibration; start() clears it.
bool FocusOffsetCalculator::failed()
{
    Guard lock(calculatorLock());
    return lastFailed;
}

void FocusOffsetCalculator::splitDirections(const Grids& data, Grids& forward, Grids& backward) const
{
    // A sweep in this direction alone serves as both lists.
    if (direction == SweepDirection::Far) {
        forward.insert(forward.end(), data.begin(), data.end());
        backward.insert(backward.end(), data.begin(), data.end());
        return;
    }
    // Otherwise the first half of the grids is one way and the second half the way back. The
    // number of snapshots must be even: 8 grids split into 4 and 4, but 12 would split into 6 and
    // 6, and the second half would begin in the middle of a group of sensors.
    const size_t half = data.size() / 2;
    forward.insert(forward.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(half));
    backward.insert(backward.end(), data.begin() + static_cast<std::ptrdiff_t>(half), data.end());
}

FocusOffsetCalculator::Offsets FocusOffsetCalculator::calculateOffset(const Grids& data)
{
    Grids forward;
    Grids backward;
    splitDirections(data, forward, backward);

    Grids fwdLens[3];
    Grids bwdLens[3];
    splitLenses(forward, fwdLens[0], fwdLens[1], fwdLens[2]);
    splitLenses(backward, bwdLens[0], bwdLens[1], bwdLens[2]);
    float quality = 0.0f;
    for (int lens = 0; lens < 3; ++lens) {
        // The way back met the positions in the opposite order; once reversed, equal indices stand
        // for the same place in both lists.
        std::reverse(bwdLens[lens].begin(), bwdLens[lens].end());
        const std::vector<int> f = globalSum(fwdLens[lens]);
        const std::vector<int> b = globalSum(bwdLens[lens]);
        const float score = f.size() == b.size() ? findOffsetByLeastSumOfAbsDiff(f, b).second : 1.0f;
        // The largest score is the worst match of the three lenses, so one poor lens is enough to
        // spoil the quality. Lists of unequal length score 1.0.
        quality = lens == 0 ? score : std::max(quality, score);
    }

    // These are references, so the crops below change the forward grids themselves. The sums for
    // the quality had to be taken before this point.
    Grids& right = fwdLens[0];
    Grids& centre = fwdLens[1];
    Grids& left = fwdLens[2];
    // Copied before cropping because the centre image is needed twice, with one region to match
    // the right lens and another to match the left.
    Grids centreCopy = centre;
    const size_t n = centre.size();
    crop(centre, Crop{5, 44, 36, 77});
    crop(right, Crop{0, 41, 2, 44});
    crop(centreCopy, Crop{3, 44, 0, 41});
    crop(left, Crop{0, 41, 35, 75});
    std::vector<unsigned> hCentre = calcHistogram(findMaxPerCell(centre), n);
    std::vector<unsigned> hRight = calcHistogram(findMaxPerCell(right), n);
    std::vector<unsigned> hCentreCopy = calcHistogram(findMaxPerCell(centreCopy), n);
    std::vector<unsigned> hLeft = calcHistogram(findMaxPerCell(left), n);
    // Bin 0 collects every cropped cell. The first crop keeps 40 rows by 42 columns, 1680 of 3510
    // cells, so at least 1830 would pile up there and drown the real peaks. Cells truly sharpest
    // at the first step are lost with them.
    for (std::vector<unsigned>* h : {&hCentre, &hRight, &hCentreCopy, &hLeft})
        if (!h->empty())
            (*h)[0] = 0;
    const float CL = findOffsetByMaxCrossCorrelation(hCentreCopy, hLeft).first;
    const float CR = findOffsetByMaxCrossCorrelation(hCentre, hRight).first;
    focus_logger_debug_print(1, "Focus offsets: CL %.1f, CR %.1f, quality %.3f\n", static_cast<double>(CL),
                             static_cast<double>(CR), static_cast<double>(quality));
    return Offsets{CL, CR, quality};
}

std::pair<float, float> FocusOffsetCalculator::findOffsetByMaxCrossCorrelation(const std::vector<unsigned>& reference,
                                                                               const std::vector<unsigned>& other)
{
    assert(reference.size() == other.size());
    const int n = static_cast<int>(reference.size());
    float bestScore = 0.0f;
    float bestOffset = 0.0f;
    for (int i = 0; i <= 300; ++i) {
        // Tries shifts from -15 to 15 in steps of 0.1; i = 150 is no shift.
        const float x = ((static_cast<float>(i) / 300.0f) * 2.0f) * 15.0f - 15.0f;
        const float m = std::floor(x);
        const float f = x - m;
        float sum = 0.0f;
        int count = 0;
        for (int k = 0; k < n; ++k) {
            const int j = k - static_cast<int>(m);
            if (j - 1 >= 0 && j < n) {
                const float rj = static_cast<float>(reference[static_cast<size_t>(j)]);
                const float rj1 = static_cast<float>(reference[static_cast<size_t>(j - 1)]);
                // The reference at k - x, interpolated. For x = 1.5 and k = 5, m is 1, f is 0.5
                // and j is 4, which gives the value halfway between entries 4 and 3. A positive
                // offset thus means that the other histogram lies at later steps.
                const float r = rj + (rj1 - rj) * f;
                sum += r * static_cast<float>(other[static_cast<size_t>(k)]);
                ++count;
            }
        }
        // The mean is compared, not the sum, so shifts with more overlap gain nothing by it. More
        // than 10 pairs are required, and at most n - 1 can occur, so fewer than 12 steps always
        // give offset 0 and score 0.
        if (count > 10 && sum / static_cast<float>(count) > bestScore) {
            bestScore = sum / static_cast<float>(count);
            bestOffset = x;
        }
    }
    return {bestOffset, bestScore};
}

std::pair<float, float> FocusOffsetCalculator::findOffsetByLeastSumOfAbsDiff(const std::vector<int>& reference,
                                                                             const std::vector<int>& other)
{
    assert(reference.size() == other.size());
    const int n = static_cast<int>(reference.size());
    // Differences must average below 1.0 to count at all; otherwise the result is offset 0 with
    // score 1.
    float bestScore = 1.0f;
    float bestOffset = 0.0f;
    for (int i = 0; i <= 40; ++i) {
        // Shifts from -1 to 1 in steps of 0.05.
        const float x = (static_cast<float>(i) / 40.0f) * 2.0f - 1.0f;
        // The reference at k - x, interpolated between its two neighbours.
        float sum = 0.0f;
        int count = 0;
        for (int k = 0; k < n; ++k) {
            const double at = k - static_cast<double>(x);
            const int lo = static_cast<int>(std::floor(at));
            // Both neighbours must exist, so an end of the list is skipped where the shift reaches
            // past it.
            if (lo < 0 || lo + 1 >= n)
                continue;
            const double f = at - lo;
            const double r = reference[static_cast<size_t>(lo)] +
                             (reference[static_cast<size_t>(lo + 1)] - reference[static_cast<size_t>(lo)]) * f;
            // The difference is taken relative to r, so a zero would divide by zero.
            if (r == 0.0)
                continue;
            // A reference of 200 against 190 adds 0.05, whatever the overall brightness.
            sum += static_cast<float>(std::fabs((r - other[static_cast<size_t>(k)]) / r));
            ++count;
        }
        if (count == 0)
            continue;
        const float score = sum / static_cast<float>(count);
        // Strictly smaller, so among equal scores the lowest shift tried stays.
        if (std::fabs(bestScore) > std::fabs(score)) {
            bestScore = score;
            bestOffset = x;
        }
    }
    return {bestOffset, bestScore};
}
