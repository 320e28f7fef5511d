#include "focus_common/DirPeakInfo.h"

#include <cassert>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "focus_common/focus_logger.h"

ContrastSamples::ContrastSamples(unsigned regions)
    : numRegions(regions), regions(regions, CircularBuffer<uint32_t>(HISTORY)), positions(HISTORY)
{
}

ContrastSamples& ContrastSamples::operator=(const ContrastSamples& rhs)
{
    if (this == &rhs)
        return *this;
    assert(numRegions == rhs.numRegions);
    // Checked before anything is copied, so a mismatch leaves this whole.
    for (unsigned r = 0; r < numRegions; ++r)
        if (regions[r].capacity() != rhs.regions[r].capacity())
            throw std::range_error("Incompatible buffers for assignment.");
    if (positions.capacity() != rhs.positions.capacity())
        throw std::range_error("Incompatible buffers for assignment.");
    regions = rhs.regions;
    positions = rhs.positions;
    return *this;
}

void ContrastSamples::add(double position, const uint32_t* values)
{
    positions.push(position);
    for (unsigned r = 0; r < numRegions; ++r)
        regions[r].push(values[r]);
}

void ContrastSamples::clear()
{
    for (auto& region : regions)
        region.clear();
    positions.clear();
}

const char* peakStateName(PeakState state)
{
    static const char* const names[] = {
        "PEAK_UNKNOWN",       "PEAK_FOUND", "PEAK_PASSED", "PEAK_EXPECTED", "PEAK_EXPECTED_STILL_RISING",
        "PEAK_MAYBE_EXPECTED"};
    return state >= PEAK_UNKNOWN && state <= PEAK_MAYBE_EXPECTED ? names[state] : "?";
}

PeakInfo::PeakInfo(unsigned regions) : numRegions(regions), regions(regions), activeRegions(regions, true)
{
    reset();
}

void PeakInfo::reset()
{
    focus_logger_debug_print(3, "Peak Info reset!\n");
    for (RegionPeak& peak : regions) {
        peak.peakValue = peak.beforeValue = peak.afterValue = 0;
        peak.peakPos = peak.beforePos = peak.afterPos = 0;
        peak.state = PEAK_UNKNOWN;
        peak.roc.clear();
    }
    activeRegions.assign(numRegions, true);
}

bool PeakInfo::considered(unsigned r) const
{
    return r < candidates() && activeRegions[r];
}

bool PeakInfo::positionsRunOneWay(const ContrastSamples& samples) const
{
    bool nearer = true;
    bool farther = true;
    const CircularBuffer<double>& p = samples.positions;
    for (unsigned i = 0; i + 1 < p.size(); ++i) {
        nearer = nearer && p.peek(i) <= p.peek(i + 1);
        farther = farther && p.peek(i) >= p.peek(i + 1);
    }
    return nearer || farther;
}

void PeakInfo::update(const ContrastSamples& samples)
{
    const CircularBuffer<double>& positions = samples.positions;
    if (!positionsRunOneWay(samples)) {
        // The searcher never reverses within one history: somebody else
        // moved the motor, so what was learnt no longer holds.
        focus_logger_error_print(
            "Autofocus: Unexpected change in search direction. May be caused by manual move of focus motor.\n");
        char text[200];
        size_t used = 0;
        bool whole = true;
        for (unsigned i = 0; i < positions.size(); ++i) {
            const int n = std::snprintf(text + used, sizeof text - used, "%.1f,", positions.peek(i));
            if (n < 0 || static_cast<size_t>(n) >= sizeof text - used) {
                whole = false;
                break;
            }
            used += static_cast<size_t>(n);
        }
        if (whole && used + 1 < sizeof text) {
            text[used] = ' ';
            text[used + 1] = '\0';
        }
        focus_logger_error_print("frame=Unknown, size()=%zu, pos=%s\n", static_cast<size_t>(positions.size()), text);
        reset();
    }

    focus_logger_debug_print(3, "ROC = ");
    const bool twoPositions = positions.size() > 1;
    const double pNew = positions.peek(0);
    const double pPrev = twoPositions ? positions.peek(1) : 0;
    for (unsigned r = 0; r < numRegions; ++r) {
        RegionPeak& peak = regions[r];
        const CircularBuffer<uint32_t>& values = samples.regions[r];
        const uint32_t cNew = values.peek(0);
        const uint32_t cPrev = values.size() > 1 ? values.peek(1) : 0;
        if (values.size() > 1) {
            const int32_t change = static_cast<int32_t>(cNew - cPrev);
            peak.roc.push(change);
            focus_logger_debug_print(3, " %8d, ", change);
        }
        if (cNew >= peak.peakValue) {
            peak.peakValue = cNew;
            peak.peakPos = pNew;
            if (twoPositions) {
                peak.beforeValue = cPrev;
                peak.beforePos = pPrev;
            }
        } else if (twoPositions && peak.peakValue == cPrev) {
            peak.afterValue = cNew;
            peak.afterPos = pNew;
        }
    }
    focus_logger_debug_print(3, "\n");

    for (unsigned r = 0; r < numRegions; ++r)
        if (regions[r].state != PEAK_FOUND && regions[r].state != PEAK_PASSED)
            classify(r);
}

