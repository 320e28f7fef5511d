#include "camcore/eventloop.h"

#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>

#include <fmt/chrono.h>

#include "accelerometer/FilteredAccelerometer.h"
#include "camcore/EventLoopRun.h"
#include "camcore/InstallFailureMonitor.h"
#include "camcore/KorvaneCecControl.h"
#include "camcore/KorvaneControlPanel.h"
#include "camcore/KorvaneDetectorClient.h"
#include "camcore/KorvaneDiagnostics.h"
#include "camcore/KorvaneDirectorLogger.h"
#include "camcore/KorvaneDirectorShell.h"
#include "camcore/KorvaneDirectorStateObserver.h"
#include "camcore/KorvaneFaceRecService.h"
#include "camcore/KorvaneFramingDecisionLogger.h"
#include "camcore/KorvaneHdmiObserver.h"
#include "camcore/KorvaneOverlayControl.h"
#include "camcore/KorvanePlatformMetricsClient.h"
#include "camcore/KorvaneTrackerClient.h"
#include "camcore/KorvaneVelkaServer.h"
#include "camcore/KorvaneVideoControl.h"
#include "camcore/LinkLocalFilter.h"
#include "camcore/ScreenBufferOverlay.h"
#include "camcore/SoftwareUpdateManager.h"
#include "camcore/VoiceFollowMetaData.h"
#include "director/Director.h"
#include "director/DirectorFactory.h"
#include "director/EventClockScheduler.h"
#include "director/NameLabelPainter.h"
#include "director/ProductProfiles.h"
#include "director/RealEventClock.h"
#include "eventlog/line_limiter.h"
#include "exposure_korvane/exposure_korvane.h"
#include "ipp/ipp.h"
#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"
#include "kvshell/image_commands.h"
#include "logging/logger.h"
#include "netaddr/netaddr.h"
#include "nod/nod_node.h"
#include "peripheral_pairing/peripheral_pairing.h"
#include "reactor/Listener.h"
#include "reactor/ReactorTerminator.h"
#include "reactor/RemoteInvoker.h"
#include "software-version/swinfo.h"
#include "velka/tcp_server_transport.h"

namespace {

constexpr const char* director_calibration = "/config/sysconfig/director";

// Name labels are never drawn in this product.
class DummyNameLabelPainter : public director::NameLabelPainter {
public:
    explicit DummyNameLabelPainter(director::NameLabelConfig const& config) : director::NameLabelPainter(config) {}
    void paint(std::vector<director::NameLabel> const&) override {}
};

// What the service clients show on the diagnostics overlay.
class DiagnosticsFeed : public KorvaneDetectorDiagnostics, public KorvaneTrackerDiagnostics {
public:
    explicit DiagnosticsFeed(KorvaneDiagnostics& diagnostics) : diagnostics_(diagnostics) {}
    void setFaceDetections(std::vector<director::ObjectDetectionGlobal> const& faces) override
    {
        diagnostics_.setFaceDetections(faces);
    }
    void setBodyDetections(std::vector<director::ObjectDetectionGlobal> const& bodies) override
    {
        diagnostics_.setBodyDetections(bodies);
    }
    void setMotion(director::BitGrid const& grid) override { diagnostics_.setMotion(grid); }
    void setAudioPosition(director::AudioPositionEstimate const& estimate) override
    {
        diagnostics_.setAudioPosition(estimate);
    }
    void setFarEndVad(bool active) override { diagnostics_.setFarEndVad(active); }

private:
    KorvaneDiagnostics& diagnostics_;
};

// Face-weighted exposure runs only where image control does: without an
// image pipeline there is no exposure controller to hand the faces to.
void exposeForFaces(face_data const* faces, int count)
{
    if (ipp_count() > 0)
        exposureSetFaceData(faces, count);
}

// The service clients schedule their first connection before they are
// shared.
template <typename Client>
std::shared_ptr<Client> connectedLater(Client* client)
{
    client->delayedConnect();
    return std::shared_ptr<Client>(client);
}

// Owns every service of the application. Members are built in declaration
// order and destroyed in reverse, so that each service still finds the ones
// it was given while it goes away.
class KorvaneApplication {
public:
    KorvaneApplication(socklib::Listener& listener, const director::Config& config, SSL_CTX* tls_context);
    ~KorvaneApplication();
    KorvaneApplication(const KorvaneApplication&) = delete;
    KorvaneApplication& operator=(const KorvaneApplication&) = delete;

    // Once the loop has ended: console commands waiting for it are answered
    // at once and long ones stop, so that stopping the console does not wait
    // for them.
    void close_console_commands()
    {
        director_shell_.close();
        kvshell::image_commands_release();
    }

private:
    static void pairing_disconnect_callback(void* context);
    // The codec server's install-started callback, once the server is built:
    // the monitor starts once the velka call that started the installation
    // has returned.
    void start_failure_monitor_asap();
    void start_failure_monitor();
    void pairing_disconnect_async();
    void choose_lens_calibration(const director::Config& config);
    void report_metadata(std::vector<unsigned char>& bytes);

