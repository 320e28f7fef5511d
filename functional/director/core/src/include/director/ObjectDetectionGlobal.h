// A detection placed in the room, with its angular size: the form every
// director operation takes.
#pragma once

#include "director/ObjectDetection.h"
#include "director/Position.h"

namespace director {

class ObjectDetectionGlobal {
public:
    // Straight ahead, a face 2 degrees wide.
    ObjectDetectionGlobal();
    // The distance is that of a face of the angular size.
    ObjectDetectionGlobal(float azimuth, float elevation, float angularSize, unsigned score, unsigned second,
                          char cameraId);
    ObjectDetectionGlobal(float azimuth, float elevation, float angularSize, unsigned score, PixelPosition position,
                          char cameraId, unsigned second);
    ObjectDetectionGlobal(StandardCoordinate const& position, float angularSize, ObjectDetection const& detection,
                          char cameraId);

    StandardCoordinate const& getPosition() const { return position_; }
    float getAngularSize() const { return angularSize_; }
    ObjectDetection const& getDetection() const { return detection_; }
    ObjectDetection& getDetection() { return detection_; }
    char getCameraId() const { return cameraId_; }

    // Direction and size only.
    bool operator==(ObjectDetectionGlobal const& other) const;
    bool operator!=(ObjectDetectionGlobal const& other) const { return !(*this == other); }

    // Azimuth grows to the left.
    float leftEdge() const;
    float rightEdge() const;
    float topEdge() const;
    float bottomEdge() const;

private:
    StandardCoordinate position_;
    float angularSize_;
    ObjectDetection detection_;
    char cameraId_;
};

} // namespace director
