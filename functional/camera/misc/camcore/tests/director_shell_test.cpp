// The "director" console command of a console session, through the console's
// forwarding functions, onto this test's thread as the reactor thread, acting
// on a control panel with its real services on the simulated board.
#include "camcore/KorvaneDirectorShell.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "aaa_board.h"
#include "camcore/KorvaneControlPanel.h"
#include "camcore/KorvaneDetectorClient.h"
#include "camcore/KorvaneDiagnostics.h"
#include "camcore/KorvaneFaceRecService.h"
#include "camcore/KorvaneHdmiObserver.h"
#include "camcore/KorvaneOverlayControl.h"
#include "camcore/KorvaneTrackerClient.h"
#include "camcore/KorvaneVideoControl.h"
#include "camcore/ScreenBufferOverlay.h"
#include "camcore/VoiceFollowMetaData.h"
#include "client_fixture.h"
#include "comcore/com.h"
#include "director/NullDirector.h"
#include "director/ProductProfiles.h"
#include "eventlog/capture.h"
#include "eventlog/peer_lines.h"
#include "kvshell/comtarget.h"
#include "logging/logger.h"
#include "reactor/Listener.h"
#include "reactor/RemoteInvoker.h"
#include "testsupport/line_kind.h"
#include "testsupport/poll_until.h"

namespace {

using namespace std::chrono_literals;

struct FixedTilt : accelerometer::TiltSource {
    float getCurrentTilt() const override { return 0.0f; }
};

int capture(console_output* channel, const char* format, va_list args)
{
    char buf[2048];
    const int n = vsnprintf(buf, sizeof buf, format, args);
    reinterpret_cast<std::string*>(channel->context)
        ->append(buf, n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof buf - 1));
    return n;
}

int capture_write(console_output* channel, const char* data, unsigned length)
{
    reinterpret_cast<std::string*>(channel->context)->append(data, length);
    return static_cast<int>(length);
}

class DirectorShell : public camcoretest::AaaBoardTest {
protected:
    void SetUp() override
    {
        AaaBoardTest::SetUp();
        boardtest::shared_sysroot().mkdir("/run");
        static const bool console_ready = com_init() == 1;
        ASSERT_TRUE(console_ready);
        layer = &screen.createLayer();
        diagnostics = std::make_unique<KorvaneDiagnostics>(*layer, scheduler, config());
        metadata = std::make_unique<ConferenceControl::VoiceFollowMetaData>(
            director::Framing::fullOverview(config().getPrimaryCamera()), [](std::vector<unsigned char>&) {},
            logging::getNullLogger(), true);
        video = std::make_unique<KorvaneVideoControl>(config(), *diagnostics, scheduler, tilt, *metadata);
        detector = std::make_unique<KorvaneDetectorClient>(
            scheduler, director, feed, config(), reactor, boardtest::shared_sysroot().path(KorvaneDetectorClient::PATH),
            [](face_data const*, int) {});
        tracker = std::make_unique<KorvaneTrackerClient>(scheduler, director, feed, reactor,
                                                         boardtest::shared_sysroot().path(KorvaneTrackerClient::PATH));
        hdmi = std::make_unique<KorvaneHdmiObserver>(reactor, logging::getNullLogger());
        panel = std::make_shared<KorvaneControlPanel>(scheduler, director, *detector, screen, overlayControl, *video,
                                                      faceRec, *tracker, *diagnostics, *hdmi, *metadata, config());
        shell = std::make_unique<KorvaneDirectorShell>(*panel, invoker);

        console_output co{capture, nullptr, capture_write, reinterpret_cast<uintptr_t>(&text), 0};
        com_open_args args{};
        args.co = &co;
        args.async_co = &co;
        session = com_open(&args);
        ASSERT_NE(session, nullptr);
        const command_def director_command{com_director_command, nullptr, com_director_complete, session, 0};
        com_registerCommand(session, "director", &director_command, COM_USER_COMMAND);
    }
    void TearDown() override
    {
        com_close(session);
        shell.reset();
        panel.reset();
        hdmi.reset();
        tracker.reset();
        detector.reset();
        video.reset();
        metadata.reset();
        diagnostics.reset();
        director::mutableKorvaneConfig().reset();
        AaaBoardTest::TearDown();
    }

    // One command line on a console task while this thread serves the
    // reactor; what the session wrote.
    std::string run(const std::string& line)
    {
        text.clear();
        auto done = std::async(std::launch::async, [&] { com_interpretCommand(session, line.c_str()); });
        EXPECT_TRUE(testsupport::pollUntil(reactor, [&] { return done.wait_for(0s) == std::future_status::ready; }));
        done.get();
        return text;
    }
    // The lines run in turn, `times` runs in all, from a console task: each
    // inside a call of the console's peer, as the console server opens one
    // around each command, while this thread serves the reactor.
    void flood(const std::vector<std::string>& lines, int times)
    {
        evlog::PeerLines console;
        auto done = std::async(std::launch::async, [&] {
            for (int i = 0; i < times; ++i) {
                evlog::PeerCall call(console);
                text.clear();
                com_interpretCommand(session, lines[static_cast<size_t>(i) % lines.size()].c_str());
            }
        });
        // Each run is a turn of the reactor at least.
        EXPECT_TRUE(testsupport::pollUntil(
            reactor, [&] { return done.wait_for(0s) == std::future_status::ready; }, 20 * times));
        done.get();
    }
    std::vector<std::string> complete(const char* line, int start, int end)
    {
        std::vector<std::string> names;
        char** found = com_complete(session, line, start, end);
        for (char** p = found; p && *p; ++p) {
            names.emplace_back(*p);
            free(*p);
        }
        free(found);
        return names;
    }
    static director::Config const& config() { return director::korvaneConfig(); }

