#include "director/RotatedRectangle.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "director/CameraTraits.h"
#include "director/Trigonometry.h"

namespace director {

namespace {

// Corners within this of a sensor edge are snapped onto it.
constexpr float edgeSnap = 0.02f;

float distanceToSegment(SensorPosition const& p, RotatedRectangle::Edge const& edge)
{
    float const ex = edge.end.x - edge.start.x;
    float const ey = edge.end.y - edge.start.y;
    float const lengthSquared = ex * ex + ey * ey;
    if (lengthSquared == 0.0f) {
        return p.distanceTo(edge.start);
    }
    float const t = std::clamp(((p.x - edge.start.x) * ex + (p.y - edge.start.y) * ey) / lengthSquared, 0.0f, 1.0f);
    return p.distanceTo({edge.start.x + t * ex, edge.start.y + t * ey});
}

} // namespace

RotatedRectangle::RotatedRectangle(Crop const& crop, SensorPosition const& center, float angle)
    : crop_(crop), center_(center), angle_(angle)
{
    calcEdges();
}

RotatedRectangle::RotatedRectangle(SensorArea const& area) : crop_(area), center_(area.center()), angle_(0.0f)
{
    if (area.isValid()) {
        calcEdges();
    }
}

RotatedRectangle const& RotatedRectangle::UNDEFINED()
{
    static RotatedRectangle const undefined{SensorArea()};
    return undefined;
}

bool RotatedRectangle::isValid() const
{
    return crop_.isValid();
}

float RotatedRectangle::width() const
{
    return crop_.width();
}

float RotatedRectangle::aspect() const
{
    float const h = crop_.height();
    if (!isValid() || h == 0.0f) {
        return 0.0f;
    }
    return crop_.width() / h;
}

SensorPosition RotatedRectangle::rotatePoint(SensorPosition const& p, float angle) const
{
    Vector3d const turned = detail::rotate(Vector3d(center_, p), 0.0f, 0.0f, angle);
    return {center_.x + turned.x(), center_.y + turned.y()};
}

SensorPosition RotatedRectangle::topLeft() const
{
    return rotatePoint({crop_.left(), crop_.top()});
}

SensorPosition RotatedRectangle::topRight() const
{
    return rotatePoint({crop_.right(), crop_.top()});
}

SensorPosition RotatedRectangle::bottomRight() const
{
    return rotatePoint({crop_.right(), crop_.bottom()});
}

SensorPosition RotatedRectangle::bottomLeft() const
{
    return rotatePoint({crop_.left(), crop_.bottom()});
}

SensorPosition RotatedRectangle::leftEdge() const
{
    return rotatePoint({crop_.left(), crop_.centerY()});
}

SensorPosition RotatedRectangle::rightEdge() const
{
    return rotatePoint({crop_.right(), crop_.centerY()});
}

SensorPosition RotatedRectangle::center() const
{
    return rotatePoint(crop_.center());
}

float RotatedRectangle::yMin() const
{
    return std::min({topLeft().y, topRight().y, bottomRight().y, bottomLeft().y});
}

float RotatedRectangle::yMax() const
{
    return std::max({topLeft().y, topRight().y, bottomRight().y, bottomLeft().y});
}

bool RotatedRectangle::contains(SensorPosition const& p) const
{
    SensorPosition const q = inverseRotatePoint(p);
    return crop_.left() < q.x && q.x < crop_.right() && crop_.top() < q.y && q.y < crop_.bottom();
}

bool RotatedRectangle::isWithinBounds(float sensorAspect) const
{
    float const bottom = 1.0f / sensorAspect;
    for (SensorPosition const& corner : {topLeft(), topRight(), bottomRight(), bottomLeft()}) {
        if (!corner.isValid() || corner.x < -1.0f || corner.x > 1.0f || corner.y < -bottom || corner.y > bottom) {
            return false;
        }
    }
    return true;
}

SensorArea RotatedRectangle::getBounds(CameraTraits const& camera) const
{
    float const bottomEdge = 1.0f / camera.sensorAspectRatio();
    float left = std::min(topLeft().x, bottomLeft().x);
    float top = std::min(topLeft().y, topRight().y);
    float right = std::max(topRight().x, bottomRight().x);
    float bottom = std::max(bottomLeft().y, bottomRight().y);
    if (left < -1.0f + edgeSnap) {
        left = -1.0f;
    }
    if (right > 1.0f - edgeSnap) {
        right = 1.0f;
    }
    if (top < edgeSnap - bottomEdge) {
        top = -bottomEdge;
    }
    if (bottom > bottomEdge - edgeSnap) {
        bottom = bottomEdge;
    }
    return {{left, top}, {right, bottom}};
}

float RotatedRectangle::minimumDistanceToEdge(SensorPosition const& p) const
{
    float nearest = distanceToSegment(p, edges_[0]);
    for (Edge const& edge : edges_) {
        nearest = std::min(nearest, distanceToSegment(p, edge));
    }
    return nearest;
}

float RotatedRectangle::insideFraction(SensorPosition const& inside, SensorPosition const& crossing,
                                       SensorPosition const& outside)
{
    float f = inside.distanceTo(crossing) / inside.distanceTo(outside);
    if (f > 0.5f) {
        f = 1.0f - f;
    }
    return 2.0f * f;
}

float RotatedRectangle::cuttingLevel(RotatedRectangle const& other) const
{
    Edge const diagonals[] = {{topLeft(), bottomRight()}, {topRight(), bottomLeft()}};
    float level = 0.0f;
    for (Edge const& edge : other.edges_) {
        for (Edge const& diagonal : diagonals) {
            bool const startInside = other.contains(diagonal.start);
            if (startInside == other.contains(diagonal.end)) {
                continue;
            }
            SensorPosition const crossing = intersection(diagonal, edge);
            if (!crossing.isValid()) {
                continue;
            }
            SensorPosition const& inside = startInside ? diagonal.start : diagonal.end;
            SensorPosition const& outside = startInside ? diagonal.end : diagonal.start;
            level = std::max(level, insideFraction(inside, crossing, outside));
        }
    }
    return level;
}

SensorPosition RotatedRectangle::intersection(Edge const& a, Edge const& b)
{
    return detail::calcLineIntersection(a.start, a.end, b.start, b.end);
}

bool RotatedRectangle::operator==(RotatedRectangle const& other) const
{
    return center_ == other.center_ && std::fabs(angle_ - other.angle_) < 1e-5f &&
           std::fabs(width() - other.width()) < 1e-5f && std::fabs(aspect() - other.aspect()) < 1e-5f;
}

void RotatedRectangle::calcEdges()
{
    SensorPosition const corners[] = {topLeft(), topRight(), bottomRight(), bottomLeft()};
    for (int i = 0; i < 4; ++i) {
        edges_[i] = {corners[i], corners[(i + 1) % 4]};
    }
}

void RotatedRectangle::enforceBounds(float sensorAspect, float maxZoom)
{
    float const w = crop_.width();
    float const h = crop_.height();
    float const r = w / h;

    // The widest crop of the sensor's own aspect that still fits rotated.
    double const radians = std::fabs(static_cast<double>(angle_)) * std::numbers::pi / 180.0;
    double const s = std::sin(radians);
    double const c = std::cos(radians);
    constexpr float k = 0.999999f;
    double const a = sensorAspect;
    float const widest = std::min(static_cast<float>(2.0 * static_cast<double>(k) / (c + s / a)),
                                  static_cast<float>((2.0 * static_cast<double>(k) / a) / (s + c / a)));

    // Never narrower than the maximum zoom allows, even when it then does not
    // fit; the crop keeps its own aspect.
    float const W = std::max(std::min(widest, w), 2.0f / (maxZoom * k));
    float const H = W / r;
    crop_ = Crop(crop_.center(), W, H);

    float const bottomEdge = 1.0f / sensorAspect;
    SensorPosition const tl = topLeft();
    SensorPosition const tr = topRight();
    SensorPosition const br = bottomRight();
    SensorPosition const bl = bottomLeft();
    float const dx = std::max({0.0f, -1.0f - tl.x, -1.0f - bl.x}) + std::min({0.0f, 1.0f - tr.x, 1.0f - br.x});
    float const dy = std::max({0.0f, -bottomEdge - tl.y, -bottomEdge - tr.y}) +
                     std::min({0.0f, bottomEdge - br.y, bottomEdge - bl.y});
    crop_.move(dx, dy);
    center_ = {center_.x + dx, center_.y + dy};
    calcEdges();
}

} // namespace director
