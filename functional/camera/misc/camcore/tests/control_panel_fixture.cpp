#include "control_panel_fixture.h"

namespace camcoretest {

MockObserver::MockObserver() = default;
MockObserver::~MockObserver() = default;

MockDirector::MockDirector() = default;
MockDirector::~MockDirector() = default;

void FakeDetectorService::Heard::subscribe(std::shared_ptr<Velka::ObjectDetectorClient> c)
{
    client = std::move(c);
    ++subscriptions;
}

void FakeDetectorService::Heard::unsubscribe() {}

void FakeDetectorService::Heard::set_parameter(std::string const& name, std::string const& value)
{
    parameters.emplace_back(name, value);
}

void FakeDetectorService::Heard::facerec_request_data(int) {}

void FakeDetectorService::Heard::facerec_request_data_for_all(int session)
{
    forAll.push_back(session);
}

void FakeDetectorService::Heard::facerec_reset_on_end_of_stream() {}

void FakeDetectorService::Heard::head_detect_response(int request, std::vector<Velka::HeadDetection> const&)
{
    headResponses.push_back(request);
}

std::vector<std::string> FakeDetectorService::Heard::valuesOf(std::string const& name) const
{
    std::vector<std::string> values;
    for (auto const& [n, v] : parameters)
        if (n == name)
            values.push_back(v);
    return values;
}

FakeDetectorService::FakeDetectorService(socklib::Listener& reactor, std::string const& path)
    : transport_(reactor, path), bus_(transport_)
{
    bus_.addReceiveType(velka::internal::typeIdObjectDetector());
    bus_.addTransmitType(velka::internal::typeIdObjectDetectorClient());
    bus_.addLocalService(velka::internal::typeIdObjectDetector(), new velka::internal::ObjectDetectorSkeleton(heard));
    bus_.connect([] {}, [] {}, [] {});
}

FakeDetectorService::~FakeDetectorService()
{
    heard->client.reset();
    bus_.disconnect();
}

ControlPanel::ControlPanel() = default;
ControlPanel::~ControlPanel() = default;

void ControlPanel::SetUp()
{
    AaaBoardTest::SetUp();
    boardtest::shared_sysroot().mkdir("/run");
    layer = &screen.createLayer();
    diagnostics = std::make_unique<KorvaneDiagnostics>(*layer, scheduler, config());
    metadata = std::make_unique<ConferenceControl::VoiceFollowMetaData>(
        director::Framing::fullOverview(config().getPrimaryCamera()),
        [this](std::vector<unsigned char>& bytes) { streamed.push_back(bytes); }, logging::getNullLogger(), true);
}

void ControlPanel::TearDown()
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

void ControlPanel::build(bool real)
{
    video = std::make_unique<KorvaneVideoControl>(config(), *diagnostics, scheduler, tilt, *metadata);
    if (real) {
        // Loggers exist only once the log is set up.
        directorLogger = std::make_unique<KorvaneDirectorLogger>();
        realDirector.reset(director::DirectorFactory::createStatefulDirector(config(), *directorLogger, scheduler,
                                                                             *video, stateObserver, painter, &faceRec));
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

void ControlPanel::singlePipeline()
{
    refit(board::BoardConfig{.second_pipeline = false});
    kv_devops_install(KV_DEVCLASS_LENS_MOTOR, board().lens_motors().ops());
}

void ControlPanel::settle()
{
    for (int i = 0; i < 45; ++i)
        frame();
}

FakeDetectorService::Heard const& ControlPanel::heard()
{
    testsupport::pollUntil(
        reactor, [] { return false; }, 5);
    return *service->heard;
}

std::shared_ptr<MockObserver> ControlPanel::subscribe()
{
    auto observer = std::make_shared<StrictMock<MockObserver>>();
    panel->subscribe(observer);
    return observer;
}

} // namespace camcoretest
