#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "client_fixture.h"
#include "director/ProductProfiles.h"
#include "velka/unix_domain_server_transport.h"

namespace {

using namespace camcoretest;
using Pairs = std::vector<std::pair<std::string, std::string>>;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// A face-detection service on the real transport and bus that records what
// the camera asks and lets the test say anything back.
class FakeDetectorService {
public:
    struct Heard : Velka::ObjectDetector {
        void subscribe(std::shared_ptr<Velka::ObjectDetectorClient> c) override
        {
            client = std::move(c);
            ++subscriptions;
        }
        void unsubscribe() override { ++unsubscriptions; }
        void set_parameter(std::string const& name, std::string const& value) override
        {
            parameters.emplace_back(name, value);
        }
        void facerec_request_data(int face) override { facerec.push_back(face); }
        void facerec_request_data_for_all(int) override {}
        void facerec_reset_on_end_of_stream() override {}
        void head_detect_response(int, std::vector<Velka::HeadDetection> const&) override {}

        std::shared_ptr<Velka::ObjectDetectorClient> client;
        int subscriptions = 0;
        int unsubscriptions = 0;
        Pairs parameters;
        std::vector<int> facerec;
    };

    // An incompatible service serves the detector but never calls back.
    FakeDetectorService(socklib::Listener& reactor, std::string const& path, bool compatible = true)
        : transport_(reactor, path), bus_(transport_)
    {
        bus_.addReceiveType(velka::internal::typeIdObjectDetector());
        if (compatible)
            bus_.addTransmitType(velka::internal::typeIdObjectDetectorClient());
        bus_.addLocalService(velka::internal::typeIdObjectDetector(),
                             new velka::internal::ObjectDetectorSkeleton(heard));
        bus_.connect([] {}, [] {}, [] {});
    }
    ~FakeDetectorService()
    {
        heard->client.reset();
        bus_.disconnect();
    }

    std::shared_ptr<Heard> heard = std::make_shared<Heard>();

private:
    velka::UnixDomainServerTransport transport_;
    velka::Bus bus_;
};

Velka::ObjectDetection face(int id, float x, float y, float size, float avg = 100.0f, int sixth = 0)
{
    Velka::ObjectDetection d;
    d.id = id;
    d.x = x;
    d.y = y;
    d.size = size;
    d.confidence = 800;
    d.value_6 = sixth;
    d.brightness = avg;
    d.num = 3;
    return d;
}

struct ExposureCalls {
    std::vector<std::vector<face_data>> calls;
    KorvaneDetectorClient::ExposureFaces function()
    {
        return [this](face_data const* faces, int count) { calls.emplace_back(faces, faces + count); };
    }
};

class DetectorClient : public ClientTest {
protected:
    DetectorClient()
    {
        logging::getLogger("KorvaneDetectorClient").enableDebugLevel(1);
        client = std::make_unique<KorvaneDetectorClient>(
            scheduler, director, overlay, director::korvaneConfig(), reactor, socket(), exposure.function(),
            [this] { return state2A; }, limits());
    }
    ~DetectorClient() override { client.reset(); }
    std::string socket() const { return root.path(KorvaneDetectorClient::PATH); }
    std::unique_ptr<FakeDetectorService> startService(bool compatible = true)
    {
        return std::make_unique<FakeDetectorService>(reactor, socket(), compatible);
    }

