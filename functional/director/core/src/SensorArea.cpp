#include "director/SensorArea.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace director {

SensorArea::SensorArea(SensorPosition const& center, float width, float height)
    : topLeft_(center.x - width / 2, center.y - height / 2), bottomRight_(center.x + width / 2, center.y + height / 2)
{
}

bool SensorArea::isValid() const
{
    return topLeft_.isValid() && bottomRight_.isValid();
}

float SensorArea::width() const
{
    return isValid() ? right() - left() : 0.0f;
}

float SensorArea::height() const
{
    return isValid() ? bottom() - top() : 0.0f;
}

float SensorArea::area() const
{
    return width() * height();
}

SensorArea SensorArea::intersection(SensorArea const& other) const
{
    // std::max and std::min would hand back the defined area's edges.
    if (!isValid() || !other.isValid()) {
        return SensorArea();
    }
    float const l = std::max(left(), other.left());
    float const r = std::min(right(), other.right());
    if (l >= r) {
        return SensorArea();
    }
    float const t = std::max(top(), other.top());
    float const b = std::min(bottom(), other.bottom());
    if (t >= b) {
        return SensorArea();
    }
    return SensorArea({l, t}, {r, b});
}

float SensorArea::overlapRatio(SensorArea const& other) const
{
    float const own = area();
    if (own == 0.0f) {
        return 0.0f;
    }
    return intersection(other).area() / own;
}

void SensorArea::extendWith(SensorArea const& other)
{
    topLeft_ = {std::min(left(), other.left()), std::min(top(), other.top())};
    bottomRight_ = {std::max(right(), other.right()), std::max(bottom(), other.bottom())};
}

void SensorArea::resize(float factor)
{
    *this = SensorArea(center(), width() * factor, height() * factor);
}

void SensorArea::cap(float minX, float maxX, float minY, float maxY)
{
    topLeft_ = {std::max(minX, left()), std::max(minY, top())};
    bottomRight_ = {std::min(maxX, right()), std::min(maxY, bottom())};
}

void SensorArea::move(float dx, float dy)
{
    topLeft_ = {left() + dx, top() + dy};
    bottomRight_ = {right() + dx, bottom() + dy};
}

bool SensorArea::operator==(SensorArea const& other) const
{
    return topLeft_ == other.topLeft_ && bottomRight_ == other.bottomRight_;
}

bool SensorArea::contains(SensorPosition const& p) const
{
    return left() <= p.x && p.x <= right() && top() <= p.y && p.y <= bottom();
}

bool SensorArea::contains(SensorArea const& other, float margin) const
{
    return left() <= other.left() + margin && top() <= other.top() + margin && other.right() <= right() + margin &&
           other.bottom() <= bottom() + margin;
}

bool SensorArea::near(SensorArea const& other, float tolerance) const
{
    float const largest = std::max({std::fabs(left() - other.left()), std::fabs(top() - other.top()),
                                    std::fabs(right() - other.right()), std::fabs(bottom() - other.bottom())});
    return largest < tolerance;
}

} // namespace director
