// The one place where directors are made. Each creator returns a director
// that the caller owns and deletes through Director's virtual destructor;
// creators are added here together with the directors they build.
#pragma once

namespace director {

class Config;
class Director;
class FaceRecognitionService;
class Logger;
class NameLabelPainter;
class Scheduler;
class StateObserver;
class VideoControl;

class DirectorFactory {
public:
    DirectorFactory() = delete;

    // Stopped until its start(); the face-recognition service may be null.
    static Director* createStatefulDirector(Config const& config, Logger& logger, Scheduler& scheduler,
                                            VideoControl& videoControl, StateObserver& observer,
                                            NameLabelPainter& painter, FaceRecognitionService* faceRecognition);
};

} // namespace director
