// The face-detection service of a scenario: serves Velka::ObjectDetector on
// its socket and, while a client is subscribed, reports the faces and the
// motion grid the primary camera sees every period. Parameters and requests
// from the camera are written to the event log and kept for tests.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "detection_peers/ScenarioClock.h"
#include "detection_peers/StandInServer.h"
#include "director/CameraTraits.h"
#include "scenario/ScenarioPlayer.h"
#include "velka_interfaces/object_detector.h"
#include "velka_interfaces/object_detector_client.h"

namespace detection_peers {

class FaceDetectStandIn {
public:
    static constexpr const char* PATH = "/run/facedetect";
    static constexpr ScenarioClock::Time PERIOD{100};

    // What the camera asked of the service.
    struct Heard {
        std::vector<std::pair<std::string, std::string>> parameters;
        std::vector<int> facerecRequests;
        int subscriptions = 0;
        int unsubscriptions = 0;
    };

    // `socket` is the physical path; the player and camera outlive the
    // stand-in.
    FaceDetectStandIn(socklib::Listener& listener, std::string const& socket, scenario::ScenarioPlayer const& player,
                      director::CameraTraits const& camera, ScenarioClock::Now now, ScenarioClock::Time start);
    ~FaceDetectStandIn();

    void start();
    Heard const& heard() const { return heard_; }
    bool subscribed() const { return client_ != nullptr; }

private:
    class Service;

    void tick(ScenarioClock::Time t);

    scenario::ScenarioPlayer const& player_;
    director::CameraTraits const& camera_;
    std::shared_ptr<Velka::ObjectDetectorClient> client_;
    Heard heard_;
    StandInServer server_;
    ScenarioClock clock_;
};

} // namespace detection_peers