    logging::Logger& logger_;
    // A codec that pairs and hangs up, or starts installations, as often as
    // it likes.
    evlog::LineLimiter pairing_disconnect_lines_{"Pairing disconnect detected"};
    evlog::LineLimiter failure_monitor_lines_{"Start checking for installation failure"};
    KorvaneDirectorLogger director_logger_;
    director::RealEventClock event_clock_;
    std::shared_ptr<director::EventClockScheduler> scheduler_;
    ScreenBufferOverlay overlay_;
    overlay::Layer& overlay_layer_;
    KorvaneOverlayControl overlay_control_;
    KorvaneDiagnostics diagnostics_;
    accelerometer::FilteredAccelerometer accelerometer_;
    DummyNameLabelPainter name_label_painter_;
    ConferenceControl::VoiceFollowMetaData metadata_stream_;
    KorvaneVideoControl video_control_;
    KorvaneDirectorStateObserver state_observer_;
    KorvaneFaceRecService face_rec_service_;
    std::unique_ptr<director::Director> director_;
    std::unique_ptr<NodNode> nod_node_;
    std::unique_ptr<velka::TcpServerTransport> codec_transport_;
    DiagnosticsFeed diagnostics_feed_;
    std::shared_ptr<KorvaneDetectorClient> detector_client_;
    RemoteInvoker invoker_;
    std::shared_ptr<KorvaneTrackerClient> tracker_client_;
    KorvaneHdmiObserver hdmi_observer_;
    std::shared_ptr<KorvaneControlPanel> control_panel_;
    std::unique_ptr<KorvaneVelkaServer> codec_server_;
    KorvaneDirectorShell director_shell_;
    std::shared_ptr<KorvanePlatformMetricsClient> metrics_client_;
    KorvaneCecControl cec_control_;
    InstallFailureMonitor install_failure_monitor_;
    KorvaneFramingDecisionLogger framing_decision_logger_;
};

constexpr unsigned short codec_port = 13496;
constexpr const char* codec_interface = "eth0";
// What a codec's discovery probe looks for to find a camera.
constexpr NodNode::NodDevType nod_device_type = 4;

// [::]:13496, scoped to the codec's interface.
netaddr::netaddr codec_address()
{
    netaddr::netaddr address(netaddr::as_any{}, AF_INET6, codec_port);
    address.scope_id(if_nametoindex(codec_interface));
    return address;
}

KorvaneApplication::KorvaneApplication(socklib::Listener& listener, const director::Config& config,
                                       SSL_CTX* tls_context)
    : logger_(logging::getLogger("KorvaneMain")), event_clock_(listener),
      scheduler_(std::make_shared<director::EventClockScheduler>(event_clock_)), overlay_layer_(overlay_.createLayer()),
      diagnostics_(overlay_layer_, *scheduler_, config), accelerometer_(scheduler_, logger_),
      name_label_painter_(director::NameLabelConfig(0.29f, 0.0155f, 0.042f, 0.041f, 0.01f, 0.005f)),
      metadata_stream_(
          director::Framing::fullOverview(config.getPrimaryCamera()),
          [this](std::vector<unsigned char>& bytes) { report_metadata(bytes); }, logger_, true),
      video_control_(config, diagnostics_, *scheduler_, accelerometer_, metadata_stream_),
      director_(director::DirectorFactory::createStatefulDirector(config, director_logger_, *scheduler_, video_control_,
                                                                  state_observer_, name_label_painter_,
                                                                  &face_rec_service_)),
      // The codec finds the camera on the link that it pairs over.
      nod_node_(std::make_unique<NodNode>(nod_device_type, NodNode::NOD_SERVER, listener, swinfo_get_version_text(),
                                          codec_interface, nullptr, ip4_addr_is_link_local, nullptr, ::sendto,
                                          ::recvfrom)),
      codec_transport_(
          std::make_unique<velka::TcpServerTransport>(listener, codec_address(), tls_context, codec_interface)),
      diagnostics_feed_(diagnostics_),
      detector_client_(
          connectedLater(new KorvaneDetectorClient(*scheduler_, *director_, diagnostics_feed_, config, listener,
                                                   kvpath::sysroot_path(KorvaneDetectorClient::PATH), exposeForFaces))),
      invoker_(listener),
      tracker_client_(connectedLater(new KorvaneTrackerClient(*scheduler_, *director_, diagnostics_feed_, listener,
                                                              kvpath::sysroot_path(KorvaneTrackerClient::PATH)))),
      hdmi_observer_(listener, logger_),
      control_panel_(std::make_shared<KorvaneControlPanel>(
          *scheduler_, *director_, *detector_client_, overlay_, overlay_control_, video_control_, face_rec_service_,
          *tracker_client_, diagnostics_, hdmi_observer_, metadata_stream_, config)),
      codec_server_(std::make_unique<KorvaneVelkaServer>(
          invoker_, *codec_transport_, control_panel_, logger_, [this] { start_failure_monitor_asap(); },
          overlay_control_, listener)),
      director_shell_(*control_panel_, invoker_),
      metrics_client_(std::make_shared<KorvanePlatformMetricsClient>(listener, *scheduler_, control_panel_)),
      cec_control_(listener, logger_), install_failure_monitor_(*scheduler_, logger_),
      framing_decision_logger_(*director_, *detector_client_)
{
    codec_server_->listen();
    metrics_client_->delayedConnect();
    face_rec_service_.setDetector(detector_client_.get());
    diagnostics_.setDirector(director_.get());
    director_->set_tilt_provider([this] { return accelerometer_.getCurrentTilt(); });
    // The director's state goes to the codec through the panel; the panel
    // also starts and stops the HDMI observer with each codec session.
    state_observer_.setReporter(
        [panel = control_panel_](Velka::DirectorState state) { panel->report_director_state(state); });
    peripheral_pairing_set_disconnect_func(pairing_disconnect_callback, this);
    choose_lens_calibration(config);
}

KorvaneApplication::~KorvaneApplication()
{
    // The pairing task must not reach an application that is going away.
    peripheral_pairing_set_disconnect_func(nullptr, nullptr);
    // Services built earlier outlive the ones they were pointed at.
    face_rec_service_.setDetector(nullptr);
    diagnostics_.setDirector(nullptr);
}

void KorvaneApplication::pairing_disconnect_callback(void* context)
{
    static_cast<KorvaneApplication*>(context)->pairing_disconnect_async();
}

void KorvaneApplication::start_failure_monitor_asap()
{
    scheduler_->schedule([this] { start_failure_monitor(); }, std::chrono::nanoseconds(0));
}

void KorvaneApplication::start_failure_monitor()
{
    if (failure_monitor_lines_.admit())
        logger_.info("{}", "Start checking for installation failure\n");
    install_failure_monitor_.startCheckForInstallationFailure();
}

void KorvaneApplication::pairing_disconnect_async()
{
    // Runs on the pairing task: the services are the reactor thread's.
    RemoteInvoker::enqueue([this] {
        if (pairing_disconnect_lines_.admit())
            logger_.info("{}", "Pairing disconnect detected");
        if (control_panel_)
            control_panel_->pairingDown();
    });
}

void KorvaneApplication::report_metadata(std::vector<unsigned char>& bytes)
{
    // The metadata stream is built before the panel and may report before
    // it exists.
    if (control_panel_)
        control_panel_->report_metadata(bytes);
}

void KorvaneApplication::choose_lens_calibration(const director::Config& config)
{
    // Only a regular file counts: opening a FIFO left there would hold the
    // start for ever.
    if (const int fd = kvpath_open_regular(director_calibration, 0); fd >= 0) {
        ::close(fd);
        if (config.calibratedFromFile()) {
            logger_.info("{}", "Using lens calibration from file\n");
            return;
        }
        // A file of nothing usable left the defaults in place; saying it is
        // in use would hide that, and a sound EEPROM calibration beats them.
        logger_.warning("{}", "Lens calibration file holds no usable value\n");
    }
    if (control_panel_->load_eeprom_lens_calibration())
        logger_.info("{}", "Loaded lens calibration from EEPROM\n");
    else
        logger_.info("{}", "Using default lens configuration\n");
}

} // namespace