    socklib::Listener reactor{-1};
    RemoteInvoker invoker{reactor};
    FixedTilt tilt;
    ScreenBufferOverlay screen;
    overlay::Layer* layer = nullptr;
    KorvaneOverlayControl overlayControl;
    KorvaneFaceRecService faceRec;
    camcoretest::RecordingOverlay feed;
    director::detail::NullDirector director;
    std::unique_ptr<KorvaneDiagnostics> diagnostics;
    std::unique_ptr<ConferenceControl::VoiceFollowMetaData> metadata;
    std::unique_ptr<KorvaneVideoControl> video;
    std::unique_ptr<KorvaneDetectorClient> detector;
    std::unique_ptr<KorvaneTrackerClient> tracker;
    std::unique_ptr<KorvaneHdmiObserver> hdmi;
    std::shared_ptr<KorvaneControlPanel> panel;
    std::unique_ptr<KorvaneDirectorShell> shell;
    std::string text;
    com_session* session = nullptr;
};

TEST_F(DirectorShell, SubCommandsChangeThePanelOnTheReactorThread)
{
    EXPECT_EQ(run("director status").rfind("Tracking: false\nStandby: false\nSelfview: false\nInCall: false\n", 0), 0u)
        << text;
    EXPECT_NE(text.find("Video status: Passthrough mode\n"), std::string::npos) << text;

    EXPECT_EQ(run("director start"), "Director started\n\nOK\n");
    EXPECT_TRUE(panel->is_tracking());
    EXPECT_EQ(panel->getVideoStatus(), "Crop mode");
    EXPECT_EQ(run("director selfview on"), "setting selfview mode on\n\nOK\n");
    EXPECT_TRUE(panel->is_selfview_on());
    EXPECT_EQ(run("director standby on"), "setting standby mode on\n\nOK\n");
    EXPECT_TRUE(panel->is_standby_on());
    // Standing by ends tracking.
    EXPECT_FALSE(panel->is_tracking());
    EXPECT_EQ(run("director call-end"), "Hung up.\n\nOK\n");
    EXPECT_FALSE(panel->is_incall());

    EXPECT_EQ(run("director lens x"), "Invalid argument\n\nERROR\n");
    EXPECT_EQ(run("director foo"), "Command not recognized: foo\n\nERROR\n");
    EXPECT_EQ(run("director panorama-estimate abc"), "Invalid argument. Must be within [0, 20]\n\nERROR\n");
}

// A console client may run a sub-command as often as it likes. Its run is
// the reactor thread's, where the console server's own limit does not
// reach: what it writes there, in every layer, is limited by kind too. Each
// change of standby powers the sensors down or up, some twenty kinds of
// line; before, every change wrote them all.
TEST_F(DirectorShell, AFloodOfSubCommandsWritesAFewLinesOfEachKind)
{
    constexpr int runs = 40;
    evlog::Capture log;
    const auto start = std::chrono::steady_clock::now();
    flood({"director standby on", "director standby off"}, runs);
    const auto windows = (std::chrono::steady_clock::now() - start) / 5s + 1;
    std::map<std::string, long> kinds;
    for (const std::string& line : log.lines())
        ++kinds[testsupport::line_kind(line)];
    printf("%d runs: %zu lines, %zu kinds\n", runs, log.lines().size(), kinds.size());
    ASSERT_FALSE(kinds.empty());
    for (const auto& [kind, count] : kinds)
        EXPECT_LE(count, windows + 1) << kind.substr(0, 100);
    EXPECT_FALSE(panel->is_standby_on());
}

TEST_F(DirectorShell, CompletionOffersTheSubCommandsOfTheWordTyped)
{
    EXPECT_EQ(complete("director pan", 9, 12), (std::vector<std::string>{"panorama-estimate", "panorama"}));
    const std::vector<std::string> all = complete("director ", 9, 9);
    ASSERT_EQ(all.size(), 20u);
    EXPECT_EQ(all.front(), "start");
    EXPECT_EQ(all.back(), "call-end");
    EXPECT_EQ(complete("director x", 9, 10), std::vector<std::string>{});
}

TEST_F(DirectorShell, ACommandWaitingWhenTheLoopEndsIsAnsweredAndNeverRuns)
{
    // The loop has ended: nobody polls the reactor any more.
    text.clear();
    auto done = std::async(std::launch::async, [&] { com_interpretCommand(session, "director start"); });
    shell->close();
    done.get();
    EXPECT_EQ(text, "Director is shutting down\n\nERROR\n");
    // Should the reactor turn again, the job that was left behind does
    // nothing.
    reactor.poll(0);
    EXPECT_FALSE(panel->is_tracking());
}

TEST_F(DirectorShell, WithoutTheShellTheCommandFailsAndCompletesNothing)
{
    shell.reset();
    EXPECT_EQ(run("director status"), "\nERROR\n");
    EXPECT_EQ(complete("director ", 9, 9), std::vector<std::string>{});
}

} // namespace
