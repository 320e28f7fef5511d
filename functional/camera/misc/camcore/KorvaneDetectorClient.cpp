#include "camcore/KorvaneDetectorClient.h"

#include <algorithm>
#include <cmath>

#include "director/Position.h"

namespace {

bool finite(Velka::ObjectDetection const& d)
{
    return std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.size);
}

// No detection is wider than the whole sensor (2.0), and none has a negative
// width; either would overflow the pixel width.
bool possibleSize(float size)
{
    return size >= 0.0f && size <= 2.0f;
}

// Exposure uses no face the detector marked with this value.
constexpr int excludedFromExposure = 180;

// A larger grid than any sensor gives; the bus's frame limit alone would
// still let a service hand the director millions of cells.
constexpr long maxMotionCells = 1L << 20;

} // namespace

KorvaneDetectorClient::KorvaneDetectorClient(director::Scheduler& scheduler, director::Director& director,
                                             KorvaneDetectorDiagnostics& diagnostics, director::Config const& config,
                                             socklib::Listener& listener, std::string const& socket,
                                             ExposureFaces exposure, MotionChecker::StateReader state2A,
                                             velka::TransportLimits const& limits)
    : scheduler_(scheduler), director_(director), diagnostics_(diagnostics),
      detectionCamera_(&config.getPrimaryCamera()),
      detectionFraming_(director::Framing::fullOverview(*detectionCamera_)), transport_(listener, socket, limits),
      bus_(transport_, [&scheduler] { return scheduler.now(); }),
      motionFraming_(director::Framing::fullOverview(config.getPrimaryCamera())), motionChecker_(std::move(state2A)),
      exposure_(std::move(exposure)), logger_(logging::getLogger("KorvaneDetectorClient"))
{
    bus_.addReceiveType(velka::internal::typeIdObjectDetectorClient());
    bus_.addTransmitType(velka::internal::typeIdObjectDetector());
}

KorvaneDetectorClient::~KorvaneDetectorClient()
{
    if (reconnect_)
        scheduler_.cancel_event(*reconnect_);
    // Nothing goes to the service on the way out, and no callback reaches a
    // client that is half gone.
    bus_.disconnect();
}

void KorvaneDetectorClient::delayedConnect()
{
    if (reconnect_)
        scheduler_.cancel_event(*reconnect_);
    reconnect_ = scheduler_.schedule_cancelable([this] { connect(); }, RECONNECT_DELAY);
}

void KorvaneDetectorClient::connect()
{
    if (lines_.admit(ClientLine::Connecting))
        logger_.info("{}", "Connecting...");
    bus_.connect([this] { on_connect(); }, [this] { on_error(); }, [this] { on_disconnect(); });
}

void KorvaneDetectorClient::on_connect()
{
    if (lines_.admit(ClientLine::Connected))
        logger_.info("{}", "Connected");
    if (!bus_.canTransmit(velka::internal::typeIdObjectDetector()) ||
        !bus_.canReceive(velka::internal::typeIdObjectDetectorClient())) {
        if (lines_.admit(ClientLine::Incompatible))
            logger_.error("{}", "Incompatibility detected. Disconnecting...");
        // Ends the session without a callback, so no retry is scheduled.
        bus_.disconnect();
        return;
    }
    connected_ = true;
    if (standby_) {
        if (lines_.admit(ClientLine::Standby))
            logger_.info("{}", "Standby - not subscribing");
        return;
    }
    if (lines_.admit(ClientLine::Subscribing))
        logger_.info("{}", "Subscribing");
    subscribe();
    transmitQueuedParameters();
}

void KorvaneDetectorClient::on_error()
{
    if (lines_.admit(ClientLine::CommunicationError))
        logger_.error("{}", "Communication error");
    if (lines_.admit(ClientLine::Disconnected))
        logger_.info("{}", "Disconnected");
    connected_ = false;
    keptParameters_.clear();
    delayedConnect();
}

void KorvaneDetectorClient::on_disconnect()
{
    if (lines_.admit(ClientLine::Disconnected))
        logger_.info("{}", "Disconnected");
    connected_ = false;
    // The next service knows none of them.
    keptParameters_.clear();
    delayedConnect();
}