    ExposureCalls exposure;
    State2A state2A;
    std::unique_ptr<KorvaneDetectorClient> client;
};

TEST_F(DetectorClient, ConnectsFiveSecondsAfterStartAndAgainFiveSecondsAfterEachLossWithNothingLostOrDuplicated)
{
    client->delayedConnect();
    advance(4950ms);
    EXPECT_EQ(count("Connecting..."), 0u);
    advance(50ms);
    EXPECT_EQ(count("Connecting..."), 1u);
    // Nobody listens: the transport reports the failure and the client
    // waits five seconds from there.
    ASSERT_TRUE(logged("Communication error")) << log.text();
    EXPECT_EQ(count("Disconnected"), 1u);
    advance(4950ms);
    EXPECT_EQ(count("Connecting..."), 1u);
    advance(50ms);
    EXPECT_EQ(count("Connecting..."), 2u);
    ASSERT_TRUE(logged("Communication error", 2)) << log.text();
    client->sendParameter("mode", "1");
    client->sendParameter("zoom", "2");
    client->sendParameter("mode", "3");
    auto service = startService();
    advance(10s);
    ASSERT_EQ(service->heard->subscriptions, 1) << log.text();
    EXPECT_EQ(count("Connected"), 1u);
    EXPECT_EQ(client->get_status(), "connected: true standby: false");
    // Queued while away: once each, the latest value of each name.
    EXPECT_EQ(service->heard->parameters, (Pairs{{"zoom", "2"}, {"mode", "3"}}));

    // The service goes away and comes back.
    log.clear();
    service.reset();
    advance(50ms);
    ASSERT_EQ(count("Disconnected"), 1u) << log.text();
    EXPECT_FALSE(client->isConnected());
    client->sendParameter("zoom", "4");
    service = startService();
    advance(4900ms);
    EXPECT_EQ(count("Connecting..."), 0u);
    EXPECT_TRUE(service->heard->parameters.empty());
    advance(200ms);
    EXPECT_EQ(count("Connecting..."), 1u);
    ASSERT_EQ(service->heard->subscriptions, 1);
    EXPECT_EQ(service->heard->parameters, (Pairs{{"zoom", "4"}}));
    client->sendParameter("zoom", "5");
    advance(50ms);
    EXPECT_EQ(service->heard->parameters, (Pairs{{"zoom", "4"}, {"zoom", "5"}}));
    advance(60s);
    EXPECT_EQ(count("Connecting..."), 1u);
    EXPECT_EQ(service->heard->subscriptions, 1);
}

TEST_F(DetectorClient, AnIncompatibleServiceIsLeftOnceAndNeverTriedAgain)
{
    auto service = startService(false);
    client->delayedConnect();
    advance(6s);
    EXPECT_EQ(count("Connected"), 1u) << log.text();
    EXPECT_EQ(count("Incompatibility detected. Disconnecting..."), 1u);
    EXPECT_EQ(service->heard->subscriptions, 0);
    EXPECT_EQ(client->get_status(), "connected: false standby: false");
    advance(120s);
    EXPECT_EQ(count("Connecting..."), 1u);
}

TEST_F(DetectorClient, ParametersQueuedInStandbyWaitForResumeAndThoseSentConnectedGoAtOnce)
{
    EXPECT_EQ(client->get_status(), "connected: false standby: false");
    client->standby();
    client->sendParameter("a", "1");
    auto service = startService();
    client->delayedConnect();
    advance(5100ms);
    EXPECT_EQ(count("Standby - not subscribing"), 1u) << log.text();
    EXPECT_EQ(service->heard->subscriptions, 0);
    client->sendParameter("b", "2");
    advance(50ms);
    EXPECT_EQ(service->heard->parameters, (Pairs{{"b", "2"}}));
    client->resume();
    client->resume();
    advance(50ms);
    EXPECT_EQ(service->heard->subscriptions, 1);
    EXPECT_EQ(service->heard->parameters, (Pairs{{"b", "2"}, {"a", "1"}}));
    client->standby();
    client->standby();
    advance(50ms);
    EXPECT_EQ(service->heard->unsubscriptions, 1);
}

TEST_F(DetectorClient, FacesReachTheDirectorAllAndExposureOnlyTheFirstFifteenThatQualify)
{
    std::vector<Velka::ObjectDetection> faces;
    faces.push_back(face(1, 0, 0, 0.1f, 0.0f));        // no brightness
    faces.push_back(face(2, 0, 0, 0.1f, -1.0f));       // negative brightness
    faces.push_back(face(3, 0, 0, 0.1f, nan));         // unknown brightness
    faces.push_back(face(4, 0, 0, 0.1f, 100.0f, 180)); // marked by the detector
    for (int i = 0; i < 20; ++i)
        faces.push_back(face(10 + i, -0.5f + 0.05f * static_cast<float>(i), 0.1f, 0.1f));
    client->on_face_detect(faces);
    ASSERT_EQ(director.faces.size(), 1u);
    EXPECT_EQ(director.faces[0].size(), 24u);
    EXPECT_EQ(overlay.faces, director.faces);
    ASSERT_EQ(exposure.calls.size(), 1u);
    ASSERT_EQ(exposure.calls[0].size(), 15u);
    EXPECT_EQ(exposure.calls[0][0].num, 3);
    EXPECT_FLOAT_EQ(exposure.calls[0][0].centerx, -0.5f);
    EXPECT_FLOAT_EQ(exposure.calls[0][14].centerx, -0.5f + 0.05f * 14);

    client->on_face_detect({});
    ASSERT_EQ(exposure.calls.size(), 2u);
    EXPECT_TRUE(exposure.calls[1].empty());
}

TEST_F(DetectorClient, DetectionsArePlacedThroughThePixelsOfTheDetectionCamera)
{
    director::CameraTraits const& camera = director::korvaneConfig().getPrimaryCamera();
    director::Framing const overview = director::Framing::fullOverview(camera);
    int const w = camera.xResolution();
    int const h = camera.yResolution();
    client->on_face_detect({face(7, 0, 0, 0.1f)});
    client->on_upper_body_detect({face(8, -0.5f, 0.25f, 0.5f)});
    ASSERT_EQ(director.faces.size(), 1u);
    ASSERT_EQ(director.bodies.size(), 1u);
    // The centre of the sensor, a tenth of its width wide.
    EXPECT_EQ(director.faces[0], std::vector{director::ObjectDetection(director::ObjectDetection::Face, 7,
                                                                       director::PixelPosition(w / 2, h / 2),
                                                                       static_cast<unsigned>(w / 20), 800, 3)
                                                 .toObjectDetectionGlobal(overview)});
    EXPECT_EQ(director.bodies[0],
              std::vector{director::ObjectDetection(director::ObjectDetection::Body, 8,
                                                    director::PixelPosition(w / 4, (h + w / 4 + 1) / 2),
                                                    static_cast<unsigned>(w / 4), 800, 3)
                              .toObjectDetectionGlobal(overview)});
    EXPECT_EQ(overlay.bodies, director.bodies);
}

TEST_F(DetectorClient, NonFiniteDetectionsAndImpossibleBatchesAreRefusedWithOneLineEachAndTheRestGoesOn)
{
    for (int round = 0; round < 3; ++round) {
        client->on_face_detect(
            {face(1, nan, 0, 0.1f), face(2, 0.2f, 0, 0.1f), face(3, 0, inf, 0.1f), face(4, 0, 0, -inf)});
        client->on_upper_body_detect({face(5, 0, nan, 0.3f), face(6, 0.1f, 0.1f, 0.3f)});
        client->on_face_detect(
            std::vector<Velka::ObjectDetection>(KorvaneDetectorClient::MAX_DETECTIONS + 1, face(9, 0, 0, 0.1f)));
        client->on_motion_detect(std::vector<bool>(10, true), 4, 3);
        client->on_motion_detect({}, -1, -1);
        client->on_motion_detect(std::vector<bool>(12, false), 4, 3);
    }
    ASSERT_EQ(director.faces.size(), 3u);
    for (auto const& batch : director.faces) {
        ASSERT_EQ(batch.size(), 1u);
        EXPECT_EQ(batch[0].getDetection().getId(), 2);
    }
    ASSERT_EQ(director.bodies.size(), 3u);
    EXPECT_EQ(director.bodies[0].size(), 1u);
    EXPECT_EQ(director.motion.size(), 3u);
    EXPECT_EQ(log.lines().size() - count("[1]"), 4u) << log.text();
    EXPECT_EQ(count("Refused a detection"), 2u);
    EXPECT_EQ(count("Refused a batch"), 1u);
    EXPECT_EQ(count("Refused a motion grid"), 1u);
}

TEST_F(DetectorClient, DetectionsOfImpossibleSizeAreRefusedWithOneLineEachAndTheRestGoesOn)
{
    struct Case {
        float size;
        bool accepted;
    };
    Case const cases[] = {
        {0.0f, true},   {0.1f, true},    {2.0f, true},   {-0.001f, false},
        {-1.0f, false}, {-1e30f, false}, {2.01f, false}, {1e30f, false},
    };
    std::vector<Velka::ObjectDetection> batch;
    std::vector<int> accepted;
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        batch.push_back(face(i, 0.1f, 0.1f, cases[i].size));
        if (cases[i].accepted)
            accepted.push_back(i);
    }
    auto ids = [](std::vector<director::ObjectDetectionGlobal> const& found) {
        std::vector<int> out;
        for (auto const& d : found)
            out.push_back(d.getDetection().getId());
        return out;
    };
    for (int round = 0; round < 2; ++round) {
        client->on_face_detect(batch);
        client->on_upper_body_detect(batch);
    }
    ASSERT_EQ(director.faces.size(), 2u);
    ASSERT_EQ(director.bodies.size(), 2u);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(ids(director.faces[round]), accepted);
        EXPECT_EQ(ids(director.bodies[round]), accepted);
    }
    // Exposure sees only the faces the director sees.
    ASSERT_EQ(exposure.calls.size(), 2u);
    EXPECT_EQ(exposure.calls[0].size(), accepted.size());
    EXPECT_EQ(count("of impossible size"), 2u) << log.text();
    EXPECT_EQ(log.lines().size() - count("[1]"), 2u) << log.text();
}

