// The codec server between a codec on an in-memory link and the control
// panel: what the status bar says follows the negotiation, the software
// update's hardware check and the end of each session; a codec that calls
// as fast as it can, or pairs and hangs up again and again, leaves a few
// lines of each kind in the log.
#include "camcore/KorvaneVelkaServer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "control_panel_fixture.h"
#include "ledcontrol/ledcontrol.h"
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
        build(onTheRealDirector());
        server = std::make_unique<KorvaneVelkaServer>(
            invoker, camera, panel, logging::getNullLogger(), [this] { ++installs; }, overlayControl, reactor);
        server->listen();
    }
    void TearDown() override
    {
        codecBus.reset();
        server.reset();
        // The update manager's HTTP thread is joined now, but what it posted
        // waits in the process's one invoker queue. Run it while the loggers
        // it writes to still exist, not in the next case.
        while (reactor.poll(0) > 0) {
        }
        ControlPanel::TearDown();
    }
    virtual bool onTheRealDirector() const { return false; }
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
    std::shared_ptr<Velka::KorvaneController> controller()
    {
        return std::dynamic_pointer_cast<Velka::KorvaneController>(
            codecBus->getSession()->getStub(velka::internal::typeIdKorvaneController(), 1,
                                            &velka::internal::VelkaTypeTraits<Velka::KorvaneController>::createStub));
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

// What a flood may leave in the log while it lasts: for each kind of line
// it causes, the first line of each 5-second window and the count of the
// ones held back. Before, every call wrote its lines.
size_t floodBound(size_t kinds, std::chrono::steady_clock::time_point start)
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return 2 * kinds * (1 + static_cast<size_t>(seconds / 5));
}

size_t longestLine(const std::vector<std::string>& lines)
{
    size_t longest = 0;
    for (const std::string& line : lines)
        longest = std::max(longest, line.size());
    return longest;
}

TEST_F(CodecServer, AFloodOfCodecCallsLeavesAFewLinesOfEachKind)
{
    const std::string huge(100000, 'n');
    const std::string longUrl = "http://127.0.0.1:1/" + std::string(10000, 'u');
    const std::vector<Velka::SoftwareInfo> offer{{"version", "9.0.0-" + huge}, {"targets", "board-z," + huge}};
    using Controller = Velka::KorvaneController;
    using Updater = Velka::SoftwareUpdater;
    const struct {
        const char* name;
        int calls;
        // Kinds of line the call writes.
        size_t kinds;
        // The flood's first line holds this.
        const char* first;
        std::function<void(Controller&, Updater&)> call;
    } cases[] = {
        {"set_local_mute", 2000, 1, "KorvaneControlPanel::set_local_mute true\n",
         [](Controller& c, Updater&) { c.set_local_mute(true); }},
        {"request_status", 2000, 2, "report framing: 0 ", [](Controller& c, Updater&) { c.request_status(); }},
        {"set_call_state", 2000, 1, "KorvaneControlPanel::set_call_state 2\n",
         [](Controller& c, Updater&) { c.set_call_state(Velka::CallState::connected); }},
        {"unknown call state", 2000, 2, "Unknown velka CallState received, 7\n",
         [](Controller& c, Updater&) { c.set_call_state(static_cast<Velka::CallState>(7)); }},
        {"out-of-range enum", 2000, 1, "velka: Dropped call ",
         [](Controller& c, Updater&) { c.set_framing(static_cast<Velka::CameraPipeline>(5), framing('W', 0, 0, 60)); }},
        {"stop_tracking while not tracking", 2000, 1, "KorvaneControlPanel::stop_tracking, (selfview is Off)\n",
         [](Controller& c, Updater&) { c.stop_tracking(); }},
        {"set_framing", 2000, 2, "set_framing: pipeline: 0 lens: W, p:0.000 t:0.000 hfov:60.000 roll:0.000\n",
         [](Controller& c, Updater&) { c.set_framing(Velka::CameraPipeline::main, framing('W', 0, 0, 60)); }},
        {"refused framing", 2000, 1, "KorvaneControlPanel::set_framing: refused framing p:nan",
         [](Controller& c, Updater&) {
             c.set_framing(Velka::CameraPipeline::main, framing('W', camcoretest::nan, 0, 60));
         }},
        {"other setters", 2000, 6, "KorvaneControlPanel::set_closeup_enabled true\n",
         [](Controller& c, Updater&) {
             c.set_closeup_enabled(true);
             c.selfview_on();
             c.selfview_off();
             c.set_camera_config(Velka::CameraConfig{});
             c.set_whiteboard_preset(framing('W', 0, 0, 60), 3.0f);
             c.set_face_label(1, "someone", "id");
         }},
        {"set_config_parameter with a long name", 50, 1, "KorvaneControlPanel::set_config_parameter - nnnn",
         [&](Controller& c, Updater&) { c.set_config_parameter(huge, 1.0f); }},
        {"check_upgrade", 200, 6, "Received offer to upgrade SW from: '",
         [&](Controller&, Updater& u) { u.check_upgrade(offer); }},
        {"start_download", 200, 1, "Starting download of SW image from 'http://127.0.0.1:1/uuuu",
         [&](Controller&, Updater& u) { u.start_download(longUrl, "", "", "", ""); }},
    };
    connect(true, true);
    auto control = controller();
    auto update = updater();
    ASSERT_TRUE(control && update);
    auto observer = std::make_shared<NiceMock<MockObserver>>();
    control->subscribe(observer);
    link.pump();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        evlog::Capture log;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < c.calls; ++i)
            c.call(*control, *update);
        link.pump();
        const std::vector<std::string> lines = log.lines();
        printf("%s, %d calls: %zu lines, the longest %zu bytes\n", c.name, c.calls, lines.size(), longestLine(lines));
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.front().find(c.first), std::string::npos) << lines.front();
        EXPECT_LE(lines.size(), floodBound(c.kinds, start)) << log.text().substr(0, 2000);
        // The codec's own text is cut well below the log's own limit.
        EXPECT_LE(longestLine(lines), 400u);
    }
    // The codec is still served.
    EXPECT_TRUE(overlayControl.is_pairing_up());
}

