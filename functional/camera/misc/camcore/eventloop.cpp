#include "camcore/eventloop.h"

#include <cstdlib>
#include <fstream>
#include <memory>

#include <fmt/chrono.h>

#include "camcore/KorvaneDiagnostics.h"
#include "camcore/KorvaneDirectorLogger.h"
#include "camcore/KorvaneDirectorStateObserver.h"
#include "camcore/KorvaneFaceRecService.h"
#include "camcore/KorvaneOverlayControl.h"
#include "camcore/ScreenBufferOverlay.h"
#include "director/EventClockScheduler.h"
#include "director/ProductProfiles.h"
#include "director/RealEventClock.h"
#include "kvpath/sysroot.h"
#include "logging/logger.h"
#include "peripheral_pairing/peripheral_pairing.h"
#include "reactor/Listener.h"
#include "reactor/ReactorHeartbeatMonitor.h"
#include "reactor/ReactorTerminator.h"
#include "reactor/RemoteInvoker.h"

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
    KorvaneApplication(socklib::Listener& listener, const director::Config& config);
    ~KorvaneApplication();
    KorvaneApplication(const KorvaneApplication&) = delete;
    KorvaneApplication& operator=(const KorvaneApplication&) = delete;

private:
    static void pairing_disconnect_callback(void* context);
    void pairing_disconnect_async();
    void choose_lens_calibration();

    logging::Logger& logger_;
    KorvaneDirectorLogger director_logger_;
    director::RealEventClock event_clock_;
    std::shared_ptr<director::EventClockScheduler> scheduler_;
    ScreenBufferOverlay overlay_;
    overlay::Layer& overlay_layer_;
    KorvaneOverlayControl overlay_control_;
    KorvaneDiagnostics diagnostics_;
    // accelerometer, name-label painter, metadata stream, video control
    KorvaneDirectorStateObserver state_observer_;
    KorvaneFaceRecService face_rec_service_;
    // director, NOD node, codec transport, detector client
    RemoteInvoker invoker_;
    // tracker client, HDMI observer, control panel, codec server, director
    // console command, metrics client, CEC control, install-failure monitor,
    // framing-decision logger
};

KorvaneApplication::KorvaneApplication(socklib::Listener& listener, const director::Config& config)
    : logger_(logging::getLogger("KorvaneMain")), event_clock_(listener),
      scheduler_(std::make_shared<director::EventClockScheduler>(event_clock_)), overlay_layer_(overlay_.createLayer()),
      diagnostics_(overlay_layer_, *scheduler_, config), invoker_(listener)
{
    // The face-recognition service meets the detector client, the director
    // its tilt source and the state observer the control panel's reporter
    // here, once they exist.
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

void KorvaneApplication::pairing_disconnect_async()
{
    // Runs on the pairing task: the services are the reactor thread's.
    RemoteInvoker::enqueue([this] { logger_.info("{}", "Pairing disconnect detected"); });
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
    (void)tls_context; // the codec transport's, once it is built
    director::mutableKorvaneConfig().loadFromFile();
    const director::Config& config = director::korvaneConfig();
    bool running = true;
    socklib::Listener listener(-1);
    ReactorTerminator terminator(listener, shutdown_fd, running);
    logging::Logger& logger = logging::getLogger("KorvaneMain");
    {
        auto application = std::make_unique<KorvaneApplication>(listener, config);
        logger.info("{}", "Event loop starting");
        listener.enableEpollPRI();
        auto watchdog = std::make_unique<HeartbeatMonitorImpl>(listener, logger);
        while (running)
            listener.poll();
        logger.info("{}", "Event loop terminated\n");
        if (stop_console)
            stop_console();
        watchdog.reset();
        application.reset();
    }
}
