#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "link_support.h"
#include "tls_support.h"
#include "velka/oneshot_timer.h"
#include "velka/registered_descriptor.h"
#include "velka/unix_domain_server_transport.h"

namespace {

using linktest::pollUntil;
using velka::RegisteredDescriptor;

struct Pair {
    Pair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fd), 0); }
    ~Pair()
    {
        for (int f : fd)
            if (f >= 0)
                close(f);
    }
    int fd[2] = {-1, -1};
};

TEST(VelkaRegisteredDescriptor, DestroyedWithBothHandlersArmedCallsNeitherAndClosesOnce)
{
    socklib::Listener reactor(0);
    Pair pair;
    ASSERT_EQ(write(pair.fd[1], "x", 1), 1); // readable and writable
    std::vector<int> closed;
    int calls = 0;
    auto descriptor = std::make_shared<RegisteredDescriptor>(pair.fd[0], reactor, [&](int fd) {
        closed.push_back(fd);
        close(fd);
    });
    descriptor->enable_in([&](int) { ++calls; });
    descriptor->enable_out([&](int) { ++calls; });
    const int fd = pair.fd[0];
    pair.fd[0] = -1;
    descriptor.reset();
    reactor.poll(0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(closed, std::vector<int>{fd});
}

TEST(VelkaRegisteredDescriptor, HandlerMayReleaseTheLastHolder)
{
    socklib::Listener reactor(0);
    Pair pair;
    ASSERT_EQ(write(pair.fd[1], "x", 1), 1);
    int closes = 0;
    int inputCalls = 0;
    auto descriptor = std::make_shared<RegisteredDescriptor>(pair.fd[0], reactor, [&](int fd) {
        ++closes;
        close(fd);
    });
    pair.fd[0] = -1;
    // Output is dispatched first within one readiness report.
    descriptor->enable_out([&](int) { descriptor.reset(); });
    descriptor->enable_in([&](int) { ++inputCalls; });
    reactor.poll(0);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(inputCalls, 0);
}

TEST(VelkaOneShotTimer, LaterArmReplacesEarlierAndDisarmDropsADueExpiry)
{
    socklib::Listener reactor(0);
    velka::OneShotTimer timer(reactor);
    int fired = 0;
    ASSERT_TRUE(timer.arm(5000, [&] { ++fired; }));
    ASSERT_TRUE(timer.arm(10, [&] { ++fired; }));
    ASSERT_TRUE(pollUntil(reactor, [&] { return fired == 1; }));

    // Due but not yet dispatched: disarm must still win.
    ASSERT_TRUE(timer.arm(1, [&] { ++fired; }));
    usleep(5000);
    timer.disarm();
    velka::OneShotTimer marker(reactor);
    bool markerFired = false;
    ASSERT_TRUE(marker.arm(30, [&] { markerFired = true; }));
    ASSERT_TRUE(pollUntil(reactor, [&] { return markerFired; }));
    EXPECT_EQ(fired, 1);
}

struct CountingListener : velka::TransportListener {
    void transportConnected() override {}
    void transportDisconnected() override {}
    void transportError() override { ++errors; }
    void transportReceived(const void*, unsigned) override {}
    void transportTimerElapsed() override { ++timers; }
    int errors = 0;
    int timers = 0;
};

TEST(VelkaSocketTransportTimer, HandshakeTimerFiresOnceAndDisconnectDisarmsIt)
{
    linktest::TempDir dir;
    socklib::Listener reactor(0);
    velka::UnixDomainServerTransport transport(reactor, dir.file("s"));
    CountingListener listener;
    transport.connect(&listener);
    transport.setTimer(5000);
    transport.setTimer(10);
    ASSERT_TRUE(pollUntil(reactor, [&] { return listener.timers == 1; }));

    transport.setTimer(10);
    transport.disconnect();
    transport.connect(&listener);
    velka::OneShotTimer marker(reactor);
    bool markerFired = false;
    ASSERT_TRUE(marker.arm(60, [&] { markerFired = true; }));
    ASSERT_TRUE(pollUntil(reactor, [&] { return markerFired; }));
    EXPECT_EQ(listener.timers, 1);
    EXPECT_EQ(listener.errors, 0);
}

} // namespace
