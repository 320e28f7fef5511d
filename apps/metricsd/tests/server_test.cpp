#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "board/audio_chips.h"
#include "eventlog/capture.h"
#include "metrics_client.h"
#include "metricsd/ArcMonitor.h"
#include "metricsd/PlatformMetricsReader.h"
#include "metricsd/PlatformMetricsServer.h"
#include "metricsd_fixture.h"
#include "testsupport/poll_until.h"
#include "testsupport/progrun.h"

namespace {

using namespace std::chrono_literals;
using metricsd::ArcMonitor;
using metricsd::PlatformMetricsReader;
using metricsd::PlatformMetricsServer;
using metricsdtest::MetricsClient;

class Server : public metricsdtest::MetricsdTest {
protected:
    std::string socket() { return root().path(PlatformMetricsServer::PATH); }
    bool poll_until(const std::function<bool()>& done) { return testsupport::pollUntil(reactor, done); }
    bool logged(const std::string& line) { return log.contains(line); }
    size_t count(const std::string& line)
    {
        size_t n = 0;
        for (const std::string& l : log.lines())
            n += l == line;
        return n;
    }
    void connect(MetricsClient& client)
    {
        client.connect();
        ASSERT_TRUE(poll_until([&] { return client.up && logged("PlatformMetricsServer: client connected\n"); }));
    }
    void subscribe(MetricsClient& client)
    {
        log.clear();
        client.subscribe();
        ASSERT_TRUE(poll_until([&] { return logged("PlatformMetricsServer: client subscribed\n"); }));
    }
    // Runs simulated time on and lets the records reach the client.
    void run_for(std::chrono::milliseconds span)
    {
        advance(span);
        reactortest::drain(reactor);
    }

    void SetUp() override
    {
        MetricsdTest::SetUp();
        arc = std::make_unique<ArcMonitor>(reactor);
        reader = std::make_unique<PlatformMetricsReader>(reactor);
        server = std::make_unique<PlatformMetricsServer>(reactor, *reader, *arc, PlatformMetricsServer::RETRY_MS,
                                                         simulatedNow());
    }
    // The limiters of the server's lines go by simulated time too.
    std::function<PlatformMetricsServer::Clock::time_point()> simulatedNow()
    {
        return [this] { return PlatformMetricsServer::Clock::time_point(clock.now()); };
    }
    void TearDown() override
    {
        server.reset();
        reader.reset();
        arc.reset();
        MetricsdTest::TearDown();
    }