TEST_F(DetectorClient, MotionGridsAreHeldBackWhileTheLensOrGainChanges)
{
    state2A = {0, 0, -20.0f};
    auto report = [&] { client->on_motion_detect(std::vector<bool>(12, false), 4, 3); };
    report();
    state2A.focusPosition = 40;
    report();
    report();
    report();
    report();
    ASSERT_EQ(director.motion.size(), 5u);
    std::vector<bool> valid;
    for (auto const& grid : director.motion)
        valid.push_back(grid.is_valid());
    EXPECT_EQ(valid, (std::vector<bool>{true, false, false, false, true}));
    EXPECT_EQ(overlay.motion.size(), 5u);
    EXPECT_FALSE(overlay.motion[1].is_valid());
}

TEST_F(DetectorClient, AKeptParameterGoesOutWhenItChangesAndOnceToEachNewService)
{
    client->sendParameterWhenChanged("whitebalance", "1");
    client->sendParameterWhenChanged("whitebalance", "1");
    auto service = startService();
    client->delayedConnect();
    advance(5100ms);
    ASSERT_EQ(service->heard->subscriptions, 1) << log.text();
    for (char const* value : {"1", "1", "2", "2", "2", "1"})
        client->sendParameterWhenChanged("whitebalance", value);
    // Ordinary parameters still go out every time.
    client->sendParameter("snapshot", "a");
    client->sendParameter("snapshot", "a");
    advance(50ms);
    EXPECT_EQ(service->heard->parameters, (Pairs{{"whitebalance", "1"},
                                                 {"whitebalance", "2"},
                                                 {"whitebalance", "1"},
                                                 {"snapshot", "a"},
                                                 {"snapshot", "a"}}));

    // A new service is told the value it has not heard yet, though it did
    // not change.
    service.reset();
    advance(50ms);
    ASSERT_FALSE(client->isConnected());
    service = startService();
    advance(5100ms);
    ASSERT_EQ(service->heard->subscriptions, 1) << log.text();
    client->sendParameterWhenChanged("whitebalance", "1");
    client->sendParameterWhenChanged("whitebalance", "1");
    advance(50ms);
    EXPECT_EQ(service->heard->parameters, (Pairs{{"whitebalance", "1"}}));
}

