// The switch in front of the codec that chooses which pan-tilt-zoom camera's
// picture is sent, supplied by whoever creates the multi-camera director.
#pragma once

namespace director {

class VideoSwitch {
public:
    virtual ~VideoSwitch() = default;
    virtual void selectRightCamera() = 0;
    virtual void selectLeftCamera() = 0;
    // Each turns true some time after the matching select, once the codec
    // has followed.
    virtual bool leftCameraSelected() = 0;
    virtual bool rightCameraSelected() = 0;
};

} // namespace director
