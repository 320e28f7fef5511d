#include "camcore/eventloop.h"

#include <net/if.h>
#include <netinet/in.h>

#include <cstdlib>
#include <fstream>
#include <memory>

#include <fmt/chrono.h>

#include "camcore/InstallFailureMonitor.h"
#include "camcore/KorvaneCecControl.h"
#include "camcore/KorvaneDiagnostics.h"
#include "camcore/KorvaneDirectorLogger.h"
#include "camcore/KorvaneDirectorStateObserver.h"
#include "camcore/KorvaneFaceRecService.h"
#include "camcore/KorvaneHdmiObserver.h"
#include "camcore/KorvaneOverlayControl.h"
#include "camcore/KorvanePlatformMetricsClient.h"
#include "camcore/KorvaneVelkaServer.h"
#include "camcore/ScreenBufferOverlay.h"
#include "camcore/SoftwareUpdateManager.h"
#include "camcore/VoiceFollowMetaData.h"
#include "director/EventClockScheduler.h"
#include "director/ProductProfiles.h"
#include "director/RealEventClock.h"
#include "kvpath/sysroot.h"
#include "logging/logger.h"
#include "netaddr/netaddr.h"
#include "peripheral_pairing/peripheral_pairing.h"
#include "reactor/Listener.h"
#include "reactor/ReactorHeartbeatMonitor.h"
#include "reactor/ReactorTerminator.h"
#include "reactor/RemoteInvoker.h"
#include "velka/tcp_server_transport.h"

namespace {

constexpr const char* director_calibration = "/config/sysconfig/director";

class HeartbeatMonitorImpl : public ReactorHeartbeatMonitor {
public:
    HeartbeatMonitorImpl(socklib::Listener& listener, logging::Logger& logger)
        : ReactorHeartbeatMonitor(listener), logger_(logger)
    {
    }
    ~HeartbeatMonitorImpl() override { stop(); }

    void heartbeat_missed(std::chrono::seconds age) override
    {
        if (age.count() < 11) {
            logger_.warning("Main event loop blocked more than {}", age - std::chrono::seconds(1));
            return;
        }
        logger_.error("{}", "Main event loop blocked more than 10 seconds. Aborting.");
        std::abort();
    }

private:
    logging::Logger& logger_;
};

// Owns every service of the application. Members are built in declaration
// order and destroyed in reverse, so that each service still finds the ones
// it was given while it goes away. The places of the services that are not
// part of this build yet are marked where they belong.
class KorvaneApplication {
public:
    KorvaneApplication(socklib::Listener& listener, const director::Config& config, SSL_CTX* tls_context);
    ~KorvaneApplication();
    KorvaneApplication(const KorvaneApplication&) = delete;
    KorvaneApplication& operator=(const KorvaneApplication&) = delete;

private:
    static void pairing_disconnect_callback(void* context);
    // The codec server's install-started callback, once the server is built:
    // the monitor starts once the velka call that started the installation
    // has returned.
    void start_failure_monitor_asap();
    void start_failure_monitor();
    void pairing_disconnect_async();
    void choose_lens_calibration();
    void report_metadata(std::vector<unsigned char>& bytes);

    logging::Logger& logger_;
    KorvaneDirectorLogger director_logger_;
    director::RealEventClock event_clock_;
    std::shared_ptr<director::EventClockScheduler> scheduler_;
    ScreenBufferOverlay overlay_;
    overlay::Layer& overlay_layer_;
    KorvaneOverlayControl overlay_control_;
    KorvaneDiagnostics diagnostics_;
    // accelerometer, name-label painter
    ConferenceControl::VoiceFollowMetaData metadata_stream_;
    // video control
    KorvaneDirectorStateObserver state_observer_;
    KorvaneFaceRecService face_rec_service_;
    // director, NOD node, codec transport, detector client
    std::unique_ptr<velka::TcpServerTransport> codec_transport_;
    RemoteInvoker invoker_;
    // tracker client
    KorvaneHdmiObserver hdmi_observer_;
    // control panel, codec server, director console command
    std::shared_ptr<KorvaneControlPanel> control_panel_;
    std::unique_ptr<KorvaneVelkaServer> codec_server_;
    std::shared_ptr<KorvanePlatformMetricsClient> metrics_client_;
    KorvaneCecControl cec_control_;
    InstallFailureMonitor install_failure_monitor_;
    // framing-decision logger
};

constexpr unsigned short codec_port = 13496;
constexpr const char* codec_interface = "eth0";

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
      diagnostics_(overlay_layer_, *scheduler_, config),
      metadata_stream_(
          director::Framing::fullOverview(config.getPrimaryCamera()),
          [this](std::vector<unsigned char>& bytes) { report_metadata(bytes); }, logger_, true),
      codec_transport_(
          std::make_unique<velka::TcpServerTransport>(listener, codec_address(), tls_context, codec_interface)),
      invoker_(listener), hdmi_observer_(listener, logger_),
      codec_server_(std::make_unique<KorvaneVelkaServer>(
          invoker_, *codec_transport_, control_panel_, logger_, [this] { start_failure_monitor_asap(); },
          overlay_control_, listener)),
      metrics_client_(std::make_shared<KorvanePlatformMetricsClient>(listener, *scheduler_, nullptr)),
      cec_control_(listener, logger_), install_failure_monitor_(*scheduler_, logger_)
{
    codec_server_->listen();
    metrics_client_->delayedConnect();
    // The face-recognition service meets the detector client, the director
    // its tilt source and the state observer the control panel's reporter
    // here, once they exist. The control panel will also start and stop the
    // HDMI observer with each codec session and take the metrics client's
    // records.
    peripheral_pairing_set_disconnect_func(pairing_disconnect_callback, this);
    choose_lens_calibration();
}

KorvaneApplication::~KorvaneApplication()
{
    // The pairing task must not reach an application that is going away.
    peripheral_pairing_set_disconnect_func(nullptr, nullptr);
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
    logger_.info("{}", "Start checking for installation failure\n");
    install_failure_monitor_.startCheckForInstallationFailure();
}

void KorvaneApplication::pairing_disconnect_async()
{
    // Runs on the pairing task: the services are the reactor thread's.
    RemoteInvoker::enqueue([this] { logger_.info("{}", "Pairing disconnect detected"); });
}

void KorvaneApplication::report_metadata(std::vector<unsigned char>& bytes)
{
    // The control panel sends the bytes to the codec once it exists.
    (void)bytes;
}

void KorvaneApplication::choose_lens_calibration()
{
    if (std::ifstream(kvpath::sysroot_path(director_calibration))) {
        logger_.info("{}", "Using lens calibration from file\n");
        return;
    }
    // The EEPROM's lens calibration is the control panel's to load.
    logger_.info("{}", "Using default lens configuration\n");
}

} // namespace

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
        auto watchdog = std::make_unique<HeartbeatMonitorImpl>(listener, logger);
        try {
            while (running)
                listener.poll();
        } catch (const SoftwareInstallFailedException&) {
            // The update service has told the codec and logged why; the
            // camera shuts down in order.
        }
        logger.info("{}", "Event loop terminated\n");
        if (stop_console)
            stop_console();
        watchdog.reset();
        application.reset();
    }
}