TEST_F(DetectorClient, AHostileServiceCannotStopTheClientFromServing)
{
    auto service = startService();
    client->delayedConnect();
    advance(5100ms);
    ASSERT_TRUE(service->heard->client);
    auto& to = *service->heard->client;
    to.on_face_detect(std::vector<Velka::ObjectDetection>(5000, face(1, 0, 0, 0.1f)));
    to.on_face_detect({face(2, nan, nan, nan)});
    to.on_motion_detect(std::vector<bool>(7, true), 1 << 16, 1 << 16);
    to.on_upper_body_detect({face(3, inf, 0, 0.2f)});
    to.on_face_detect({face(4, 0.1f, 0.1f, 0.1f)});
    advance(100ms);
    ASSERT_EQ(director.faces.size(), 2u) << log.text();
    EXPECT_TRUE(director.faces[0].empty());
    ASSERT_EQ(director.faces[1].size(), 1u);
    EXPECT_TRUE(director.motion.empty());
    EXPECT_TRUE(client->isConnected());

    // Then the service says nothing more: the client stays connected and
    // its own requests still go out.
    advance(60s);
    client->sendParameter("p", "1");
    client->facerec_request_data(17);
    advance(100ms);
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(service->heard->parameters, (Pairs{{"p", "1"}}));
    EXPECT_EQ(service->heard->facerec, std::vector<int>{17});
    EXPECT_EQ(count("Connecting..."), 1u);
}

