#include <gtest/gtest.h>

#include "reactor/OneShotTimer.h"
#include "tls_support.h"
#include "velka/unix_domain_server_transport.h"
#include "velka_transport_testing/link_support.h"

namespace {

using linktest::pollUntil;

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
    ASSERT_NO_THROW(marker.arm(60, [&] { markerFired = true; }));
    ASSERT_TRUE(pollUntil(reactor, [&] { return markerFired; }));
    EXPECT_EQ(listener.timers, 1);
    EXPECT_EQ(listener.errors, 0);
}

} // namespace
