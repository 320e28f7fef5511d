// What the direction searcher remembers of a search: the recent samples
// (newest first) and, per region, the highest contrast seen and the shape of
// the contrast curve around it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

// A fixed-size ring that keeps the newest elements; all storage is taken
// when it is made, so pushing never allocates.
template <typename T>
class CircularBuffer {
public:
    explicit CircularBuffer(unsigned capacity) : storage(capacity, T{}), cap(capacity) {}

    void push(T value)
    {
        storage[writeIndex] = value;
        writeIndex = (writeIndex + 1) % cap;
        if (count < cap)
            ++count;
    }
    // The i-th newest element, 0 = newest.
    T peek(unsigned i) const
    {
        if (i >= count)
            throw std::length_error("Exceeding buffer size.");
        return storage[(cap + writeIndex - 1 - i) % cap];
    }
    void clear()
    {
        count = 0;
        writeIndex = 0;
    }
    unsigned size() const { return count; }
    unsigned capacity() const { return cap; }

private:
    std::vector<T> storage;
    unsigned writeIndex = 0;
    unsigned cap;
    unsigned count = 0;
};

// The sample history of one search: the i-th newest position belongs to the
// i-th newest value of every region.
class ContrastSamples {
public:
    static constexpr unsigned HISTORY = 50;

    explicit ContrastSamples(unsigned regions);
    ContrastSamples(const ContrastSamples&) = delete;
    // Copies the other history whole; both must have the same shape.
    ContrastSamples& operator=(const ContrastSamples& rhs);

    void add(double position, const uint32_t* values);
    void clear();

    const unsigned numRegions;
    std::vector<CircularBuffer<uint32_t>> regions;
    CircularBuffer<double> positions;
};

enum PeakState {
    PEAK_UNKNOWN = 0,
    PEAK_FOUND = 1,
    PEAK_PASSED = 2,
    PEAK_EXPECTED = 3,
    PEAK_EXPECTED_STILL_RISING = 4,
    PEAK_MAYBE_EXPECTED = 5,
};
const char* peakStateName(PeakState state);

struct RegionPeak {
    RegionPeak() : roc(ContrastSamples::HISTORY) {}

    uint32_t peakValue = 0;
    double peakPos = 0;
    // The samples taken just before and just after the peak sample.
    uint32_t beforeValue = 0;
    double beforePos = 0;
    uint32_t afterValue = 0;
    double afterPos = 0;
    PeakState state = PEAK_UNKNOWN;
    // Contrast changes, each the newest value minus the one before it.
    CircularBuffer<int32_t> roc;
};

// The peak tracker of one search. The last region is the global one (the
// whole crop); it counts only once useGlobalRegion is set.
class PeakInfo {
public:
    explicit PeakInfo(unsigned regions);

    // Forgets every region's peak and makes every region active again;
    // useGlobalRegion stays as it is.
    void reset();
    // Takes in the newest sample of `samples` (which holds at least one).
    void update(const ContrastSamples& samples);
    // The vertex of the parabola through the samples around the peak; -1
    // when there is none.
    double interpolatePeak(const RegionPeak& peak) const;
    // The smallest estimate (nearest the camera) over the considered regions
    // whose peak was found; -1 when there is none.
    double findNearestPeak() const;

    // The regions the decisions look at.
    bool considered(unsigned r) const;
    unsigned candidates() const { return useGlobalRegion ? numRegions : numRegions - 1; }

    const unsigned historyLength = ContrastSamples::HISTORY;
    const unsigned numRegions;
    std::vector<RegionPeak> regions;
    std::vector<bool> activeRegions;
    bool useGlobalRegion = false;

private:
    bool positionsRunOneWay(const ContrastSamples& samples) const;
    void classify(unsigned r);
};