// The client drops a call that no grid could hold, with a line; a service
// that sends such calls without end gets a few lines, not one a call.
TEST_F(DetectorClient, AServiceThatSendsCallsTheClientDropsGetsAFewLines)
{
    auto service = startService();
    client->delayedConnect();
    advance(5100ms);
    ASSERT_TRUE(service->heard->client);
    auto& to = *service->heard->client;
    log.clear();
    constexpr int flood = 2000;
    for (int i = 0; i < flood; ++i) {
        to.on_motion_detect(std::vector<bool>(65537, true), 1, 65537);
        // As fast as the client reads, so that the service's side keeps it.
        for (int turn = 0; turn < 100 && reactor.poll(0) > 0; ++turn) {
        }
    }
    to.on_face_detect({face(4, 0.1f, 0.1f, 0.1f)});
    ASSERT_TRUE(testsupport::pollUntil(reactor, [&] { return director.faces.size() == 1; }))
        << log.text().substr(0, 2000);
    EXPECT_TRUE(director.motion.empty());
    EXPECT_TRUE(client->isConnected());
    // Simulated time stands still: each kind of line once.
    EXPECT_GE(log.lines().size() - count("[1]"), 1u);
    EXPECT_LE(log.lines().size() - count("[1]"), 2u) << log.text().substr(0, 2000);
}

TEST_F(DetectorClient, RequestsWhileAwayAreDroppedAndListenersGetWhatTheyAsked)
{
    client->facerec_request_data(3);
    client->head_detect_response(1, {});
    std::vector<std::string> got;
    client->setSnapshotListener([&](std::string const& a, std::string const& b) { got.push_back(a + b); });
    client->on_shapshot("x", "y");
    client->setSnapshotListener({});
    client->on_shapshot("z", "w");
    EXPECT_EQ(got, std::vector<std::string>{"xy"});
    client->on_statistics("fps 10");
    EXPECT_EQ(client->getStatistics(), "fps 10");
    auto service = startService();
    client->delayedConnect();
    advance(5100ms);
    EXPECT_TRUE(service->heard->facerec.empty());
}

// The codec decides how often tracking stops and starts again: every change
// still reaches the service, and each kind of line is written once in five
// seconds, then with the number held back.
TEST_F(DetectorClient, ACodecThatTogglesTrackingInALoopGetsAFewLines)
{
    auto service = startService();
    client->delayedConnect();
    advance(5100ms);
    ASSERT_EQ(service->heard->subscriptions, 1) << log.text();
    // Past the interval of the subscription's own line.
    advance(5s);
    log.clear();
    constexpr int flood = 1000;
    for (int i = 0; i < flood; ++i) {
        client->standby();
        client->resume();
    }
    advance(50ms);
    EXPECT_EQ(service->heard->unsubscriptions, flood);
    EXPECT_EQ(service->heard->subscriptions, flood + 1);
    EXPECT_EQ(count("Unsubscribing"), 1u);
    EXPECT_EQ(count("Subscribing"), 1u);
    EXPECT_LE(log.lines().size(), 2u) << log.text().substr(0, 1000);

    advance(5s);
    client->standby();
    EXPECT_EQ(count("KorvaneDetectorClient: Unsubscribing: 999 similar lines suppressed\n"), 1u) << log.text();
    EXPECT_EQ(count("Unsubscribing"), 3u);
}

} // namespace
