// metricsd as the camera runs it: its own process, reading the hardware
// monitor that the board writes under the system root, serving velka on
// /run/platform_metrics.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/hwmon.h"
#include "metrics_client.h"
#include "reactor/Listener.h"
#include "testsupport/poll_until.h"
#include "testsupport/progrun.h"
#include "testsupport/sysroot_fixture.h"

namespace {

// Turns the test's reactor (its client's sends and receipts) while waiting
// for the daemon; the bound only ends a test that would otherwise hang.
bool wait_for(socklib::Listener& reactor, const std::function<bool()>& condition)
{
    for (int waited = 0; !condition(); ++waited) {
        if (waited >= 10000)
            return false;
        reactor.poll(1);
    }
    return true;
}

std::vector<std::string> lines_of(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool has_line(const std::string& path, const std::string& line, size_t times = 1)
{
    size_t n = 0;
    for (const std::string& l : lines_of(path))
        n += l == line;
    return n >= times;
}

TEST(MetricsdProcess, ServesAClientThatLeavesAndComesBackOverItsSocket)
{
    testsupport::TempSysroot root;
    root.mkdir("/run");
    root.write("/run/hwconfig/rev", "1\n");
    board::Hwmon hwmon;
    const std::string log = root.path("/metricsd.log");
    // The shell only points standard error at a file the test can read while
    // the daemon runs, then becomes the daemon.
    progrun::Child daemon({"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", progrun::bin("metricsd"), log},
                          {"KV_SYSROOT=" + root.root()});
    const std::string socket = root.path("/run/platform_metrics");
    socklib::Listener reactor(-1);
    ASSERT_TRUE(wait_for(reactor, [&] { return has_line(log, "Event loop starting"); })) << root.read("/metricsd.log");

    struct stat st {};
    ASSERT_EQ(stat(socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    {
        metricsdtest::MetricsClient first(reactor, socket);
        first.connect();
        ASSERT_TRUE(testsupport::pollUntil(reactor, [&] { return first.up; }));
        first.subscribe();
        ASSERT_TRUE(wait_for(reactor, [&] { return has_line(log, "PlatformMetricsServer: client subscribed"); }));
        first.leave();
    }
    ASSERT_TRUE(wait_for(reactor, [&] { return has_line(log, "PlatformMetricsServer: client disconnected"); }))
        << root.read("/metricsd.log");

    // Back within five seconds: the daemon holds back the lines of kinds it
    // has just written (listening, connected, subscribed). An unsubscription,
    // a kind not written yet, shows that the second client's calls arrive.
    metricsdtest::MetricsClient second(reactor, socket);
    second.connect();
    ASSERT_TRUE(testsupport::pollUntil(reactor, [&] { return second.up; }));
    second.subscribe();
    second.service()->unsubscribe();
    ASSERT_TRUE(wait_for(reactor, [&] { return has_line(log, "PlatformMetricsServer: client unsubscribed"); }))
        << root.read("/metricsd.log");

    if (geteuid() == 0) {
        progrun::Child stranger(
            [socket]() -> int {
                if (setgid(65534) != 0 || setuid(65534) != 0)
                    return 2;
                const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
                if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                    return 1;
                return errno == EACCES ? 0 : 3;
            },
            progrun::Options{});
        EXPECT_EQ(stranger.wait().exit_status, 0) << "another user reached the socket";
    }

    kill(daemon.pid(), SIGTERM);
    const progrun::Result result = daemon.wait();
    EXPECT_EQ(result.signal, SIGTERM);
    const std::vector<std::string> expected{
        "Starting",
        "ARC Monitor started",
        "PlatformMetricsServer: listening on /run/platform_metrics",
        "FanLogger: fan1 logging starting",
        "FanLogger: fan2 logging starting",
        "Event loop starting",
        "velka: Introduction sent",
        "velka: Salutation received",
        "velka: Negotiation complete",
        "PlatformMetricsServer: client connected",
        "PlatformMetricsServer: client subscribed",
        "Remote closed connection",
        "PlatformMetricsServer: client disconnected",
        // The client's second greeting comes within five seconds of its
        // first: those kinds of line are counted, not written again.
        "PlatformMetricsServer: client unsubscribed",
    };
    EXPECT_EQ(lines_of(log), expected);
}

} // namespace
