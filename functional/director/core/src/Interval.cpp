#include "director/Interval.h"

#include "director/SaturatingCast.h"

namespace director {

IntervalRelation Interval::overlaps(Interval const& other) const
{
    std::int64_t const a = start_;
    std::int64_t const e = end();
    std::int64_t const b = other.start_;
    std::int64_t const f = other.end();
    if (e == b || f == a) {
        return Touching;
    }
    if (f < a || e < b) {
        return Disjoint;
    }
    if (f >= e && a >= b) {
        return InsideOther;
    }
    if (a <= b && f <= e) {
        return ContainsOther;
    }
    return PartialOverlap;
}

Interval Interval::getScaledByCenter(float factor) const
{
    unsigned int const half = length_ / 2;
    // Signed, so that a box reaching past the image's left or top edge scales
    // about its true centre too.
    float const centre = static_cast<float>(static_cast<std::int64_t>(start_) + half);
    float const start = centre - static_cast<float>(half) * factor;
    float const length = static_cast<float>(length_) * factor;
    return {detail::saturatingCast<int>(start), detail::saturatingCast<unsigned int>(length)};
}

} // namespace director