// The codec's calls reach the director, the crop limits, the preset holder,
// the LED control and the sensors' power, each of which writes lines of its
// own: those are limited as the server's are.
class CodecServerOnTheRealDirector : public CodecServer {
protected:
    bool onTheRealDirector() const override { return true; }
    void SetUp() override
    {
        CodecServer::SetUp();
        ASSERT_EQ(ledInit(), 1);
    }
    void TearDown() override
    {
        ledExit();
        CodecServer::TearDown();
    }
};

TEST_F(CodecServerOnTheRealDirector, AFloodOfCallsLeavesAFewLinesOfEachKindInEveryLayerTheyReach)
{
    using Controller = Velka::KorvaneController;
    const struct {
        const char* name;
        int calls;
        // Kinds of line the call writes, in every layer.
        size_t kinds;
        std::function<void(Controller&, int)> call;
    } cases[] = {
        {"start and stop tracking", 500, 12,
         [](Controller& c, int) {
             c.start_tracking();
             c.stop_tracking();
         }},
        {"set_framing across the pans", 2000, 6,
         [](Controller& c, int i) {
             c.set_framing(Velka::CameraPipeline::main, framing('W', static_cast<float>(i % 20), 0, 60));
         }},
        {"every setter", 300, 30,
         [](Controller& c, int i) {
             c.set_closeup_enabled(i % 2 == 0);
             c.selfview_on();
             c.selfview_off();
             c.set_call_state(static_cast<Velka::CallState>(i % 3));
             c.set_system_led(i % 6);
             c.set_call_led(static_cast<Velka::CameraCallLedState>(i % 4));
             c.set_local_mute(i % 2 == 0);
             c.set_far_end_vad(i % 2 == 0);
             c.set_main_source_status(static_cast<Velka::MainSourceStatus>(i % 2));
             c.set_whiteboard_preset(framing('W', static_cast<float>(i % 10), 0, 60), 3.0f);
             c.set_camera_config(Velka::CameraConfig{});
             c.set_face_label(i, "someone", "id");
             c.panorama_on();
             c.panorama_off();
             c.estimate_panorama(3.0f);
             c.activate_panorama_framings();
             c.clear_view_limits();
             c.request_status();
         }},
        {"standby on and off", 20, 14,
         [](Controller& c, int) {
             c.standby_on();
             c.standby_off();
         }},
    };
    connect(true, true);
    auto control = controller();
    ASSERT_TRUE(control);
    auto observer = std::make_shared<NiceMock<MockObserver>>();
    control->subscribe(observer);
    link.pump();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        evlog::Capture log;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < c.calls; ++i)
            c.call(*control, i);
        link.pump();
        const std::vector<std::string> lines = log.lines();
        printf("%s, %d calls: %zu lines\n", c.name, c.calls, lines.size());
        EXPECT_LE(lines.size(), floodBound(c.kinds, start)) << log.text().substr(0, 4000);
    }
    EXPECT_TRUE(overlayControl.is_pairing_up());
}

TEST_F(CodecServer, ACodecThatPairsAndHangsUpAgainAndAgainLeavesAFewLinesOfEachKind)
{
    // One codec bus throughout, whose own lines are limited as the camera's.
    codecBus = std::make_unique<velka::Bus>(codec);
    codecBus->addTransmitType(velka::internal::typeIdKorvaneController());
    codecBus->addReceiveType(velka::internal::typeIdKorvaneObserver());
    codecBus->addTransmitType(velka::internal::typeIdSoftwareUpdater());
    codecBus->addReceiveType(velka::internal::typeIdSoftwareUpdateObserver());
    evlog::Capture log;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 300; ++i) {
        codecBus->connect(nullptr, nullptr, nullptr);
        link.start();
        link.pump();
        ASSERT_TRUE(overlayControl.is_pairing_up());
        codecBus->disconnect();
        link.pump();
        ASSERT_FALSE(overlayControl.is_pairing_up());
    }
    const std::vector<std::string> lines = log.lines();
    printf("300 sessions: %zu lines\n", lines.size());
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(log.contains("KorvaneControlPanel::pairingUp\n"));
    EXPECT_TRUE(log.contains("KorvaneControlPanel::pairingDown\n"));
    // Greeting, negotiation and close of the camera's bus and the codec's;
    // pairing up, the end of the session and pairing down of the panel.
    EXPECT_LE(lines.size(), floodBound(10, start)) << log.text().substr(0, 2000);
}

} // namespace