namespace camcore {

HeartbeatMonitorImpl::HeartbeatMonitorImpl(socklib::Listener& listener, logging::Logger& logger,
                                           std::chrono::nanoseconds second)
    : ReactorHeartbeatMonitor(listener, second), logger_(logger)
{
}

HeartbeatMonitorImpl::~HeartbeatMonitorImpl()
{
    stop();
}

void HeartbeatMonitorImpl::heartbeat_missed(std::chrono::seconds age)
{
    if (age.count() < 11) {
        logger_.warning("Main event loop blocked more than {}", age - std::chrono::seconds(1));
        return;
    }
    logger_.error("{}", "Main event loop blocked more than 10 seconds. Aborting.");
    std::abort();
}

void run_event_loop(socklib::Listener& listener, const bool& running)
{
    try {
        while (running)
            listener.poll();
    } catch (const SoftwareInstallFailedException&) {
        // The update service has told the codec and logged why; the camera
        // shuts down in order.
    }
}

} // namespace camcore

void eventloop(int shutdown_fd, SSL_CTX* tls_context, const std::function<void()>& stop_console)
{
    director::mutableKorvaneConfig().loadFromFile();
    const director::Config& config = director::korvaneConfig();
    bool running = true;
    socklib::Listener listener(-1);
    ReactorTerminator terminator(listener, shutdown_fd, running);
    logging::Logger& logger = logging::getLogger("KorvaneMain");
    {
        auto application = std::make_unique<KorvaneApplication>(listener, config, tls_context);
        logger.info("{}", "Event loop starting");
        listener.enableEpollPRI();
        auto watchdog = std::make_unique<camcore::HeartbeatMonitorImpl>(listener, logger);
        camcore::run_event_loop(listener, running);
        logger.info("{}", "Event loop terminated\n");
        // Nothing polls the loop from here on: the watchdog would take the
        // teardown for a blocked loop and abort it.
        watchdog.reset();
        application->close_console_commands();
        if (stop_console)
            stop_console();
        application.reset();
    }
}
