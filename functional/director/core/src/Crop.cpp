/*
 * Keeps a picture cut-out on the sensor legal while it is zoomed, moved and shaped. The sensor
 * spans x from -1 to 1 and y from -1/aspect to 1/aspect, so a width is 2 divided by the zoom. Zoom
 * and position changes first satisfy the area to include and then the sensor bounds, so the bounds
 * win when both cannot hold.
 */
#include "director/Crop.h"

#include <algorithm>

namespace director {

namespace {

// Moves a w x h rectangle's centre inside the bounds, testing the left, top,
// right and bottom edge in that order: when the rectangle is too large, the
// right and bottom edges win.
void shiftCenterInside(float& cx, float& cy, float w, float h, SensorArea const& bounds)
{
    if (cx - w / 2 < bounds.left()) {
        cx = bounds.left() + w / 2;
    }
    if (cy - h / 2 < bounds.top()) {
        cy = bounds.top() + h / 2;
    }
    if (cx + w / 2 > bounds.right()) {
        cx = bounds.right() - w / 2;
    }
    if (cy + h / 2 > bounds.bottom()) {
        cy = bounds.bottom() - h / 2;
    }
}

} // namespace

Crop const& Crop::UNDEFINED()
{
    static Crop const undefined;
    return undefined;
}

Crop Crop::fullOverview(float sensorAspect)
{
    // For a 16:9 sensor the full height is 2 / 1.778 = 1.125, so y runs from -0.5625 to 0.5625.
    float const halfHeight = (2.0f / sensorAspect) * 0.5f;
    return Crop({0.0f - 1.0f, 0.0f - halfHeight}, {0.0f + 1.0f, 0.0f + halfHeight});
}

float Crop::zoomFactor() const
{
    float const w = width();
    // The negated comparison also catches a NaN width; 0 therefore marks a crop without a usable
    // zoom. A width of 0.5 gives zoom 4.
    if (!isValid() || !(w > 0.0f)) {
        return 0.0f;
    }
    return 2.0f / w;
}

void Crop::moveCenterTo(float cx, float cy, float w, float h)
{
    topLeft_ = {cx - w / 2, cy - h / 2};
    bottomRight_ = {cx + w / 2, cy + h / 2};
}

void Crop::enforceBounds(float sensorAspect, float outputAspect, float maxZoom)
{
    float cx = centerX();
    float cy = centerY();
    float const w = width();
    float const h = height();

    // Width only grows here, to reach the zoom limit or to cover the height at the output shape:
    // 0.5 x 0.5 at 16:9 becomes 0.889 x 0.5. The cap at 2 comes last, so it can cut height off
    // again.
    float W = std::max({w, 2.0f / maxZoom, outputAspect * h});
    if (W >= 2.0f) {
        W = 2.0f;
    }
    float const H = W / outputAspect;

    // A crop taller than the sensor sticks out at the top.
    shiftCenterInside(cx, cy, W, H, fullOverview(sensorAspect));
    moveCenterTo(cx, cy, W, H);
}

void Crop::fitToAspect(float aspect)
{
    if (!isValid()) {
        return;
    }
    float const w = width();
    float const h = height();
    float const r = w / h;
    // Shrinks the side that is too long and never grows the other, so the result stays inside the
    // old crop: 1.0 x 0.5 at aspect 1.5 becomes 0.75 x 0.5.
    if (r > aspect) {
        moveCenterTo(centerX(), centerY(), aspect * h, h);
    } else if (r < aspect) {
        moveCenterTo(centerX(), centerY(), w, w / aspect);
    }
}

void Crop::enforceLimits(SensorArea const& limits)
{
    if (!isValid() || !limits.isValid()) {
        return;
    }
    SensorArea const overlap = intersection(limits);
    // Areas that merely touch share no picture, so the crop becomes undefined instead of jumping
    // into the limits.
    if (!overlap.isValid() || overlap.area() == 0.0f) {
        *this = Crop();
        return;
    }
    float w = width();
    float h = height();
    // One divisor for both sides keeps the shape: 1.2 x 0.9 in limits of 1.0 x 0.5 is divided by
    // 1.8.
    float const ratio = std::max(w / limits.width(), h / limits.height());
    if (ratio > 1.0f) {
        w /= ratio;
        h /= ratio;
    }
    float cx = centerX();
    float cy = centerY();
    shiftCenterInside(cx, cy, w, h, limits);
    moveCenterTo(cx, cy, w, h);
}

void Crop::adjustToInclude(SensorArea const& area)
{
    // If the area is larger than the crop, the later moves win and its right and bottom edges are
    // the ones kept.
    if (left() > area.left()) {
        move(area.left() - left(), 0.0f);
    }
    if (area.right() > right()) {
        move(area.right() - right(), 0.0f);
    }
    if (top() > area.top()) {
        move(0.0f, area.top() - top());
    }
    if (area.bottom() > bottom()) {
        move(0.0f, area.bottom() - bottom());
    }
}

void Crop::adjustZoom(float zoom, float sensorAspect, float outputAspect, float maxZoom, SensorArea const& include)
{
    float const W = 2.0f / zoom;
    if (W != width()) {
        float const needed = std::max(include.width(), outputAspect * include.height());
        // When the area would not fit, the old size stays: zoom 4 gives width 0.5, but 0.4 x 0.3
        // at 16:9 needs 0.533.
        if (needed <= W) {
            moveCenterTo(centerX(), centerY(), W, W / outputAspect);
            adjustToInclude(include);
        }
    }
    enforceBounds(sensorAspect, outputAspect, maxZoom);
}

void Crop::adjustPosition(SensorPosition const& position, float fx, float fy, float sensorAspect, float outputAspect,
                          float maxZoom, SensorArea const& include)
{
    // fx and fy are fractions of the crop from its top left corner, so 0.5 and 0.5 put the centre
    // on the position.
    SensorPosition const anchor{left() + width() * fx, top() + height() * fy};
    move(position.x - anchor.x, position.y - anchor.y);
    adjustToInclude(include);
    enforceBounds(sensorAspect, outputAspect, maxZoom);
}

} // namespace director
