// The part of one camera's image that the camera sends out.
//
// The output picture is this rectangle of the sensor image scaled to the
// output format; its zoom factor is 2 / width (the full sensor width is zoom
// 1). The adjustments turn a wished-for rectangle into a legal one. Three
// numbers recur as their arguments, always from the camera model and in this
// order: the sensor aspect ratio (pixel width / pixel height, so the sensor
// spans y from -1/aspect to +1/aspect), the output aspect ratio and the
// camera's maximum zoom.
#pragma once

#include "director/SensorArea.h"

namespace director {

class Crop : public SensorArea {
public:
    constexpr Crop() = default;
    constexpr explicit Crop(SensorArea const& area) : SensorArea(area) {}
    constexpr Crop(SensorPosition const& topLeft, SensorPosition const& bottomRight) : SensorArea(topLeft, bottomRight)
    {
    }
    Crop(SensorPosition const& center, float width, float height) : SensorArea(center, width, height) {}

    static Crop const& UNDEFINED();
    static Crop fullOverview(float sensorAspect);

    // 0 for an undefined or degenerate crop.
    float zoomFactor() const;

    // Keeps the output aspect, never zooms in beyond maxZoom and never leaves
    // the sensor; grows rather than cuts.
    void enforceBounds(float sensorAspect, float outputAspect, float maxZoom);
    // Shrinks one dimension about the centre.
    void fitToAspect(float aspect);
    // Shrinks about the centre and shifts until inside; disjoint limits leave
    // the crop undefined.
    void enforceLimits(SensorArea const& limits);
    // Moves without resizing; when the area is larger the right (bottom) edge
    // wins.
    void adjustToInclude(SensorArea const& area);
    // A zoom that would cut the include area away is refused.
    void adjustZoom(float zoom, float sensorAspect, float outputAspect, float maxZoom, SensorArea const& include);
    // Places position at the fractions (fx, fy) of the crop.
    void adjustPosition(SensorPosition const& position, float fx, float fy, float sensorAspect, float outputAspect,
                        float maxZoom, SensorArea const& include);

private:
    void moveCenterTo(float cx, float cy, float width, float height);
};

// The neutral start value for growing a crop with extendWith.
inline constexpr Crop EMPTY_CROP{EMPTY_SENSOR_AREA};

} // namespace director