std::shared_ptr<Velka::ObjectDetector> KorvaneDetectorClient::service()
{
    return std::dynamic_pointer_cast<Velka::ObjectDetector>(
        bus_.getSession()->getStub(velka::internal::typeIdObjectDetector(), 1,
                                   &velka::internal::VelkaTypeTraits<Velka::ObjectDetector>::createStub));
}

void KorvaneDetectorClient::subscribe()
{
    // The session holds the client only as long as it lives itself, and the
    // session is the bus's, which is ours: an owning pointer would keep the
    // client alive through its own member.
    service()->subscribe(std::shared_ptr<Velka::ObjectDetectorClient>(std::shared_ptr<void>(), this));
}

void KorvaneDetectorClient::standby()
{
    if (standby_)
        return;
    standby_ = true;
    if (connected_) {
        if (lines_.admit(ClientLine::Unsubscribing))
            logger_.info("{}", "Unsubscribing");
        service()->unsubscribe();
    }
}

void KorvaneDetectorClient::resume()
{
    if (!standby_)
        return;
    standby_ = false;
    if (connected_) {
        if (lines_.admit(ClientLine::Subscribing))
            logger_.info("{}", "Subscribing");
        subscribe();
        transmitQueuedParameters();
    }
}

void KorvaneDetectorClient::sendParameter(std::string const& name, std::string const& value)
{
    if (connected_) {
        service()->set_parameter(name, value);
        logger_.debug(1, "Sent to detector: {}={}", name, value);
        return;
    }
    logger_.debug(1, "Queued send parameter: {}={}", name, value);
    auto const same = std::find_if(parameterQueue_.begin(), parameterQueue_.end(),
                                   [&](auto const& entry) { return entry.first == name; });
    if (same != parameterQueue_.end())
        parameterQueue_.erase(same);
    parameterQueue_.emplace_back(name, value);
}

void KorvaneDetectorClient::sendParameterWhenChanged(std::string const& name, std::string const& value)
{
    auto const kept = keptParameters_.find(name);
    if (kept != keptParameters_.end() && kept->second == value)
        return;
    keptParameters_[name] = value;
    sendParameter(name, value);
}

void KorvaneDetectorClient::sendParameterDelayed(std::string const& name, std::string const& value)
{
    if (!connected_)
        return;
    logger_.debug(1, "Executed delayed send parameter: {}={}", name, value);
    service()->set_parameter(name, value);
}

void KorvaneDetectorClient::transmitQueuedParameters()
{
    while (!parameterQueue_.empty()) {
        auto const entry = std::move(parameterQueue_.front());
        parameterQueue_.pop_front();
        sendParameterDelayed(entry.first, entry.second);
    }
}

void KorvaneDetectorClient::head_detect_response(int id, std::vector<Velka::HeadDetection> const& heads)
{
    if (connected_)
        service()->head_detect_response(id, heads);
}

void KorvaneDetectorClient::facerec_request_data(int faceId)
{
    if (!connected_)
        return;
    logger_.debug(1, "Facerec requests more data for id={}", faceId);
    service()->facerec_request_data(faceId);
}

void KorvaneDetectorClient::facerec_request_data_for_all(int sessionId)
{
    if (!connected_)
        return;
    logger_.debug(1, "Facerec request data for all, new session id={}", sessionId);
    service()->facerec_request_data_for_all(sessionId);
}

void KorvaneDetectorClient::facerec_reset_on_end_of_stream()
{
    if (!connected_)
        return;
    logger_.debug(1, "{}", "Facerec reset on end of stream");
    service()->facerec_reset_on_end_of_stream();
}

std::string KorvaneDetectorClient::get_status() const
{
    return fmt::format("connected: {} standby: {}", connected_, standby_);
}

void KorvaneDetectorClient::refuse(Refusal kind, std::string const& line)
{
    if (refused_[kind])
        return;
    refused_[kind] = true;
    logger_.warning("{}", line);
}

bool KorvaneDetectorClient::acceptBatch(std::vector<Velka::ObjectDetection> const& batch, Refusal oversized)
{
    if (batch.size() <= MAX_DETECTIONS)
        return true;
    refuse(oversized, fmt::format("Refused a batch of {} detections; further ones are refused silently", batch.size()));
    return false;
}

