#include "camcore/KorvaneVelkaServer.h"

#include <utility>

#include "camcore/KorvaneControlPanel.h"
#include "camcore/KorvaneOverlayControl.h"
#include "software-version/swinfo.h"
#include "velka_interfaces/korvane_controller.h"
#include "velka_interfaces/korvane_observer.h"
#include "velka_interfaces/software_update_observer.h"
#include "velka_interfaces/software_updater.h"

namespace {

constexpr const char* product_name = "Korvane";

std::function<void()> sw_install_started(std::function<void()> install_started, KorvaneOverlayControl& overlay_control)
{
    // Without a callback of the application's the update service's own
    // refusal applies.
    if (!install_started)
        return {};
    return [install_started = std::move(install_started), &overlay_control] {
        overlay_control.software_install_started();
        install_started();
    };
}

const char* full_version()
{
    const char* version = swinfo_get_full_version();
    return version != nullptr ? version : "";
}

} // namespace

KorvaneVelkaServer::KorvaneVelkaServer(RemoteInvoker& invoker, velka::Transport& transport,
                                       std::shared_ptr<KorvaneControlPanel> control_panel, logging::Logger& logger,
                                       std::function<void()> install_started, KorvaneOverlayControl& overlay_control,
                                       socklib::Listener& listener)
    : bus_(transport), logger_(logger), flag_factory_([&overlay_control] { overlay_control.hardware_incompatible(); },
                                                      [&overlay_control] { overlay_control.hardware_compatible(); }),
      update_manager_(product_name, invoker, listener, full_version(), flag_factory_,
                      sw_install_started(std::move(install_started), overlay_control)),
      control_panel_(std::move(control_panel)), overlay_control_(overlay_control)
{
    bus_.addReceiveType(velka::internal::typeIdKorvaneController());
    bus_.addTransmitType(velka::internal::typeIdKorvaneObserver());
    add_controller();
    bus_.addReceiveType(velka::internal::typeIdSoftwareUpdater());
    bus_.addTransmitType(velka::internal::typeIdSoftwareUpdateObserver());
    add_software_updater();
}

KorvaneVelkaServer::~KorvaneVelkaServer()
{
    // The session's emitter still needs the update manager and the flag
    // factory while it goes: it cancels its download and lowers its flag.
    bus_.disconnect();
    bus_.removeLocalServices();
}

void KorvaneVelkaServer::add_controller()
{
    bus_.addLocalService(velka::internal::typeIdKorvaneController(),
                         new velka::internal::KorvaneControllerSkeleton(control_panel_));
}

void KorvaneVelkaServer::add_software_updater()
{
    bus_.addLocalService(velka::internal::typeIdSoftwareUpdater(),
                         new velka::internal::SoftwareUpdaterSkeleton(update_manager_.make_software_updater_impl()));
}

void KorvaneVelkaServer::listen()
{
    overlay_control_.pairing_down();
    bus_.connect([this] { on_bus_ready(); }, [this] { on_bus_error(); }, [this] { on_bus_disconnect(); });
}

void KorvaneVelkaServer::on_bus_ready()
{
    if (!bus_.canReceive(velka::internal::typeIdSoftwareUpdater()) ||
        !bus_.canTransmit(velka::internal::typeIdSoftwareUpdateObserver())) {
        if (refused_lines_.admit())
            logger_.error("{}", "CRITICAL: Unable to negotiate software upgrade interface\n");
        // Only this session is refused. Any peer that completes the
        // handshake gets here, as no client certificate is asked for; were
        // the camera to stop listening, such a peer would lock every codec
        // out until the next start.
        bus_.disconnect();
        on_bus_disconnect();
        return;
    }
    if (bus_.canReceive(velka::internal::typeIdKorvaneController()) &&
        bus_.canTransmit(velka::internal::typeIdKorvaneObserver())) {
        control_panel_->pairingUp();
        return;
    }
    // The session stays, so that this codec can still bring the camera's
    // software up to date.
    if (incompatible_lines_.admit())
        logger_.error("{}: Unable to negotiate Velka::KorvaneController interface. Software upgrade needed.",
                      "on_bus_ready");
    overlay_control_.software_incompatible();
}

void KorvaneVelkaServer::on_bus_error()
{
    on_bus_disconnect();
}

void KorvaneVelkaServer::on_bus_disconnect()
{
    control_panel_->onDisconnect();
    // The old session's emitter goes with its skeleton, which ends a
    // transfer in progress and removes the partial package.
    bus_.removeLocalServices();
    add_software_updater();
    add_controller();
    control_panel_->pairingDown();
    overlay_control_.pairing_down();
    listen();
}
