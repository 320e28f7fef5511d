// What a pan-tilt-zoom camera's connector reports to the camera's model.
#pragma once

#include <vector>

#include "director/CameraPosition.h"
#include "director/ObjectDetection.h"

namespace director {

class CameraEventHandler {
public:
    virtual ~CameraEventHandler() = default;
    // The camera has stopped at this position (its own frame, no offset).
    virtual void on_camera_at_new_position(float azimuth, float elevation, float opticalZoom, float digitalZoom) = 0;
    virtual void on_incoming_face_detections(ObjectDetection const* detections, unsigned count) = 0;
    // The camera's motion grid, row by row.
    virtual void on_incoming_motion_report(std::vector<bool> const& cells) = 0;
    virtual void on_invalid_gain_report() = 0;
    // A stored preset of the camera, turned into a position and a distance.
    virtual void on_converted_preset_position(CameraPosition const& position, float distance) = 0;
};

} // namespace director