bool KorvaneDetectorClient::acceptDetection(Velka::ObjectDetection const& detection, Refusal nonFinite,
                                            Refusal impossibleSize)
{
    if (!finite(detection)) {
        refuse(nonFinite, fmt::format("Refused a detection of id {} at a position or size that is not a number; "
                                      "further ones are refused silently",
                                      detection.id));
        return false;
    }
    if (!possibleSize(detection.size)) {
        refuse(impossibleSize, fmt::format("Refused a detection of id {} of impossible size {}; further ones are "
                                           "refused silently",
                                           detection.id, detection.size));
        return false;
    }
    return true;
}

director::ObjectDetectionGlobal KorvaneDetectorClient::convertDetection(Velka::ObjectDetection const& detection,
                                                                        director::ObjectDetection::Type type) const
{
    int const w = detectionCamera_->xResolution();
    int const h = detectionCamera_->yResolution();
    director::PixelPosition const pixel = director::SensorPosition(detection.x, detection.y).toPixelPosition(w, h);
    auto const width = static_cast<unsigned>(static_cast<float>(w) * detection.size * 0.5f);
    director::ObjectDetection const converted(type, detection.id, pixel, width,
                                              static_cast<unsigned>(detection.confidence),
                                              static_cast<unsigned>(detection.num));
    return converted.toObjectDetectionGlobal(detectionFraming_);
}

void KorvaneDetectorClient::on_face_detect(std::vector<Velka::ObjectDetection> const& faces)
{
    logger_.debug(1, "{} faces: {}", "on_face_detect", faces.size());
    if (!acceptBatch(faces, OversizedFaces))
        return;
    std::vector<director::ObjectDetectionGlobal> found;
    found.reserve(faces.size());
    int filled = 0;
    for (Velka::ObjectDetection const& face : faces) {
        if (!acceptDetection(face, NonFiniteFace, ImpossibleFaceSize))
            continue;
        found.push_back(convertDetection(face, director::ObjectDetection::Face));
        if (filled < static_cast<int>(MAX_EXPOSURE_FACES) && face.value_6 != excludedFromExposure &&
            face.brightness > 0) {
            exposureFaces_[static_cast<std::size_t>(filled++)] = {face.brightness, face.confidence, face.x,
                                                                  face.y,          face.size,       face.num};
        }
    }
    director_.onFaceDetect(found);
    diagnostics_.setFaceDetections(found);
    if (exposure_)
        exposure_(exposureFaces_.data(), filled);
}

void KorvaneDetectorClient::on_upper_body_detect(std::vector<Velka::ObjectDetection> const& bodies)
{
    if (!acceptBatch(bodies, OversizedBodies))
        return;
    std::vector<director::ObjectDetectionGlobal> found;
    found.reserve(bodies.size());
    for (Velka::ObjectDetection const& body : bodies)
        if (acceptDetection(body, NonFiniteBody, ImpossibleBodySize))
            found.push_back(convertDetection(body, director::ObjectDetection::Body));
    director_.onBodyDetect(found);
    diagnostics_.setBodyDetections(found);
}

void KorvaneDetectorClient::on_motion_detect(std::vector<bool> const& cells, int columns, int rows)
{
    std::optional<director::BitGrid> grid;
    if (columns > 0 && rows > 0 && static_cast<long>(columns) * rows <= maxMotionCells)
        grid = director::BitGrid::fromCells(static_cast<std::size_t>(columns), static_cast<std::size_t>(rows), cells);
    if (!grid) {
        refuse(BadMotionGrid, fmt::format("Refused a motion grid of {} cells as {} x {}; further ones are refused "
                                          "silently",
                                          cells.size(), columns, rows));
        return;
    }
    motionChecker_.verifyMotion(*grid);
    diagnostics_.setMotion(*grid);
    director_.onMotionReport(*grid, motionFraming_);
}

void KorvaneDetectorClient::on_statistics(std::string const& text)
{
    statistics_ = text;
}

void KorvaneDetectorClient::on_thumbnails(Velka::FaceRecThumbnails const& thumbnails)
{
    if (thumbnailListener_)
        thumbnailListener_(thumbnails);
}

void KorvaneDetectorClient::on_head_detect_request(int id, std::vector<unsigned char> const& data)
{
    if (headDetectListener_)
        headDetectListener_(id, data);
}

void KorvaneDetectorClient::on_shapshot(std::string const& first, std::string const& second)
{
    if (snapshotListener_)
        snapshotListener_(first, second);
}
