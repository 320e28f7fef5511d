// How a camera of the multi-camera director reports to its director.
#pragma once

#include <vector>

#include "director/BitGrid.h"
#include "director/Framing.h"
#include "director/ObjectDetectionGlobal.h"

namespace director::detail {

class CameraListener {
public:
    virtual ~CameraListener() = default;
    virtual void onFaceDetect(std::vector<ObjectDetectionGlobal> const& faces) = 0;
    virtual void onMotionReport(BitGrid const& grid, Framing const& framing) = 0;
    virtual void onGainReport(char cameraId, bool invalid) = 0;
    virtual void onCameraMove(char cameraId) = 0;
    virtual void updateCameraMovingStatus(char cameraId, bool moving) = 0;
    virtual void storeWhiteboardPreset(Framing const& framing) = 0;
};

} // namespace director::detail
