// The way to one pan-tilt-zoom camera's motors, lens and on-screen display,
// supplied by whoever creates the multi-camera director. Events come back
// through the registered handler, on the director's thread.
#pragma once

#include "director/CameraEventHandler.h"

namespace director {

class CameraConnector {
public:
    virtual ~CameraConnector() = default;
    virtual void registerHandler(CameraEventHandler* handler) = 0;
    // No event arrives after it.
    virtual void unregisterHandler() = 0;
    virtual void setFocus(float dioptres) = 0;
    virtual void printText(char const* text, int x, int y, int size, int duration) = 0;
    virtual void drawSquare(int x, int y, int size, int style, bool flag) = 0;
    virtual void clearOsd() = 0;
    // Degrees in the camera's own frame; the camera answers with
    // on_camera_at_new_position once it has stopped.
    virtual void moveTo(float azimuth, float elevation, float opticalZoom, float digitalZoom) = 0;
};

} // namespace director
