/*
 * Turns a played scenario into face and motion reports for one subscribed client. Calls from the
 * bus land in the nested Service, which writes through its owner reference into client_ and
 * heard_; the clock calls tick, which reads client_ and sends. A null client_ is the sign that
 * nobody is subscribed, and unsubscribing, a lost link and destruction each bring it about.
 * Nothing flows until start has opened the socket and armed the clock.
 */
#include "detection_peers/FaceDetectStandIn.h"

#include "eventlog/jn_eventlog.h"

namespace detection_peers {

class FaceDetectStandIn::Service : public Velka::ObjectDetector {
public:
    explicit Service(FaceDetectStandIn& owner) : owner_(owner) {}

    void subscribe(std::shared_ptr<Velka::ObjectDetectorClient> client) override
    {
        jn::eventlog("facedetect: subscribed\n");
        owner_.client_ = std::move(client);
        ++owner_.heard_.subscriptions;
    }
    void unsubscribe() override
    {
        jn::eventlog("facedetect: unsubscribed\n");
        owner_.client_.reset();
        ++owner_.heard_.unsubscriptions;
    }
    void set_parameter(std::string const& name, std::string const& value) override
    {
        jn::eventlog("facedetect: parameter {}={}\n", name, value);
        owner_.heard_.parameters.emplace_back(name, value);
    }
    void facerec_request_data(int face) override
    {
        jn::eventlog("facedetect: face-recognition data requested for {}\n", face);
        owner_.heard_.facerecRequests.push_back(face);
    }
    void facerec_request_data_for_all(int value) override
    {
        // Logged only: unlike the single-face request, this one leaves nothing in heard_.
        jn::eventlog("facedetect: face-recognition data requested for all, session {}\n", value);
    }
    void facerec_reset_on_end_of_stream() override { jn::eventlog("facedetect: face-recognition reset\n"); }
    void head_detect_response(int request, std::vector<Velka::HeadDetection> const& detections) override
    {
        jn::eventlog("facedetect: {} heads for request {}\n", detections.size(), request);
    }

private:
    FaceDetectStandIn& owner_;
};

// client_ and heard_ are declared before server_ and clock_, so they exist before either callback
// can run and are still there while those two are torn down.
FaceDetectStandIn::FaceDetectStandIn(socklib::Listener& listener, std::string const& socket,
                                     scenario::ScenarioPlayer const& player, director::CameraTraits const& camera,
                                     ScenarioClock::Now now, ScenarioClock::Time start)
    : player_(player), camera_(camera), server_(listener, socket, "facedetect", [this] { client_.reset(); }),
      clock_(listener, std::move(now), start, PERIOD, player.duration(), [this](ScenarioClock::Time t) { tick(t); })
{
    velka::Bus& bus = server_.bus();
    bus.addReceiveType(velka::internal::typeIdObjectDetector());
    bus.addTransmitType(velka::internal::typeIdObjectDetectorClient());
    // Registered before start opens the socket, so a client cannot reach a bus that lacks the
    // service.
    bus.addLocalService(velka::internal::typeIdObjectDetector(),
                        new velka::internal::ObjectDetectorSkeleton(std::make_shared<Service>(*this)));
}

FaceDetectStandIn::~FaceDetectStandIn()
{
    // Member order alone would destroy server_, and the bus in it, before client_; this lets go of
    // the client while the bus is still alive.
    client_.reset();
}

void FaceDetectStandIn::start()
{
    server_.listen();
    clock_.start();
}

void FaceDetectStandIn::tick(ScenarioClock::Time t)
{
    // The clock runs on without a subscriber, so a late one joins at the current scenario time.
    if (!client_)
        return;
    std::vector<Velka::ObjectDetection> faces;
    for (scenario::SensorFace const& face : player_.sensorFaces(t, camera_)) {
        Velka::ObjectDetection d;
        d.id = face.id;
        d.x = face.centre.x;
        d.y = face.centre.y;
        d.size = face.size;
        d.confidence = static_cast<int>(face.confidence);
        // A mid-grey face: bright enough for face-weighted exposure.
        d.brightness = 110.0f;
        d.num = 0;
        faces.push_back(d);
    }
    // An empty list is sent too, so a tick without faces is still reported.
    client_->on_face_detect(faces);
    director::BitGrid const grid = player_.motion(t, camera_);
    // client_ is tested again in case it was cleared during the call above. A grid without width
    // is not sent.
    if (grid.get_width() > 0 && client_)
        client_->on_motion_detect(grid.get_cells(), static_cast<int>(grid.get_width()),
                                  static_cast<int>(grid.get_height()));
}

} // namespace detection_peers
