// The camera's end of the codec link: one velka bus over the TLS server
// transport, serving the control surface and software update to one codec at
// a time. It tells the control panel and the status bar whether a codec is
// paired and compatible, and after every session it rebuilds its services
// and listens again.
#pragma once

#include <functional>
#include <memory>

#include "camcore/SoftwareUpdateFlag.h"
#include "camcore/SoftwareUpdateManager.h"
#include "eventlog/line_limiter.h"
#include "logging/logger.h"
#include "reactor/Listener.h"
#include "reactor/RemoteInvoker.h"
#include "velka/bus.h"
#include "velka/transport.h"

class KorvaneControlPanel;
class KorvaneOverlayControl;

class KorvaneVelkaServer {
public:
    // `install_started` runs once a package has been handed to the installer,
    // after the status bar has been told. The listener runs the package
    // checks of software update. Listening starts with listen().
    KorvaneVelkaServer(RemoteInvoker& invoker, velka::Transport& transport,
                       std::shared_ptr<KorvaneControlPanel> control_panel, logging::Logger& logger,
                       std::function<void()> install_started, KorvaneOverlayControl& overlay_control,
                       socklib::Listener& listener);
    ~KorvaneVelkaServer();
    KorvaneVelkaServer(const KorvaneVelkaServer&) = delete;
    KorvaneVelkaServer& operator=(const KorvaneVelkaServer&) = delete;

    void listen();

private:
    void on_bus_ready();
    void on_bus_error();
    void on_bus_disconnect();
    void add_software_updater();
    void add_controller();

    velka::Bus bus_;
    logging::Logger& logger_;
    KorvaneSoftwareUpdateFlagFactory flag_factory_;
    SoftwareUpdateManager update_manager_;
    std::shared_ptr<KorvaneControlPanel> control_panel_;
    KorvaneOverlayControl& overlay_control_;
    // Any peer that completes the handshake is negotiated with.
    evlog::LineLimiter refused_lines_{"CRITICAL: Unable to negotiate software upgrade interface"};
    evlog::LineLimiter incompatible_lines_{"on_bus_ready: Unable to negotiate Velka::KorvaneController interface"};
};
