// The camera's connection to the face-detection service on "/run/facedetect":
// face and body detections and motion grids go to the director, the faces
// also to auto exposure and the diagnostics overlay; detector parameters,
// face-recognition requests and head-detection answers go to the service.
// It reconnects for as long as it lives, except after meeting a service
// that lacks one of the two interfaces. Reactor thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "camcore/ClientLineLimits.h"
#include "camcore/KorvaneFaceRecService.h"
#include "camcore/MotionChecker.h"
#include "director/BitGrid.h"
#include "director/Config.h"
#include "director/Director.h"
#include "director/Framing.h"
#include "director/ObjectDetection.h"
#include "director/ObjectDetectionGlobal.h"
#include "director/Scheduler.h"
#include "faceexposure/exposure_types.h"
#include "logging/logger.h"
#include "velka/bus.h"
#include "velka/unix_domain_client_transport.h"
#include "velka_interfaces/object_detector.h"
#include "velka_interfaces/object_detector_client.h"

// What the diagnostics overlay shows of the detector's reports.
class KorvaneDetectorDiagnostics {
public:
    virtual ~KorvaneDetectorDiagnostics() = default;
    virtual void setFaceDetections(std::vector<director::ObjectDetectionGlobal> const& faces) = 0;
    virtual void setBodyDetections(std::vector<director::ObjectDetectionGlobal> const& bodies) = 0;
    virtual void setMotion(director::BitGrid const& grid) = 0;
};

// Where detector parameters go; the framing-decision log asks for its
// snapshots this way.
class KorvaneDetectorParameters {
public:
    virtual ~KorvaneDetectorParameters() = default;
    virtual void sendParameter(std::string const& name, std::string const& value) = 0;
};

class KorvaneDetectorClient : public Velka::ObjectDetectorClient,
                              public KorvaneFaceRecDetector,
                              public KorvaneDetectorParameters {
public:
    static constexpr const char* PATH = "/run/facedetect";
    static constexpr std::chrono::nanoseconds RECONNECT_DELAY{5'000'000'000};
    static constexpr std::size_t MAX_EXPOSURE_FACES = 15;
    // More than any picture of a room holds; a larger batch is refused whole.
    static constexpr std::size_t MAX_DETECTIONS = 256;

    using ExposureFaces = std::function<void(face_data const* faces, int count)>;
    using ThumbnailListener = std::function<void(Velka::FaceRecThumbnails const&)>;
    using HeadDetectListener = std::function<void(int, std::vector<uint8_t> const&)>;
    using SnapshotListener = std::function<void(std::string const&, std::string const&)>;

    // `socket` is the physical path of the service's socket; `exposure` is
    // told the faces of every report.
    KorvaneDetectorClient(director::Scheduler& scheduler, director::Director& director,
                          KorvaneDetectorDiagnostics& diagnostics, director::Config const& config,
                          socklib::Listener& listener, std::string const& socket, ExposureFaces exposure,
                          MotionChecker::StateReader state2A = readState2A, velka::TransportLimits const& limits = {});
    ~KorvaneDetectorClient() override;
    KorvaneDetectorClient(KorvaneDetectorClient const&) = delete;
    KorvaneDetectorClient& operator=(KorvaneDetectorClient const&) = delete;

    void delayedConnect();
    void connect();
    void standby();
    void resume();

    void sendParameter(std::string const& name, std::string const& value) override;
    // For a parameter that the service keeps, sent again and again with the
    // same value: only a new value goes out, and every value once to each
    // new session of the service.
    void sendParameterWhenChanged(std::string const& name, std::string const& value);
    void head_detect_response(int id, std::vector<Velka::HeadDetection> const& heads);
    void facerec_request_data(int faceId) override;
    void facerec_request_data_for_all(int sessionId) override;
    void facerec_reset_on_end_of_stream();
    bool isConnected() const override { return connected_; }

    std::string getStatistics() const { return statistics_; }
    std::string get_status() const;

    void setThumbnailListener(ThumbnailListener f) { thumbnailListener_ = std::move(f); }
    void setHeadDetectListener(HeadDetectListener f) { headDetectListener_ = std::move(f); }
    void setSnapshotListener(SnapshotListener f) { snapshotListener_ = std::move(f); }

    // Velka::ObjectDetectorClient, called by the bus.
    void on_face_detect(std::vector<Velka::ObjectDetection> const& faces) override;
    void on_upper_body_detect(std::vector<Velka::ObjectDetection> const& bodies) override;
    void on_motion_detect(std::vector<bool> const& cells, int columns, int rows) override;
    void on_statistics(std::string const& text) override;
    void on_thumbnails(Velka::FaceRecThumbnails const& thumbnails) override;
    void on_head_detect_request(int id, std::vector<unsigned char> const& data) override;
    void on_shapshot(std::string const& first, std::string const& second) override;

private:
    // Kinds of refused input, each logged once per run.
    enum Refusal {
        NonFiniteFace,
        NonFiniteBody,
        ImpossibleFaceSize,
        ImpossibleBodySize,
        OversizedFaces,
        OversizedBodies,
        BadMotionGrid,
        RefusalKinds
    };

    void on_connect();
    void on_error();
    void on_disconnect();
    void subscribe();
    void sendParameterDelayed(std::string const& name, std::string const& value);
    void transmitQueuedParameters();
    std::shared_ptr<Velka::ObjectDetector> service();
    director::ObjectDetectionGlobal convertDetection(Velka::ObjectDetection const& detection,
                                                     director::ObjectDetection::Type type) const;
    // False, with a line the first time, for a batch the director must not
    // see.
    bool acceptBatch(std::vector<Velka::ObjectDetection> const& batch, Refusal oversized);
    bool acceptDetection(Velka::ObjectDetection const& detection, Refusal nonFinite, Refusal impossibleSize);
    void refuse(Refusal kind, std::string const& line);

    director::Scheduler& scheduler_;
    director::Director& director_;
    KorvaneDetectorDiagnostics& diagnostics_;
    director::CameraTraits const* detectionCamera_;
    director::Framing detectionFraming_;
    velka::UnixDomainClientTransport transport_;
    velka::Bus bus_;
    bool connected_ = false;
    bool standby_ = false;
    std::string statistics_;
    director::Framing motionFraming_;
    MotionChecker motionChecker_;
    std::array<face_data, MAX_EXPOSURE_FACES> exposureFaces_{};
    ExposureFaces exposure_;
    ThumbnailListener thumbnailListener_;
    HeadDetectListener headDetectListener_;
    SnapshotListener snapshotListener_;
    // One entry per name, its latest value: while the service is away only
    // the value it will end up with matters, and a codec that keeps
    // changing a setting must not grow the queue.
    std::deque<std::pair<std::string, std::string>> parameterQueue_;
    std::unique_ptr<director::Token> reconnect_;
    std::array<bool, RefusalKinds> refused_{};
    // What sendParameterWhenChanged last gave this session of the service,
    // or queued for the next one.
    std::map<std::string, std::string> keptParameters_;
    logging::Logger& logger_;
    ClientLineLimits lines_{"KorvaneDetectorClient", scheduler_};
};
