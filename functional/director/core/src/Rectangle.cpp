#include "director/Rectangle.h"

#include <algorithm>
#include <cassert>

namespace director {

namespace {

// Shrinks the interval to the bound if needed and moves it inside [0, bound).
Interval shiftInside(Interval const& interval, int bound)
{
    std::int64_t const length = std::min<std::int64_t>(interval.length(), bound);
    std::int64_t start = std::max(interval.start(), 0);
    if (start + length >= bound) {
        start = bound - length;
    }
    return {static_cast<int>(start), static_cast<unsigned int>(length)};
}

} // namespace

Rectangle::Rectangle(unsigned int x, unsigned int y, unsigned int width, unsigned int height)
    : horizontal_(static_cast<int>(x), width), vertical_(static_cast<int>(y), height)
{
}

Rectangle::Rectangle(Interval const& horizontal, Interval const& vertical)
    : horizontal_(horizontal), vertical_(vertical)
{
}

bool Rectangle::isInsideBounds(int width, int height) const
{
    return horizontal_.start() >= 0 && vertical_.start() >= 0 && horizontal_.end() <= width &&
           vertical_.end() <= height;
}

void Rectangle::shiftInsideBounds(int width, int height)
{
    // Image sizes come from the camera model.
    assert(width >= 0 && height >= 0);
    vertical_ = shiftInside(vertical_, height);
    horizontal_ = shiftInside(horizontal_, width);
}

bool Rectangle::cuts(Rectangle const& other) const
{
    IntervalRelation const h = horizontal_.overlaps(other.horizontal_);
    IntervalRelation const v = vertical_.overlaps(other.vertical_);
    if (h == Disjoint || h == Touching || v == Disjoint || v == Touching) {
        return false;
    }
    if (h == InsideOther && v == InsideOther) {
        return false;
    }
    return !(h == ContainsOther && v == ContainsOther);
}

bool Rectangle::isInside(Rectangle const& other) const
{
    return other.horizontal_.overlaps(horizontal_) == ContainsOther &&
           other.vertical_.overlaps(vertical_) == ContainsOther;
}

bool Rectangle::contains(int x, int y) const
{
    return horizontal_.start() <= x && x < horizontal_.end() && vertical_.start() <= y && y < vertical_.end();
}

Rectangle Rectangle::getScaledByCenter(float factor) const
{
    return {horizontal_.getScaledByCenter(factor), vertical_.getScaledByCenter(factor)};
}

} // namespace director
