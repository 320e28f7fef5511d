// The one place where directors are made. Each creator returns a director
// that the caller owns and deletes through Director's virtual destructor;
// creators are added here together with the directors they build.
#pragma once

#include "director/SwitchingMode.h"

namespace director {

class CameraConnector;
struct CameraOffset;
class Config;
class Director;
class FaceRecognitionService;
class Logger;
class NameLabelPainter;
class Scheduler;
class StateObserver;
class VideoControl;
class VideoSwitch;

class DirectorFactory {
public:
    DirectorFactory() = delete;

    // Stopped until its start(); the face-recognition service may be null.
    static Director* createStatefulDirector(Config const& config, Logger& logger, Scheduler& scheduler,
                                            VideoControl& videoControl, StateObserver& observer,
                                            NameLabelPainter& painter, FaceRecognitionService* faceRecognition);
    // The two-camera director, stopped until its start(). Camera 'R' comes
    // first in each pair, while Director::get_camera_offsets gives 'L' first.
    static Director* createVessaDirector(Config const& config, Logger& logger, Scheduler& scheduler,
                                         VideoSwitch& videoSwitch, StateObserver& observer, CameraConnector& connectorR,
                                         CameraConnector& connectorL, CameraOffset const& offsetR,
                                         CameraOffset const& offsetL, bool osdDebug, SwitchingMode mode);
    // Switches between the two cameras every 10 seconds and draws what the
    // director sees.
    static Director* createVessaDebugger(Config const& config, Logger& logger, Scheduler& scheduler,
                                         VideoSwitch& videoSwitch, CameraConnector& connectorR,
                                         CameraConnector& connectorL, CameraOffset const& offsetR,
                                         CameraOffset const& offsetL);
};

} // namespace director
