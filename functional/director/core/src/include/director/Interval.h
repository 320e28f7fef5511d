// A run of whole pixels along one axis.
#pragma once

#include <cstdint>

namespace director {

// How one interval lies relative to another.
enum IntervalRelation : int {
    PartialOverlap = 0,
    Disjoint = 1,
    InsideOther = 2, // equal intervals included
    ContainsOther = 3,
    Touching = 4,
};

class Interval {
public:
    Interval(int start, unsigned int length) : start_(start), length_(length) {}

    int start() const { return start_; }
    // One past the last pixel; wide enough that it never overflows.
    std::int64_t end() const { return static_cast<std::int64_t>(start_) + length_; }
    unsigned int length() const { return length_; }

    IntervalRelation overlaps(Interval const& other) const;
    Interval getScaledByCenter(float factor) const;

    bool operator==(Interval const& other) const = default;

private:
    int start_;
    unsigned int length_;
};

} // namespace director