// Newest changes first: a fall (the lens went past a peak), then older
// rises (it came up to it). Single small changes against the trend are
// tolerated as noise.
void PeakInfo::classify(unsigned r)
{
    RegionPeak& peak = regions[r];
    const CircularBuffer<int32_t>& roc = peak.roc;
    const unsigned n = roc.size();

    // The sums run in 64 bits: 50 changes of full-scale values would not
    // fit in an int.
    int64_t fall = 0;
    int k = 0;
    bool tolerated = false;
    unsigned riseStart = n;
    for (unsigned l = 0; l < n; ++l) {
        const int32_t change = roc.peek(l);
        if (change < 0) {
            fall += change;
            ++k;
            tolerated = false;
            continue;
        }
        if (!tolerated && (l == 0 || (fall > 0 && static_cast<float>(change) / static_cast<float>(fall) < 0.1f))) {
            tolerated = true;
            if (l == n - 1) {
                riseStart = l;
                break;
            }
            fall += change;
            continue;
        }
        if (tolerated) {
            fall -= roc.peek(l - 1);
            riseStart = l - 1;
        } else {
            riseStart = l;
        }
        break;
    }

    int64_t rise = 0;
    int j = 0;
    tolerated = false;
    for (unsigned i = riseStart; i < n; ++i) {
        const int32_t change = roc.peek(i);
        if (change > 0) {
            rise += change;
            ++j;
            tolerated = false;
            continue;
        }
        if (!tolerated && (i == 0 || (rise > 0 && static_cast<float>(change) / static_cast<float>(rise) < 0.1f))) {
            rise += change;
            tolerated = true;
            continue;
        }
        if (tolerated)
            rise -= roc.peek(i - 1);
        break;
    }

    const int64_t d = std::max<int64_t>(peak.peakValue >> 5, 1);
    const double dd = static_cast<double>(d);
    const double F = static_cast<double>(fall);
    const double R = static_cast<double>(rise);
    focus_logger_debug_print(3, "%2zu: ", static_cast<size_t>(r));
    focus_logger_debug_print(3, "peakValue = %9d, ", static_cast<int>(peak.peakValue));
    focus_logger_debug_print(3, "fall = (%8d,%2d,%4.1f), rise = (%8d,%2d,%4.1f)", static_cast<int>(fall), k,
                             static_cast<double>(std::fabs(static_cast<float>(fall) / static_cast<float>(d))),
                             static_cast<int>(rise), j,
                             static_cast<double>(std::fabs(static_cast<float>(rise) / static_cast<float>(d))));

    PeakState state = PEAK_UNKNOWN;
    bool decided = false;
    const bool A = k > 1 && F < -0.8 * dd;
    const bool B = k > 5 && F < -0.4 * dd;
    if (A || B) {
        if ((R > 0.8 * dd && j > 1) || (R > 0.4 * dd && j > 5)) {
            state = PEAK_FOUND;
            decided = true;
        } else if (rise > d && j > 1) {
            state = PEAK_EXPECTED;
            decided = true;
        }
    } else if (rise > d && j > 1) {
        state = k > 0 ? PEAK_EXPECTED : PEAK_EXPECTED_STILL_RISING;
        decided = true;
    }
    if (!decided) {
        if ((k > 1 && fall < -d) || (k > 6 && F < -0.4 * dd))
            state = PEAK_PASSED;
        else if (R > dd / 2 && j > 1)
            state = PEAK_MAYBE_EXPECTED;
    }
    peak.state = state;
    focus_logger_debug_print(3, " => %s\n", peakStateName(state));
}

double PeakInfo::interpolatePeak(const RegionPeak& peak) const
{
    const double x1 = peak.beforePos, x2 = peak.peakPos, x3 = peak.afterPos;
    const double y1 = peak.beforeValue, y2 = peak.peakValue, y3 = peak.afterValue;
    if (x1 == x2 || x1 == x3)
        return -1;
    const double D = (x1 - x3) * y2 + (x2 - x1) * y3 + (x3 - x2) * y1;
    if (x2 == x3 || 2 * D == 0)
        return -1;
    return ((x1 * x1 - x3 * x3) * y2 + (x2 * x2 - x1 * x1) * y3 + (x3 * x3 - x2 * x2) * y1) / (2 * D);
}

double PeakInfo::findNearestPeak() const
{
    // Walked twice so that the listing, which follows the position in the
    // line, needs no storage: a region is listed when it ties or beats the
    // best so far.
    auto walk = [this](auto&& listed) {
        double best = DBL_MAX;
        for (unsigned r = 0; r < numRegions; ++r) {
            if (!considered(r) || regions[r].state != PEAK_FOUND)
                continue;
            const double estimate = interpolatePeak(regions[r]);
            if (estimate != -1 && estimate <= best) {
                best = estimate;
                listed(r);
            }
        }
        return best;
    };
    bool any = false;
    const double best = walk([&](unsigned) { any = true; });
    focus_logger_debug_print(1, "Found nearest peak pos %3.1f, ", best);
    if (any) {
        focus_logger_debug_print(1, "region: ");
        walk([](unsigned r) { focus_logger_debug_print(1, "%zu, ", static_cast<size_t>(r)); });
    }
    focus_logger_debug_print(1, "\n");
    return any ? best : -1;
}
