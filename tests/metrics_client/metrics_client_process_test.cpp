// The metrics client keeps its subscription across a restart of the real
// metricsd: its own waits run on a simulated event clock, so only the
// daemon's start-up is waited for.
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/hwmon.h"
#include "camcore/KorvanePlatformMetricsClient.h"
#include "director/EventClockScheduler.h"
#include "director/SimulatedEventClock.h"
#include "eventlog/capture.h"
#include "logging/log.h"
#include "logging/logger.h"
#include "reactor/Listener.h"
#include "testsupport/progrun.h"
#include "testsupport/sysroot_fixture.h"

namespace {

using namespace std::chrono_literals;

size_t count_lines(const std::vector<std::string>& lines, const std::string& text)
{
    size_t n = 0;
    for (const std::string& line : lines)
        n += line.find(text) != std::string::npos;
    return n;
}

std::vector<std::string> lines_of(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class MetricsClientProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        Log_globInitOnce();
        root.mkdir("/run");
        root.write("/run/hwconfig/rev", "1\n");
    }
    void TearDown() override
    {
        client.reset();
        stop_daemon();
        log.reset();
        logging::cleanupLoggers();
        Log_destroy();
    }

    // The daemon with standard error in `log_name` under the root.
    void start_daemon(const std::string& log_name)
    {
        daemon_log = root.path(log_name);
        daemon = std::make_unique<progrun::Child>(
            std::vector<std::string>{"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", progrun::bin("metricsd"), daemon_log},
            std::vector<std::string>{"KV_SYSROOT=" + root.root()});
        ASSERT_TRUE(wait_for([&] { return daemon_logged("Event loop starting") == 1; })) << root.read(log_name);
    }
    void stop_daemon()
    {
        if (!daemon)
            return;
        kill(daemon->pid(), SIGTERM);
        daemon->wait();
        daemon.reset();
    }
    size_t daemon_logged(const std::string& text) const { return count_lines(lines_of(daemon_log), text); }
    size_t client_logged(const std::string& text) const { return count_lines(log->lines(), text); }
    // Turns the client's reactor while the daemon works; the bound only
    // ends a test that would otherwise hang.
    bool wait_for(const std::function<bool()>& condition)
    {
        for (int turn = 0; turn < 10000; ++turn) {
            if (condition())
                return true;
            reactor.poll(1);
        }
        return condition();
    }
    void client_time(std::chrono::nanoseconds span)
    {
        events.advance(span);
        reactor.poll(0);
    }

    testsupport::TempSysroot root;
    board::Hwmon hwmon;
    std::unique_ptr<evlog::Capture> log = std::make_unique<evlog::Capture>();
    std::string daemon_log;
    std::unique_ptr<progrun::Child> daemon;
    socklib::Listener reactor{-1};
    director::SimulatedEventClock events;
    director::EventClockScheduler scheduler{events};
    std::shared_ptr<KorvanePlatformMetricsClient> client;
};

TEST_F(MetricsClientProcess, SubscribesAgainFiveSecondsAfterTheDaemonRestarts)
{
    start_daemon("/metricsd-1.log");
    client = std::make_shared<KorvanePlatformMetricsClient>(reactor, scheduler, nullptr);
    client->delayedConnect();
    client_time(4999ms);
    EXPECT_EQ(client_logged("Connecting..."), 0u);
    client_time(1ms);
    ASSERT_TRUE(wait_for([&] { return daemon_logged("PlatformMetricsServer: client subscribed") == 1; }))
        << log->text();
    EXPECT_EQ(client_logged("KorvanePlatformMetricsClient I: Subscribing"), 1u);

    stop_daemon();
    ASSERT_TRUE(wait_for([&] { return client_logged("KorvanePlatformMetricsClient I: Disconnected") == 1; }))
        << log->text();
    start_daemon("/metricsd-2.log");
    client_time(4999ms);
    EXPECT_EQ(client_logged("Connecting..."), 1u);
    EXPECT_EQ(daemon_logged("PlatformMetricsServer: client connected"), 0u);
    client_time(1ms);
    EXPECT_EQ(client_logged("Connecting..."), 2u);
    ASSERT_TRUE(wait_for([&] { return daemon_logged("PlatformMetricsServer: client subscribed") == 1; }))
        << log->text();
    EXPECT_EQ(client_logged("KorvanePlatformMetricsClient I: Subscribing"), 2u);
    EXPECT_EQ(client_logged("Communication error"), 0u);
}

} // namespace
