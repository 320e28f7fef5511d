// The control panel on the simulated board with its services, shared by the
// test files of the panel: the mock director and codec, a face-detection
// service that keeps what it hears, and the fixture that builds them.
#pragma once

#include "camcore/KorvaneControlPanel.h"

#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "aaa_board.h"
#include "camcore/KorvaneDetectorClient.h"
#include "camcore/KorvaneDiagnostics.h"
#include "camcore/KorvaneDirectorLogger.h"
#include "camcore/KorvaneDirectorStateObserver.h"
#include "camcore/KorvaneFaceRecService.h"
#include "camcore/KorvaneHdmiObserver.h"
#include "camcore/KorvaneOverlayControl.h"
#include "camcore/KorvaneTrackerClient.h"
#include "camcore/KorvaneVideoControl.h"
#include "camcore/ScreenBufferOverlay.h"
#include "camcore/VoiceFollowMetaData.h"
#include "client_fixture.h"
#include "director/DirectorFactory.h"
#include "director/NameLabelPainter.h"
#include "director/NullDirector.h"
#include "director/ProductProfiles.h"
#include "eeprom/eeprom.h"
#include "eventlog/capture.h"
#include "hwmon_sysfs/hwmon_sysfs.h"
#include "logging/pii.h"
#include "reactor/Listener.h"
#include "systemstate/bootnotifier.h"
#include "testsupport/poll_until.h"
#include "velka/unix_domain_server_transport.h"

namespace camcoretest {

using testing::_;
using testing::AnyNumber;
using testing::ElementsAre;
using testing::Field;
using testing::InSequence;
using testing::NiceMock;
using testing::StrictMock;
using Pairs = std::vector<std::pair<std::string, std::string>>;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

struct MockObserver : Velka::KorvaneObserver {
    MOCK_METHOD(void, on_source_physical_address, (Velka::CameraPipeline, Velka::SourcePhysicalAddress const&),
                (override));
    MOCK_METHOD(void, on_voicefollow_metrics, (Velka::VoiceFollowMetrics const&), (override));
    MOCK_METHOD(void, on_platform_metrics, (Velka::KorvanePlatformMetrics const&), (override));
    MOCK_METHOD(void, on_platform_startup_metrics, (Velka::KorvanePlatformStartupMetrics const&), (override));
    MOCK_METHOD(void, on_platform_error_metrics, (Velka::KorvanePlatformErrorMetrics const&), (override));
    MOCK_METHOD(void, on_new_framing, (Velka::CameraPipeline, Velka::Framing const&), (override));
    MOCK_METHOD(void, on_face_count, (int), (override));
    MOCK_METHOD(void, on_ultrasound_level, (float), (override));
    MOCK_METHOD(void, on_status, (Velka::KorvaneStatus const&), (override));
    MOCK_METHOD(void, on_director_state, (Velka::DirectorState), (override));
    MOCK_METHOD(void, on_face_thumbnails, (Velka::FaceRecThumbnails const&), (override));
    MOCK_METHOD(void, on_head_detect_request, (int, std::vector<unsigned char> const&), (override));
    MOCK_METHOD(void, on_camera_lighting_conditions, (Velka::LightingConditions), (override));
    MOCK_METHOD(void, on_metadata, (std::string const&), (override));
    MOCK_METHOD(void, on_snapshot, (std::string const&, std::string const&), (override));
};

// The director calls the panel checks; the rest stays the null director's.
struct MockDirector : director::detail::NullDirector {
    MOCK_METHOD(void, start, (), (override));
    MOCK_METHOD(void, stop, (), (override));
    MOCK_METHOD(void, onFaceLabel, (director::FaceLabel const&), (override));
    MOCK_METHOD(void, onFaceRecStatus, (int, director::FaceRecognitionStatus), (override));
    MOCK_METHOD(void, on_incoming_mute_status, (bool), (override));
    MOCK_METHOD(void, on_incoming_call_state, (director::CallState), (override));
    MOCK_METHOD(void, storeWhiteboardPreset, (director::Framing const&), (override));
    MOCK_METHOD(void, setConfigParameter, (std::string const&, float), (override));
    MOCK_METHOD(void, set_room_analytics_listener, (director::RoomAnalyticsListener*), (override));
    MOCK_METHOD(void, set_panorama_framings, (director::Framing const&, director::Framing const&), (override));
    MOCK_METHOD(void, on_panorama_status, (bool), (override));
    MOCK_METHOD(void, set_view_limits, (director::SensorArea const&), (override));
    MOCK_METHOD(director::Metrics, get_metrics, (), (const, override));
};

// A face-detection service that keeps the parameters the camera sends.
class FakeDetectorService {
public:
    struct Heard : Velka::ObjectDetector {
        void subscribe(std::shared_ptr<Velka::ObjectDetectorClient> c) override
        {
            client = std::move(c);
            ++subscriptions;
        }
        void unsubscribe() override {}
        void set_parameter(std::string const& name, std::string const& value) override
        {
            parameters.emplace_back(name, value);
        }
        void facerec_request_data(int) override {}
        void facerec_request_data_for_all(int session) override { forAll.push_back(session); }
        void facerec_reset_on_end_of_stream() override {}
        void head_detect_response(int request, std::vector<Velka::HeadDetection> const&) override
        {
            headResponses.push_back(request);
        }
        std::vector<std::string> valuesOf(std::string const& name) const
        {
            std::vector<std::string> values;
            for (auto const& [n, v] : parameters)
                if (n == name)
                    values.push_back(v);
            return values;
        }

