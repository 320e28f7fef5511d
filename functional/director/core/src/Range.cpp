#include "director/Range.h"

#include <algorithm>

namespace director {

Range::Range(float a, float b) : min_(std::min(a, b)), max_(std::max(a, b)) {}

bool Range::contains(float v) const
{
    return min_ <= v && v <= max_;
}

bool Range::contains(float v, float margin) const
{
    return min_ - margin <= v && v <= max_ + margin;
}

bool Range::contains(Range const& other) const
{
    return min_ <= other.min_ && other.max_ <= max_;
}

void Range::intersect(Range const& other)
{
    min_ = std::max(min_, other.min_);
    max_ = std::min(max_, other.max_);
}

float Range::clamp(float v) const
{
    if (v < min_) {
        return min_;
    }
    return v > max_ ? max_ : v;
}

bool Range::operator==(Range const& other) const
{
    if (empty() || other.empty()) {
        return empty() == other.empty();
    }
    return min_ == other.min_ && max_ == other.max_;
}

} // namespace director
