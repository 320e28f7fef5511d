// The control panel on the simulated board with its services, shared by the
// test files of the panel: the mock director and codec, a face-detection
// service that keeps what it hears, and the fixture that builds them.
//
// The bodies of the mocks' and the fixture's own members are in
// control_panel_fixture.cpp: a mock's constructor and destructor instantiate
// every one of its mocked methods, and the fixture's those of every service,
// which is seconds of compile time in each test file that includes this.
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
    MockObserver();
    ~MockObserver() override;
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
    MockDirector();
    ~MockDirector() override;
    MOCK_METHOD(void, start, (), (override));
    MOCK_METHOD(void, stop, (), (override));
    MOCK_METHOD(void, onFaceLabel, (director::FaceLabel const&), (override));
    MOCK_METHOD(void, onFaceRecStatus, (int, director::FaceRecognitionStatus), (override));
    MOCK_METHOD(void, on_incoming_mute_status, (bool), (override));
    MOCK_METHOD(void, on_incoming_call_state, (director::CallState), (override));
    MOCK_METHOD(void, storeWhiteboardPreset, (director::Framing const&), (override));
    MOCK_METHOD(bool, setConfigParameter, (std::string const&, float), (override));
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
        void subscribe(std::shared_ptr<Velka::ObjectDetectorClient> c) override;
        void unsubscribe() override;
        void set_parameter(std::string const& name, std::string const& value) override;
        void facerec_request_data(int) override;
        void facerec_request_data_for_all(int session) override;
        void facerec_reset_on_end_of_stream() override;
        void head_detect_response(int request, std::vector<Velka::HeadDetection> const&) override;
        std::vector<std::string> valuesOf(std::string const& name) const;

        std::shared_ptr<Velka::ObjectDetectorClient> client;
        int subscriptions = 0;
        Pairs parameters;
        std::vector<int> forAll;
        std::vector<int> headResponses;
    };

    FakeDetectorService(socklib::Listener& reactor, std::string const& path);
    ~FakeDetectorService();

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
    ControlPanel();
    ~ControlPanel() override;
    void SetUp() override;
    void TearDown() override;

    // The panel with its services, on the mock director or the real one; the
    // detector client is connected to a service that keeps what it hears.
    void build(bool real = false);
    // A board whose FPGA has one image pipeline; before build().
    void singlePipeline();
    // Frames of the board until a crop can have gone through image control.
    void settle();
    // What the face-detection service has heard once the reactor is idle.
    FakeDetectorService::Heard const& heard();
    std::shared_ptr<MockObserver> subscribe();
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