        std::shared_ptr<Velka::ObjectDetectorClient> client;
        int subscriptions = 0;
        Pairs parameters;
        std::vector<int> forAll;
        std::vector<int> headResponses;
    };

    FakeDetectorService(socklib::Listener& reactor, std::string const& path)
        : transport_(reactor, path), bus_(transport_)
    {
        bus_.addReceiveType(velka::internal::typeIdObjectDetector());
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

struct FixedTilt : accelerometer::TiltSource {
    float getCurrentTilt() const override { return 0.0f; }
};

struct NoLabels : director::NameLabelPainter {
    NoLabels() : director::NameLabelPainter(director::NameLabelConfig(0.29f, 0.0155f, 0.042f, 0.041f, 0.01f, 0.005f)) {}
    void paint(std::vector<director::NameLabel> const&) override {}
};

inline size_t countLines(evlog::Capture const& log, std::string const& needle)
{
    size_t n = 0;
    for (std::string const& line : log.lines())
        n += line.find(needle) != std::string::npos;
    return n;
}

inline Velka::Framing framing(char lens, float pan, float tilt, float hfov, float roll = 0.0f)
{
    return Velka::Framing{lens, pan, tilt, hfov, roll};
}

class ControlPanel : public camcoretest::AaaBoardTest {
protected:
    void SetUp() override
    {
        AaaBoardTest::SetUp();
        boardtest::shared_sysroot().mkdir("/run");
        layer = &screen.createLayer();
        diagnostics = std::make_unique<KorvaneDiagnostics>(*layer, scheduler, config());
        metadata = std::make_unique<ConferenceControl::VoiceFollowMetaData>(
            director::Framing::fullOverview(config().getPrimaryCamera()),
            [this](std::vector<unsigned char>& bytes) { streamed.push_back(bytes); }, logging::getNullLogger(), true);
    }
    void TearDown() override
    {
        panel.reset();
        faceRec.setDetector(nullptr);
        hdmi.reset();
        tracker.reset();
        detector.reset();
        service.reset();
        realDirector.reset();
        directorLogger.reset();
        video.reset();
        metadata.reset();
        diagnostics.reset();
        director::mutableKorvaneConfig().reset();
        ::unlink(boardtest::shared_sysroot().path("/config/sysconfig/director").c_str());
        eeprom_exit();
        AaaBoardTest::TearDown();
    }

    // The panel with its services, on the mock director or the real one; the
    // detector client is connected to a service that keeps what it hears.
    void build(bool real = false)
    {
        video = std::make_unique<KorvaneVideoControl>(config(), *diagnostics, scheduler, tilt, *metadata);
        if (real) {
            // Loggers exist only once the log is set up.
            directorLogger = std::make_unique<KorvaneDirectorLogger>();
            realDirector.reset(director::DirectorFactory::createStatefulDirector(
                config(), *directorLogger, scheduler, *video, stateObserver, painter, &faceRec));
        }
        director::Director& director = real ? *realDirector : static_cast<director::Director&>(mockDirector);
        std::string const socket = boardtest::shared_sysroot().path(KorvaneDetectorClient::PATH);
        service = std::make_unique<FakeDetectorService>(reactor, socket);
        detector = std::make_unique<KorvaneDetectorClient>(scheduler, director, feed, config(), reactor, socket,
                                                           [](face_data const*, int) {});
        tracker = std::make_unique<KorvaneTrackerClient>(scheduler, director, feed, reactor,
                                                         boardtest::shared_sysroot().path(KorvaneTrackerClient::PATH));
        hdmi = std::make_unique<KorvaneHdmiObserver>(reactor, logging::getNullLogger());
        faceRec.setDetector(detector.get());
        panel = std::make_shared<KorvaneControlPanel>(scheduler, director, *detector, screen, overlayControl, *video,
                                                      faceRec, *tracker, *diagnostics, *hdmi, *metadata, config());
        detector->connect();
        ASSERT_TRUE(testsupport::pollUntil(reactor, [&] { return service->heard->subscriptions == 1; }));
    }
    // A board whose FPGA has one image pipeline; before build().
    void singlePipeline()
    {
        refit(board::BoardConfig{.second_pipeline = false});
        kv_devops_install(KV_DEVCLASS_LENS_MOTOR, board().lens_motors().ops());
    }
    // Frames of the board until a crop can have gone through image control.
    void settle()
    {
        for (int i = 0; i < 45; ++i)
            frame();
    }
    // What the face-detection service has heard once the reactor is idle.
    FakeDetectorService::Heard const& heard()
    {
        testsupport::pollUntil(
            reactor, [] { return false; }, 5);
        return *service->heard;
    }
    std::shared_ptr<MockObserver> subscribe()
    {
        auto observer = std::make_shared<StrictMock<MockObserver>>();
        panel->subscribe(observer);
        return observer;
    }
    static director::Config const& config() { return director::korvaneConfig(); }

    socklib::Listener reactor{-1};
    FixedTilt tilt;
    ScreenBufferOverlay screen;
    overlay::Layer* layer = nullptr;
    KorvaneOverlayControl overlayControl;
    KorvaneFaceRecService faceRec;
    camcoretest::RecordingOverlay feed;
    std::unique_ptr<KorvaneDirectorLogger> directorLogger;
    KorvaneDirectorStateObserver stateObserver;
    NoLabels painter;
    NiceMock<MockDirector> mockDirector;
    std::unique_ptr<KorvaneDiagnostics> diagnostics;
    // What the metadata stream sent on its own, outside the panel's reports.
    std::vector<std::vector<unsigned char>> streamed;
    std::unique_ptr<ConferenceControl::VoiceFollowMetaData> metadata;
    std::unique_ptr<KorvaneVideoControl> video;
    std::unique_ptr<director::Director> realDirector;
    std::unique_ptr<FakeDetectorService> service;
    std::unique_ptr<KorvaneDetectorClient> detector;
    std::unique_ptr<KorvaneTrackerClient> tracker;
    std::unique_ptr<KorvaneHdmiObserver> hdmi;
    std::shared_ptr<KorvaneControlPanel> panel;
};

} // namespace camcoretest
