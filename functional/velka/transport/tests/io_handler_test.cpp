#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "eventlog/eventlog.h"
#include "tls_support.h"
#include "velka/socket_io_handler.h"
#include "velka/socket_transport.h"
#include "velka_transport_testing/link_support.h"

namespace {

using linktest::pollUntil;

// One handler and what it reported.
struct Side {
    Side(socklib::Listener& reactor, bool server, SSL_CTX* context, size_t limit = 8 << 20)
        : handler(velka::SocketIOHandler::create(
              reactor, [this](const void* d, unsigned n) { onData(d, n); },
              [this](const char* text) { errors.push_back(text); }, [this] { ++disconnects; }, server, context, limit))
    {
    }
    void onData(const void* d, unsigned n)
    {
        received.append(static_cast<const char*>(d), n);
        ++chunks;
        if (disconnectOnData)
            handler->disconnect();
    }
    std::unique_ptr<velka::SocketIOHandler> handler;
    std::string received;
    int chunks = 0;
    std::vector<std::string> errors;
    int disconnects = 0;
    bool disconnectOnData = false;
};

struct VelkaSocketIO : testing::Test {
    VelkaSocketIO() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0); }
    std::shared_ptr<velka::RegisteredDescriptor> wrap(int i) { return velka::wrapSocket(fds[i], reactor); }

    socklib::Listener reactor{20};
    int fds[2];
    evlog::Capture cap;
};

TEST_F(VelkaSocketIO, PlainLimitCountsOnlyBytesStillWaiting)
{
    Side side(reactor, false, nullptr, 8);
    side.handler->connect(wrap(0));
    EXPECT_TRUE(side.handler->send("12345", 5));
    EXPECT_FALSE(side.handler->send("6789", 4));
    ASSERT_TRUE(pollUntil(reactor, [&] { return side.handler->send("6789", 4); }));
    char buffer[16];
    ASSERT_TRUE(pollUntil(reactor, [&] { return recv(fds[1], buffer, sizeof buffer, MSG_PEEK) == 9; }));
    EXPECT_EQ(std::string(buffer, 9), "123456789");
    close(fds[1]);
    ASSERT_TRUE(pollUntil(reactor, [&] { return side.disconnects == 1; }));
}

struct VelkaSecureSocketIO : VelkaSocketIO {
    void SetUp() override
    {
        ASSERT_TRUE(linktest::credentials().ok);
        server.handler->connect(wrap(0));
        client.handler->connect(wrap(1));
    }
    linktest::Context serverContext = linktest::serverContext();
    linktest::Context clientContext = linktest::clientContext();
    Side server{reactor, true, serverContext.get()};
    Side client{reactor, false, clientContext.get()};
};

TEST_F(VelkaSecureSocketIO, LargeTransfersBothWaysArriveIntact)
{
    std::string up(3 * 1024 * 1024 + 17, '\0');
    std::string down(2 * 1024 * 1024 + 5, '\0');
    for (size_t i = 0; i < up.size(); ++i)
        up[i] = static_cast<char>(i * 7 + i / 4096);
    for (size_t i = 0; i < down.size(); ++i)
        down[i] = static_cast<char>(i * 13 + 1);
    // In pieces, some queued while earlier ones still wait for a retry.
    for (size_t at = 0; at < up.size(); at += 700 * 1024) {
        ASSERT_TRUE(
            client.handler->send(up.data() + at, static_cast<unsigned>(std::min<size_t>(700 * 1024, up.size() - at))));
        reactor.poll(0);
    }
    ASSERT_TRUE(server.handler->send(down.data(), static_cast<unsigned>(down.size())));
    ASSERT_TRUE(pollUntil(
        reactor, [&] { return server.received.size() == up.size() && client.received.size() == down.size(); }));
    EXPECT_TRUE(server.received == up);
    EXPECT_TRUE(client.received == down);
    EXPECT_TRUE(server.errors.empty());
    EXPECT_TRUE(client.errors.empty());
}

TEST_F(VelkaSecureSocketIO, CloseWithoutCloseNotifyIsAPlainDisconnect)
{
    client.handler->send("hello", 5);
    server.handler->send("hi", 2);
    ASSERT_TRUE(pollUntil(reactor, [&] { return server.received == "hello" && client.received == "hi"; }));
    client.handler->disconnect(); // frees the session and closes: no alert
    ASSERT_TRUE(pollUntil(reactor, [&] { return server.disconnects == 1; }));
    EXPECT_TRUE(server.errors.empty());
}

TEST_F(VelkaSecureSocketIO, ResetIsAPlainDisconnect)
{
    client.handler->send("hello", 5);
    ASSERT_TRUE(pollUntil(reactor, [&] { return server.received == "hello"; }));
    server.handler->send("unread", 6);
    reactor.poll(0);
    client.handler->disconnect(); // unread bytes: the close resets
    ASSERT_TRUE(pollUntil(reactor, [&] { return server.disconnects == 1; }));
    EXPECT_TRUE(server.errors.empty());
}

TEST_F(VelkaSecureSocketIO, DataCallbackThatEndsTheConnectionStopsTheReadLoop)
{
    server.disconnectOnData = true;
    // One record larger than the read buffer leaves bytes pending in OpenSSL.
    const std::string record(10000, 'r');
    client.handler->send(record.data(), static_cast<unsigned>(record.size()));
    ASSERT_TRUE(pollUntil(reactor, [&] { return server.chunks == 1; }));
    EXPECT_TRUE(cap.contains("velka: ssl_process_do_read: SSL_ERROR_NONE\n"));
    EXPECT_EQ(server.received.size(), 4096u);
}

TEST_F(VelkaSocketIO, PlainTextToTlsServerEndsWithAnError)
{
    auto context = linktest::serverContext();
    Side server(reactor, true, context.get());
    server.handler->connect(wrap(0));
    ASSERT_EQ(write(fds[1], "GET / HTTP/1.0\r\n\r\n", 18), 18);
    ASSERT_TRUE(pollUntil(reactor, [&] { return !server.errors.empty(); }));
    EXPECT_EQ(server.errors[0], "ssl_process_do_read: SSL error (SSL_ERROR_SSL)\n");
    EXPECT_TRUE(cap.contains("velka: ssl_process_do_read(sd="));
}

} // namespace