    evlog::Capture log;
    // Made once the board is on: the reader reads it at once.
    std::unique_ptr<ArcMonitor> arc;
    std::unique_ptr<PlatformMetricsReader> reader;
    std::unique_ptr<PlatformMetricsServer> server;
};

TEST_F(Server, AClientSubscribesLeavesAndComesBack)
{
    server->start();
    EXPECT_TRUE(logged("PlatformMetricsServer: listening on /run/platform_metrics\n")) << log.text();

    MetricsClient first(reactor, socket());
    connect(first);
    subscribe(first);
    hwmon().set_reading("fan1", 3100);
    advance(60s);
    ASSERT_TRUE(poll_until([&] { return first.records->metrics.size() == 1; }));
    EXPECT_EQ(first.records->startup.size(), 1u);
    EXPECT_EQ(first.records->metrics[0].fan1, 3100);
    EXPECT_EQ(first.records->metrics[0].revision, "C");

    log.clear();
    first.leave();
    ASSERT_TRUE(poll_until([&] { return logged("PlatformMetricsServer: listening on /run/platform_metrics\n"); }));
    EXPECT_EQ(log.lines()[0], "Remote closed connection\n");
    EXPECT_TRUE(logged("PlatformMetricsServer: client disconnected\n"));
    // The lost subscription stopped the sampling: nothing to send to.
    run_for(120s);
    EXPECT_EQ(first.records->metrics.size(), 1u);

    MetricsClient second(reactor, socket());
    connect(second);
    subscribe(second);
    hwmon().set_reading("fan1", 2700);
    run_for(59s);
    EXPECT_TRUE(second.records->metrics.empty());
    advance(1s);
    ASSERT_TRUE(poll_until([&] { return second.records->metrics.size() == 1; }));
    EXPECT_EQ(second.records->metrics[0].fan1, 2700);
    // The start-up record went to the first client only.
    EXPECT_TRUE(second.records->startup.empty());

    log.clear();
    second.service()->unsubscribe();
    ASSERT_TRUE(poll_until([&] { return logged("PlatformMetricsServer: client unsubscribed\n"); }));
    run_for(180s);
    EXPECT_EQ(second.records->metrics.size(), 1u);
}

TEST_F(Server, AudioReturnChannelErrorsReachTheSubscribedClient)
{
    server->start();
    MetricsClient client(reactor, socket());
    connect(client);
    subscribe(client);
    board().audio_chips().chip(board::AudioChips::PCM9211).pages[0][ArcMonitor::ARC_OUTPUT] = 0;
    board().audio_chips().chip(board::AudioChips::PCM9211).pages[0][ArcMonitor::ARC_STATUS] = 0x80;
    advance(900s);
    ASSERT_TRUE(poll_until([&] { return client.records->errors.size() == 1; }));
    // The first check stores the status; the other 89 count.
    EXPECT_EQ(client.records->errors[0], (Velka::KorvanePlatformErrorMetrics{"ARC_OUT_OF_SYNC", "89"}));
    EXPECT_EQ(client.records->metrics.size(), 15u);
}

TEST_F(Server, TheSocketIsForTheDaemonsOwnUserOnly)
{
    server->start();
    struct stat st {};
    ASSERT_EQ(stat(socket().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    if (geteuid() != 0)
        GTEST_SKIP() << "connecting as another user needs root to switch users";
    const std::string path = socket();
    progrun::Child stranger(
        [path]() -> int {
            if (setgid(65534) != 0 || setuid(65534) != 0)
                return 2;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                return 1;
            return errno == EACCES ? 0 : 3;
        },
        progrun::Options{});
    // The parent's reactor must not be needed for a refusal.
    EXPECT_EQ(stranger.wait().exit_status, 0);
    EXPECT_FALSE(logged("PlatformMetricsServer: client connected\n"));
}

TEST_F(Server, ASocketThatCannotBeMadeIsTriedAgainAfterTheRetryDelay)
{
    // A directory in the socket's place cannot be unlinked or bound over.
    server.reset();
    server = std::make_unique<PlatformMetricsServer>(reactor, *reader, *arc, 20, simulatedNow());
    std::filesystem::remove(socket());
    std::filesystem::create_directories(socket());
    server->start();
    const std::string cannot = "PlatformMetricsServer: cannot listen on /run/platform_metrics, trying again in 20 ms\n";
    EXPECT_EQ(log.lines().back(), cannot) << log.text();
    EXPECT_FALSE(logged("PlatformMetricsServer: listening on /run/platform_metrics\n"));
    // Each try fails once per delay, reported after it.
    ASSERT_TRUE(poll_until([&] { return count(cannot) == 3; }));
    EXPECT_EQ(count("PlatformMetricsServer: communication error\n"), 2u);
    EXPECT_FALSE(logged("PlatformMetricsServer: client disconnected\n"));

    std::filesystem::remove(socket());
    ASSERT_TRUE(poll_until([&] { return logged("PlatformMetricsServer: listening on /run/platform_metrics\n"); }));
    MetricsClient client(reactor, socket());
    connect(client);
    subscribe(client);
    advance(60s);
    ASSERT_TRUE(poll_until([&] { return client.records->metrics.size() == 1; }));
}

// A client may call as often as it likes: while simulated time stands still
// each kind of line is written once, and the next one after five seconds
// says how many were held back.
TEST_F(Server, AFloodOfSubscriptionsWritesItsFirstLinesAndTheirCount)
{
    server->start();
    MetricsClient client(reactor, socket());
    connect(client);
    constexpr int flood = 1000;
    for (int i = 0; i < flood; ++i) {
        client.subscribe();
        client.service()->unsubscribe();
    }
    // Until the client has sent every call and the server read it.
    for (int turn = 0; turn < 1000000 && reactor.poll(0) > 0; ++turn) {
    }
    EXPECT_EQ(count("PlatformMetricsServer: client subscribed\n"), 1u);
    EXPECT_EQ(count("PlatformMetricsServer: client unsubscribed\n"), 1u);

    advance(5s);
    MetricsClient next(reactor, socket());
    connect(next);
    next.subscribe();
    ASSERT_TRUE(poll_until([&] { return count("PlatformMetricsServer: client subscribed\n") == 2; }));
    EXPECT_TRUE(logged("PlatformMetricsServer: client subscribed: " + std::to_string(flood - 1) +
                       " similar lines suppressed\n"))
        << log.text();
    // Held back, the lines held back nothing else: the subscription works.
    advance(60s);
    ASSERT_TRUE(poll_until([&] { return next.records->metrics.size() == 1; }));
}

// Any local process may connect to the daemon's socket as often as it likes,
// each one taking the place of the one before: whatever the daemon's
// transport, bus and server write of it, a few lines of each kind.
TEST_F(Server, ClientsThatTakeEachOthersPlaceWriteAFewLinesOfEachKind)
{
    server->start();
    reactortest::drain(reactor);
    log.clear();
    const auto start = std::chrono::steady_clock::now();
    constexpr int visits = 2000;
    int previous = -1;
    for (int i = 0; i < visits; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket().c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << i;
        const char salutation[] = "VELKA\n\x1b";
        ASSERT_EQ(::write(fd, salutation, sizeof salutation - 1), static_cast<ssize_t>(sizeof salutation - 1));
        reactortest::drain(reactor);
        if (previous >= 0)
            ::close(previous);
        previous = fd;
    }
    ::close(previous);
    reactortest::drain(reactor);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const size_t lines = log.lines().size();
    printf("%d clients: %zu lines\n", visits, lines);
    // Greeting, replacement, error, close and the server's own: each kind's
    // first line and its count, once each five seconds.
    EXPECT_LE(lines, 2 * 10 * (1 + static_cast<size_t>(seconds / 5))) << log.text().substr(0, 2000);
}

TEST_F(Server, ClientsThatConnectAndHangUpWriteEachKindOfLineOnceAnInterval)
{
    server->start();
    constexpr int visits = 100;
    for (int i = 0; i < visits; ++i) {
        MetricsClient visitor(reactor, socket());
        visitor.connect();
        ASSERT_TRUE(poll_until([&] { return visitor.up; })) << i;
        visitor.leave();
    }
    reactortest::drain(reactor);
    for (const char* line :
         {"PlatformMetricsServer: client connected\n", "PlatformMetricsServer: client disconnected\n",
          "PlatformMetricsServer: communication error\n"})
        EXPECT_LE(count(line), 1u) << line;
    // The listening line of the start and one more.
    EXPECT_LE(count("PlatformMetricsServer: listening on /run/platform_metrics\n"), 2u);
    // Going away, the server says how many it held back.
    server.reset();
    unsigned long held = 0;
    for (const std::string& line : log.lines())
        sscanf(line.c_str(), "PlatformMetricsServer: client connected: %lu similar lines suppressed", &held);
    EXPECT_GE(held, static_cast<unsigned long>(visits / 2)) << log.text().substr(0, 2000);
}

} // namespace
