// The codec server between a codec on an in-memory link and the control
// panel: what the status bar says follows the negotiation, the software
// update's hardware check and the end of each session.
#include "camcore/KorvaneVelkaServer.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "control_panel_fixture.h"
#include "reactor/RemoteInvoker.h"
#include "velka/bus.h"
#include "velka/memory_transport.h"
#include "velka_interfaces/korvane_controller.h"
#include "velka_interfaces/korvane_observer.h"
#include "velka_interfaces/software_update_observer.h"
#include "velka_interfaces/software_updater.h"

namespace {

using namespace camcoretest;

class CodecServer : public ControlPanel {
protected:
    void SetUp() override
    {
        ControlPanel::SetUp();
        boardtest::shared_sysroot().mkdir("/run/hwconfig");
        boardtest::shared_sysroot().write("/run/hwconfig/target", "board-a\n");
        build();
        server = std::make_unique<KorvaneVelkaServer>(
            invoker, camera, panel, logging::getNullLogger(), [this] { ++installs; }, overlayControl, reactor);
        server->listen();
    }
    void TearDown() override
    {
        codecBus.reset();
        server.reset();
        ControlPanel::TearDown();
    }
    // A codec that offers the control pair, the update pair, or both.
    void connect(bool control, bool update) { connect(control, control, update); }
    // A codec that offers each half of the control pair on its own.
    void connect(bool controller, bool observer, bool update)
    {
        codecBus = std::make_unique<velka::Bus>(codec);
        if (controller)
            codecBus->addTransmitType(velka::internal::typeIdKorvaneController());
        if (observer)
            codecBus->addReceiveType(velka::internal::typeIdKorvaneObserver());
        if (update) {
            codecBus->addTransmitType(velka::internal::typeIdSoftwareUpdater());
            codecBus->addReceiveType(velka::internal::typeIdSoftwareUpdateObserver());
        }
        codecBus->connect(nullptr, nullptr, nullptr);
        link.start();
        link.pump();
    }
    void hangUp()
    {
        codecBus->disconnect();
        link.pump();
        codecBus.reset();
    }
    std::shared_ptr<Velka::SoftwareUpdater> updater()
    {
        return std::dynamic_pointer_cast<Velka::SoftwareUpdater>(
            codecBus->getSession()->getStub(velka::internal::typeIdSoftwareUpdater(), 1,
                                            &velka::internal::VelkaTypeTraits<Velka::SoftwareUpdater>::createStub));
    }
    // The status bar's message, 0 when the bar is hidden.
    unsigned statusBar() const
    {
        return overlayControl.should_show_status_bar() ? overlayControl.current_message() : 0u;
    }

    RemoteInvoker invoker{reactor};
    velka::MemoryTransport camera, codec;
    velka::MemoryLink link{codec, camera};
    int installs = 0;
    std::unique_ptr<KorvaneVelkaServer> server;
    std::unique_ptr<velka::Bus> codecBus;
};

TEST_F(CodecServer, TheStatusBarFollowsWhatEachCodecOffers)
{
    const struct {
        const char* name;
        bool controller, observer, update;
        unsigned message; // once negotiated
        bool refused;     // the camera ends the session itself
    } cases[] = {
        {"both pairs", true, true, true, 0, false},
        {"only software update", false, false, true, 2, false},
        {"both pairs again", true, true, true, 0, false},
        // Half the control pair is no control: the codec could command
        // without hearing back, or listen to a camera it cannot steer.
        {"controller without observer", true, false, true, 2, false},
        {"observer without controller", false, true, true, 2, false},
        {"no software update", true, true, false, 1, true},
        // A refused peer must not lock the next codec out.
        {"both pairs after a refused peer", true, true, true, 0, false},
    };
    EXPECT_EQ(statusBar(), 1u); // not connected
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(camera.listening());
        connect(c.controller, c.observer, c.update);
        EXPECT_EQ(statusBar(), c.message);
        EXPECT_EQ(overlayControl.is_pairing_up(), c.message == 0);
        if (c.refused) {
            link.pump();
            codecBus.reset();
        } else {
            hangUp();
        }
        EXPECT_EQ(statusBar(), 1u);
        EXPECT_FALSE(overlayControl.is_pairing_up());
    }
    EXPECT_TRUE(camera.listening());
}

// The update's hardware check raises its flag on the status bar through the
// server; the flag goes with a passing check or with the session.
TEST_F(CodecServer, TheHardwareFlagOfSoftwareUpdateShowsAndGoesWithItsSession)
{
    for (bool control : {true, false}) {
        SCOPED_TRACE(control ? "paired" : "software incompatible");
        const unsigned negotiated = control ? 0u : 2u;
        connect(control, true);
        ASSERT_EQ(statusBar(), negotiated);
        auto update = updater();
        ASSERT_TRUE(update);
        update->check_upgrade({{"version", "9.0.0"}, {"targets", "board-z"}});
        link.pump();
        EXPECT_EQ(statusBar(), 3u);
        update->check_upgrade({{"version", "9.0.0"}, {"targets", "board-a"}});
        link.pump();
        EXPECT_EQ(statusBar(), negotiated);
        update->check_upgrade({{"version", "9.0.0"}, {"targets", "board-z"}});
        link.pump();
        EXPECT_EQ(statusBar(), 3u);
        update.reset();
        hangUp();
        EXPECT_EQ(statusBar(), 1u);
        EXPECT_TRUE(overlayControl.should_enable_overlay());
    }
    EXPECT_EQ(installs, 0);
}

} // namespace
