// A crop rotated by an angle about a centre: a rolled output picture.
//
// A positive angle turns clockwise on the picture, since sensor y grows
// downwards. The application's FPGA crop type derives from this class.
#pragma once

#include "director/Crop.h"
#include "director/Position.h"

namespace director {

class CameraTraits;

class RotatedRectangle {
public:
    struct Edge {
        SensorPosition start;
        SensorPosition end;
    };

    RotatedRectangle(Crop const& crop, SensorPosition const& center, float angle);
    // Unrotated, about the area's centre.
    explicit RotatedRectangle(SensorArea const& area);
    virtual ~RotatedRectangle() = default;

    static RotatedRectangle const& UNDEFINED();

    bool isValid() const;
    float angle() const { return angle_; }
    Crop const& unrotated() const { return crop_; }
    float width() const;
    // Of the unrotated crop; 0 when undefined or flat.
    float aspect() const;

    SensorPosition rotatePoint(SensorPosition const& p, float angle) const;
    SensorPosition rotatePoint(SensorPosition const& p) const { return rotatePoint(p, angle_); }
    SensorPosition inverseRotatePoint(SensorPosition const& p) const { return rotatePoint(p, -angle_); }

    SensorPosition topLeft() const;
    SensorPosition topRight() const;
    SensorPosition bottomRight() const;
    SensorPosition bottomLeft() const;
    // The rotated midpoints of the left and right sides.
    SensorPosition leftEdge() const;
    SensorPosition rightEdge() const;
    // The rotated midpoint of the crop; the rotation centre only when the crop
    // is centred on it.
    SensorPosition center() const;
    float yMin() const;
    float yMax() const;
    Edge const* edges() const { return edges_; }

    // Strictly inside.
    bool contains(SensorPosition const& p) const;
    // Borders included.
    bool isWithinBounds(float sensorAspect) const;
    // Axis-aligned bounds, snapped to a sensor edge within 0.02 of it.
    SensorArea getBounds(CameraTraits const& camera) const;
    float minimumDistanceToEdge(SensorPosition const& p) const;
    // 0 at either end of the segment inside-outside, 1 at its middle.
    static float insideFraction(SensorPosition const& inside, SensorPosition const& crossing,
                                SensorPosition const& outside);
    // How deeply the other rectangle's edges cut this one: 1 when an edge
    // crosses one of this rectangle's diagonals at its middle.
    float cuttingLevel(RotatedRectangle const& other) const;
    static SensorPosition intersection(Edge const& a, Edge const& b);

    bool operator==(RotatedRectangle const& other) const;
    bool operator!=(RotatedRectangle const& other) const { return !(*this == other); }

    void calcEdges();
    // Shrinks (never below what maxZoom allows) and moves the rectangle
    // rigidly until its rotated corners lie on the sensor.
    void enforceBounds(float sensorAspect, float maxZoom);

protected:
    Crop crop_;
    SensorPosition center_;
    float angle_;
    // Top, right, bottom and left edge, clockwise from the top-left corner.
    Edge edges_[4];
};

} // namespace director
