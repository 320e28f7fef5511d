#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "eventlog/eventlog.h"
#include "place_holders.h"
#include "tls_peer.h"
#include "tls_support.h"
#include "velka/tcp_client_transport.h"
#include "velka/tcp_server_transport.h"
#include "velka_transport_testing/link_support.h"

namespace {

using linktest::CameraEnd;
using linktest::Child;
using linktest::CodecEnd;
using linktest::pollUntil;
using linktest::TlsPeer;

// The camera's codec link on ::1, served on the loopback interface; TLS
// unless a test says otherwise.
struct VelkaTcpLink : testing::Test {
    void SetUp() override { ASSERT_TRUE(linktest::credentials().ok) << "openssl could not make a certificate"; }

    CameraEnd& serveCamera(velka::TransportLimits limits = {}, bool permissiveContext = false,
                           const char* address = "::1")
    {
        context = linktest::serverContext(permissiveContext);
        server = std::make_unique<velka::TcpServerTransport>(reactor, netaddr::netaddr(address, 0, IPPROTO_TCP),
                                                             context.get(), "lo", limits);
        camera = std::make_unique<CameraEnd>(*server);
        camera->connect();
        EXPECT_NE(server->port(), 0);
        return *camera;
    }

    std::string port() const { return std::to_string(server->port()); }

    // A plain TCP connection to the camera, not blocking.
    int connectPlain() const
    {
        const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_port = htons(server->port());
        address.sin6_addr = in6addr_loopback;
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        return fd;
    }

    // Whether the server has closed this connection.
    static bool closedByServer(int fd)
    {
        char byte;
        const ssize_t n = recv(fd, &byte, 1, MSG_DONTWAIT);
        return n == 0 || (n < 0 && errno != EAGAIN);
    }

    // The local port of a connection, as the server names its peer.
    static std::string peerName(int fd)
    {
        sockaddr_in6 address{};
        socklen_t length = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        return "::1:" + std::to_string(ntohs(address.sin6_port));
    }

    std::vector<std::string> sClient(std::vector<std::string> options) const
    {
        std::vector<std::string> argv = {"openssl", "s_client", "-connect", "[::1]:" + port(), "-quiet"};
        argv.insert(argv.end(), options.begin(), options.end());
        return argv;
    }

    socklib::Listener reactor{20};
    evlog::Capture cap;
    linktest::Context context;
    linktest::Context clientContext = linktest::clientContext();
    std::unique_ptr<velka::TcpServerTransport> server;
    std::unique_ptr<CameraEnd> camera;
};

TEST_F(VelkaTcpLink, OpensslClientWithTls12ExchangesTheGreeting)
{
    CameraEnd& camera = serveCamera();
    Child client(sClient({"-tls1_2"}));
    client.write_stdin(linktest::codecGreeting());
    ASSERT_TRUE(pollUntil(
        reactor, [&] { return camera.ups == 1 && client.output().find(linktest::salutation) != std::string::npos; }));
    EXPECT_TRUE(cap.contains("velka: listening on [::1]:" + port() + "\n"));
    EXPECT_TRUE(cap.contains("velka: ::1:"));
}

TEST_F(VelkaTcpLink, OldProtocolAndPlainTextAreRefusedAndTheLinkStaysUsable)
{
    // The context itself would allow TLS 1.0: the transport holds the line.
    CameraEnd& camera = serveCamera({}, true);
    {
        Child old(sClient({"-tls1_1", "-cipher", "DEFAULT@SECLEVEL=0"}));
        ASSERT_TRUE(pollUntil(reactor, [&] { return old.exited(); }));
    }
    {
        const int plain = connectPlain();
        ASSERT_TRUE(pollUntil(reactor, [&] { return send(plain, "GET / HTTP/1.0\r\n\r\n", 18, MSG_NOSIGNAL) == 18; }));
        char byte;
        ASSERT_TRUE(pollUntil(reactor, [&] {
            const ssize_t n = recv(plain, &byte, 1, 0);
            return n == 0 || (n < 0 && errno != EAGAIN);
        }));
        close(plain);
    }
    EXPECT_TRUE(cap.contains("unsupported protocol")) << cap.text();
    EXPECT_TRUE(cap.contains("velka: TLS handshake with ::1:"));
    EXPECT_EQ(camera.ups, 0);
    EXPECT_EQ(camera.errors, 0);

    TlsPeer codec(server->port(), clientContext.get(), linktest::codecGreeting(), TlsPeer::Reads::all);
    ASSERT_TRUE(pollUntil(reactor, [&] { return camera.ups == 1; }));
}

// A free port on ::1: a server program binds it after this socket is gone.
unsigned short freePort()
{
    const int probe = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof address;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        ADD_FAILURE() << "no free port";
    close(probe);
    return ntohs(address.sin6_port);
}

// Whether something listens on this IPv6 TCP port. A starting peer program
// can take seconds on a loaded machine, longer than the bus gives a
// connection to finish its greeting, so the client starts only once it is up.
bool listeningOn(unsigned short port)
{
    std::ifstream table("/proc/net/tcp6");
    std::string line;
    char wanted[8];
    snprintf(wanted, sizeof wanted, ":%04X", port);
    while (std::getline(table, line)) {
        // "  sl  local_address:port remote_address:port st ..."; 0A is LISTEN.
        const auto local = line.find(wanted);
        if (local != std::string::npos && line.find(" 0A ") != std::string::npos &&
            local < line.find(' ', line.find(':') + 2))
            return true;
    }
    return false;
}

bool waitUntilListening(unsigned short port)
{
    for (int i = 0; i < 3000; ++i) {
        if (listeningOn(port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(VelkaTcpLink, OpensslServerIsThePeerOfTheClientTransport)
{
    const auto& credentials = linktest::credentials();
    const unsigned short port = freePort();

    Child peer({"openssl", "s_server", "-accept", "[::1]:" + std::to_string(port), "-cert", credentials.cert, "-key",
                credentials.key, "-quiet", "-naccept", "1"});
    ASSERT_TRUE(waitUntilListening(port)) << "openssl s_server did not start";
    velka::TcpClientTransport transport(reactor, netaddr::netaddr("::1", port, IPPROTO_TCP), clientContext.get(),
                                        {.retryDelayMs = 10});
    CodecEnd codec(transport);
    codec.connect(true);
    ASSERT_TRUE(pollUntil(reactor, [&] { return peer.output().find(linktest::salutation) != std::string::npos; }));
    peer.write_stdin(linktest::cameraGreeting());
    ASSERT_TRUE(pollUntil(reactor, [&] { return codec.ups == 1; })) << cap.text();
    EXPECT_TRUE(cap.contains("velka: Connected to [::1]:" + std::to_string(port) + "\n"));
}

// Once the ClientHello is out, waits until the server's answer is in the
// socket, so the rest of the handshake completes inside the client's first
// SSL_write, as it does when the client is preempted on a loaded machine.
void waitForServerHello(const SSL* ssl, int where, int)
{
    if ((where & SSL_CB_LOOP) && SSL_get_state(ssl) == TLS_ST_CW_CLNT_HELLO) {
        pollfd p{SSL_get_fd(ssl), POLLIN, 0};
        poll(&p, 1, 2000);
    }
}

TEST_F(VelkaTcpLink, HandshakeCompletedInsideTheFirstWriteStillReads)
{
    // The server must answer while the client waits, so it is another process.
    const unsigned short port = freePort();
    const auto& credentials = linktest::credentials();
    Child peer({"openssl", "s_server", "-accept", "[::1]:" + std::to_string(port), "-cert", credentials.cert, "-key",
                credentials.key, "-quiet", "-naccept", "1"});
    ASSERT_TRUE(waitUntilListening(port)) << "openssl s_server did not start";
    linktest::Context slowClient = linktest::clientContext();
    SSL_CTX_set_info_callback(slowClient.get(), waitForServerHello);
    velka::TcpClientTransport transport(reactor, netaddr::netaddr("::1", port, IPPROTO_TCP), slowClient.get(),
                                        {.retryDelayMs = 10});
    CodecEnd codec(transport);
    codec.connect(false);
    ASSERT_TRUE(pollUntil(reactor, [&] { return peer.output().find(linktest::salutation) != std::string::npos; }));
    peer.write_stdin(linktest::cameraGreeting());
    ASSERT_TRUE(pollUntil(reactor, [&] { return codec.ups == 1; })) << cap.text();
}

TEST_F(VelkaTcpLink, PeerThatNeverReadsIsDroppedAtTheCap)
{
    CameraEnd& camera = serveCamera({.outputLimit = 256 * 1024});
    auto stalled = std::make_unique<TlsPeer>(server->port(), clientContext.get(), linktest::codecGreeting(),
                                             TlsPeer::Reads::nothing);
    ASSERT_TRUE(pollUntil(reactor, [&] { return camera.ups == 1; }));
    auto observer = std::dynamic_pointer_cast<Velka::KorvaneObserver>(
        camera.bus.getSession()->getStub(velka::internal::typeIdKorvaneObserver(), 1,
                                         &velka::internal::VelkaTypeTraits<Velka::KorvaneObserver>::createStub));
    const std::string metadata(16 * 1024, 'm');
    // Far more than the socket buffers hold, one reactor turn per call.
    for (int i = 0; i < 4000 && camera.errors == 0; ++i) {
        observer->on_metadata(metadata);
        reactor.poll(0);
    }
    ASSERT_EQ(camera.errors, 1);
    EXPECT_TRUE(cap.contains("velka: Peer does not read; dropping it with 262144 bytes waiting\n"));
    observer.reset();
    stalled.reset();

    TlsPeer next(server->port(), clientContext.get(), linktest::codecGreeting(), TlsPeer::Reads::all);
    ASSERT_TRUE(pollUntil(reactor, [&] { return camera.ups == 2; }));
}

TEST_F(VelkaTcpLink, NewcomerReplacesTheCodecOnlyOnceItsHandshakeCompleted)
{
    // Long enough for the good peers' handshakes on a loaded machine; the
    // silent newcomer still times out well within the test's patience.
    CameraEnd& camera = serveCamera({.tlsHandshakeMs = 500});
    TlsPeer first(server->port(), clientContext.get(), linktest::codecGreeting(), TlsPeer::Reads::all);
    ASSERT_TRUE(pollUntil(reactor, [&] { return camera.ups == 1; }));

    // Neither a newcomer that never finishes its handshake nor one that
    // speaks plain text disturbs the running session.
    const int silent = connectPlain();
    ASSERT_TRUE(pollUntil(reactor, [&] { return cap.contains(" timed out\n"); }));
    close(silent);
    const int plain = connectPlain();
    ASSERT_TRUE(pollUntil(reactor, [&] { return send(plain, "hello there\n", 12, MSG_NOSIGNAL) == 12; }));
    ASSERT_TRUE(pollUntil(reactor, [&] { return cap.contains(" failed\n"); }));
    close(plain);
    EXPECT_EQ(camera.errors, 0);
    EXPECT_FALSE(first.ended());
    EXPECT_FALSE(cap.contains("velka: New client connecting while session is in progress\n"));

    TlsPeer second(server->port(), clientContext.get(), linktest::codecGreeting(), TlsPeer::Reads::all);
    ASSERT_TRUE(pollUntil(reactor, [&] { return camera.ups == 2 && first.ended(); }));
    EXPECT_TRUE(cap.contains("velka: New client connecting while session is in progress\n"));
    EXPECT_EQ(camera.errors, 1);
}

// The codec's side of a handshake, one step at a time on the test's thread.
class SteppedTlsClient {
public:
    SteppedTlsClient(int fd, SSL_CTX* context) : fd_(fd), ssl_(SSL_new(context))
    {
        fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
        SSL_set_fd(ssl_, fd_);
    }
    ~SteppedTlsClient()
    {
        SSL_free(ssl_);
        close(fd_);
    }
    SteppedTlsClient(const SteppedTlsClient&) = delete;
    SteppedTlsClient& operator=(const SteppedTlsClient&) = delete;

    // 1 once the handshake is complete, 0 while it waits for the server, -1
    // when it failed.
    int step()
    {
        ERR_clear_error();
        const int result = SSL_connect(ssl_);
        if (result == 1)
            return 1;
        const int error = SSL_get_error(ssl_, result);
        return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? 0 : -1;
    }
    bool serverAnswered() const
    {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }
    void write(const std::string& bytes) { SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())); }

private:
    int fd_;
    SSL* ssl_;
};

TEST_F(VelkaTcpLink, NewcomersNeitherEvictAHandshakeUnderWayNorRunBeyondTheLimit)
{
    CameraEnd& camera =
        serveCamera({.tlsHandshakeMs = 60000, .tlsHandshakes = 4, .tlsSilentMs = 60000, .tlsHandshakesPerAddress = 8});
    // The codec sends its hello and waits until the camera has answered.
    SteppedTlsClient codec(connectPlain(), clientContext.get());
    ASSERT_EQ(codec.step(), 0);
    ASSERT_TRUE(pollUntil(reactor, [&] { return codec.serverAnswered(); }));
    ASSERT_EQ(server->handshakesInProgress(), 1u);

    // Connections that never say a word meanwhile take the other places...
    std::vector<int> idle;
    for (size_t inProgress = 2; inProgress <= 4; ++inProgress) {
        idle.push_back(connectPlain());
        ASSERT_TRUE(pollUntil(reactor, [&] { return server->handshakesInProgress() == inProgress; }))
            << server->handshakesInProgress() << "\n"
            << cap.text();
    }
    // ...and the next one finds none.
    const int beyond = connectPlain();
    const std::string beyondName = peerName(beyond);
    ASSERT_TRUE(pollUntil(reactor, [&] { return closedByServer(beyond); }));
    close(beyond);
    EXPECT_TRUE(cap.contains("velka: 4 TLS handshakes in progress; refusing " + beyondName + "\n")) << cap.text();
    EXPECT_EQ(server->handshakesInProgress(), 4u);

    int state = 0;
    ASSERT_TRUE(pollUntil(reactor, [&] { return (state = codec.step()) != 0; }));
    ASSERT_EQ(state, 1) << cap.text();
    codec.write(linktest::codecGreeting());
    ASSERT_TRUE(pollUntil(reactor, [&] { return camera.ups == 1; })) << cap.text();
    EXPECT_EQ(server->handshakesInProgress(), 3u);
    for (const int fd : idle) {
        EXPECT_FALSE(closedByServer(fd));
        close(fd);
    }
}

TEST_F(VelkaTcpLink, AStalledHandshakeEndsAtItsTimeLimitAndNotBefore)
{
    // Long enough for the codec's handshake on a loaded machine.
    CameraEnd& camera = serveCamera({.tlsHandshakeMs = 1000});
    const int stalled = connectPlain();
    const std::string stalledName = peerName(stalled);
    ASSERT_TRUE(pollUntil(reactor, [&] { return server->handshakesInProgress() == 1; }));

    // A codec arriving meanwhile is served beside it...
    Child codec(sClient({}));
    codec.write_stdin(linktest::codecGreeting());
    ASSERT_TRUE(pollUntil(reactor, [&] { return camera.ups == 1; })) << cap.text();

    // ...and the silent one is dropped by its own time limit.
    ASSERT_TRUE(pollUntil(reactor, [&] { return closedByServer(stalled); }));
    close(stalled);
    EXPECT_TRUE(cap.contains("velka: TLS handshake with " + stalledName + " timed out\n")) << cap.text();
    EXPECT_EQ(server->handshakesInProgress(), 0u);
    EXPECT_EQ(camera.errors, 0);
}

// Turns the reactor until `done` holds or the monotonic clock passes `limit`.
bool turnUntil(socklib::Listener& reactor, const std::function<bool()>& done,
               std::chrono::steady_clock::time_point limit)
{
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        reactor.poll(20);
    }
    return true;
}

// The codec on 127.0.0.1 against a camera whose handshake places others
// fight for: how often, and how fast, it completes its session.
struct CodecTries {
    unsigned tries = 0;
    unsigned completed = 0;
    // Completed on the codec's first connection: its handshake was neither
    // refused nor dropped for another.
    unsigned atOnce = 0;
    std::vector<double> seconds;
    double worst() const { return seconds.empty() ? 0 : *std::max_element(seconds.begin(), seconds.end()); }
};

struct VelkaTcpLinkUnderAttack : VelkaTcpLink {
    // Each try waits for the session up to `patience`, far beyond what the
    // codec needs even on a loaded machine; a run stops at the first try that
    // does not complete.
    CodecTries codecTries(unsigned count, std::chrono::seconds patience)
    {
        using std::chrono::steady_clock;
        CodecTries result;
        for (unsigned i = 0; i < count && result.tries == result.completed; ++i) {
            velka::TcpClientTransport transport(reactor, netaddr::netaddr("127.0.0.1", server->port(), IPPROTO_TCP),
                                                clientContext.get(), {.retryDelayMs = 10});
            CodecEnd codec(transport);
            const auto start = steady_clock::now();
            codec.connect(true);
            ++result.tries;
            if (turnUntil(
                    reactor, [&] { return codec.ups == 1; }, start + patience)) {
                ++result.completed;
                result.atOnce += codec.errors == 0 && codec.closed == 0;
                result.seconds.push_back(std::chrono::duration<double>(steady_clock::now() - start).count());
            }
            codec.bus.disconnect();
            // The camera listens again once it has seen the codec go.
            turnUntil(
                reactor, [&] { return camera->ups == camera->errors + camera->closed; },
                steady_clock::now() + patience);
        }
        return result;
    }
};

TEST_F(VelkaTcpLinkUnderAttack, CodecCompletesItsSessionWhileOthersHoldThePlaces)
{
    using std::chrono::steady_clock;
    const std::vector<std::string> oneAddress{"127.0.0.2"};
    const std::vector<std::string> eightAddresses{"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5",
                                                  "127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9"};
    const std::string hello = linktest::clientHello(clientContext.get());
    ASSERT_GT(hello.size(), 2u);
    const struct {
        const char* name;
        const std::vector<std::string>& sources;
        std::string prefix;
        // Places the attack holds at full strength.
        size_t held;
    } cases[] = {
        {"silent, one address", oneAddress, "", 2},
        {"half a ClientHello, one address", oneAddress, hello.substr(0, hello.size() / 2), 2},
        {"silent, eight addresses", eightAddresses, "", 8},
        {"half a ClientHello, eight addresses", eightAddresses, hello.substr(0, hello.size() / 2), 8},
    };
    serveCamera({}, false, "127.0.0.1");
    // The codec's sessions without an attack, on the same machine at the
    // same time, are the measure of its sessions under one.
    const CodecTries calm = codecTries(20, std::chrono::seconds(20));
    ASSERT_EQ(calm.completed, 20u);
    printf("no attack: the slowest session after %.3f s\n", calm.worst());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t linesBefore = cap.lines().size();
        const auto start = steady_clock::now();
        CodecTries tries;
        {
            linktest::PlaceHolders attack(server->port(), c.sources, 64, c.prefix);
            // The attack is at full strength once every connection has been
            // made; the bound only keeps a broken attack from hanging.
            turnUntil(
                reactor, [&] { return attack.connected() >= 64 && server->handshakesInProgress() >= c.held; },
                start + std::chrono::seconds(10));
            // Judged by whether the codec's first connection is the one that
            // completes, not by the clock; one try in twenty may need more.
            tries = codecTries(20, std::chrono::seconds(20));
            printf("%s: %u of %u sessions, %u on the first connection, the slowest after %.3f s; %lu attack "
                   "connections dropped\n",
                   c.name, tries.completed, tries.tries, tries.atOnce, tries.worst(), attack.drops());
        }
        EXPECT_EQ(tries.completed, 20u);
        EXPECT_GE(tries.atOnce, 19u);
        // A connection the kernel's queue has no room for waits for its
        // next SYN, a second after the first; the codec's sessions under
        // the attack must stay as fast as without one, within a margin that
        // a loaded machine does not reach.
        EXPECT_LT(tries.worst(), 0.6 + 3 * calm.worst())
            << "the slowest session without an attack took " << calm.worst() << " s";
        // A few lines a second for the attack, a few for each session.
        const double seconds = std::chrono::duration<double>(steady_clock::now() - start).count();
        const size_t lines = cap.lines().size() - linesBefore;
        EXPECT_LE(lines, 20 * tries.tries + 4 * seconds + 20) << "over " << seconds << " s";
    }
}

// A plain TCP connection to the camera on 127.0.0.1 from `source`, not
// blocking.
int connectFrom(unsigned short port, const char* source)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    return fd;
}

TEST_F(VelkaTcpLinkUnderAttack, ANewcomerFromAFreshAddressTakesThePlaceOfTheOldestUnansweredHandshake)
{
    CameraEnd& camera =
        serveCamera({.tlsHandshakeMs = 60000, .tlsHandshakes = 3, .tlsSilentMs = 60000, .tlsHandshakesPerAddress = 1},
                    false, "127.0.0.1");
    const unsigned short port = server->port();
    // The codec is answered first, then two others take the other places.
    SteppedTlsClient codec(connectFrom(port, "127.0.0.1"), clientContext.get());
    ASSERT_EQ(codec.step(), 0);
    ASSERT_TRUE(pollUntil(reactor, [&] { return codec.serverAnswered(); }));
    const int older = connectFrom(port, "127.0.0.2");
    ASSERT_TRUE(pollUntil(reactor, [&] { return server->handshakesInProgress() == 2; }));
    const int newer = connectFrom(port, "127.0.0.3");
    ASSERT_TRUE(pollUntil(reactor, [&] { return server->handshakesInProgress() == 3; }));

    // A second one from an address that has its place is refused...
    const int again = connectFrom(port, "127.0.0.3");
    ASSERT_TRUE(pollUntil(reactor, [&] { return closedByServer(again); }));
    close(again);
    // ...one from an address without a place takes the older one's.
    const int fresh = connectFrom(port, "127.0.0.4");
    ASSERT_TRUE(pollUntil(reactor, [&] { return closedByServer(older); }));
    close(older);
    ASSERT_TRUE(pollUntil(reactor, [&] { return server->handshakesInProgress() == 3; }));
    EXPECT_FALSE(closedByServer(newer));
    EXPECT_FALSE(closedByServer(fresh));
    EXPECT_TRUE(cap.contains("velka: 1 TLS handshakes in progress from 127.0.0.3; refusing 127.0.0.3:")) << cap.text();
    // The place taken is a line of its own kind: no flood of refusals hides
    // that a handshake was dropped.
    EXPECT_TRUE(cap.contains("velka: 3 TLS handshakes in progress; dropping 127.0.0.2:")) << cap.text();

    int state = 0;
    ASSERT_TRUE(pollUntil(reactor, [&] { return (state = codec.step()) != 0; }));
    ASSERT_EQ(state, 1) << cap.text();
    codec.write(linktest::codecGreeting());
    ASSERT_TRUE(pollUntil(reactor, [&] { return camera.ups == 1; })) << cap.text();
    this->camera.reset();
    server.reset();
    EXPECT_FALSE(cap.contains("similar lines suppressed")) << cap.text();
    close(newer);
    close(fresh);
}

TEST_F(VelkaTcpLinkUnderAttack, AConnectionThatSaysNothingIsDroppedLongBeforeOneThatHasSpoken)
{
    serveCamera({.tlsHandshakeMs = 60000, .tlsSilentMs = 300}, false, "127.0.0.1");
    const std::string hello = linktest::clientHello(clientContext.get());
    // Its first bytes are there before the camera accepts it.
    const int speaking = connectFrom(server->port(), "127.0.0.2");
    pollfd connected{speaking, POLLOUT, 0};
    ASSERT_EQ(poll(&connected, 1, 10000), 1);
    ASSERT_EQ(send(speaking, hello.data(), 2, MSG_NOSIGNAL), 2);
    ASSERT_TRUE(pollUntil(reactor, [&] { return server->handshakesInProgress() == 1; }));
    const int silent = connectFrom(server->port(), "127.0.0.3");
    ASSERT_TRUE(pollUntil(reactor, [&] { return closedByServer(silent); }));
    close(silent);
    EXPECT_TRUE(cap.contains("velka: TLS handshake with 127.0.0.3:")) << cap.text();
    // The silent one's limit has passed for the other one too.
    EXPECT_FALSE(closedByServer(speaking));
    EXPECT_EQ(server->handshakesInProgress(), 1u);
    close(speaking);
}

// Connections from `source` to the camera on 127.0.0.1, one after another
// on a thread of their own, each closed as soon as its TLS handshake has
// completed.
class HandshakeFlood {
public:
    HandshakeFlood(unsigned short port, SSL_CTX* context, const char* source, unsigned count)
        : thread_([this, port, context, source, count] { run(port, context, source, count); })
    {
    }
    ~HandshakeFlood() { thread_.join(); }
    HandshakeFlood(const HandshakeFlood&) = delete;
    HandshakeFlood& operator=(const HandshakeFlood&) = delete;
    bool done() const { return done_; }
    unsigned completed() const { return completed_; }

private:
    void run(unsigned short port, SSL_CTX* context, const char* source, unsigned count)
    {
        for (unsigned i = 0; i < count; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, source, &from.sin_addr);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(port);
            inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
            SSL* ssl = SSL_new(context);
            if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 && SSL_set_fd(ssl, fd) == 1 &&
                SSL_connect(ssl) == 1) {
                ++completed_;
                SSL_shutdown(ssl);
            }
            SSL_free(ssl);
            close(fd);
        }
        done_ = true;
    }

    std::atomic<unsigned> completed_{0};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

TEST_F(VelkaTcpLinkUnderAttack, HandshakesThatCompleteAndCloseLeaveAFewLinesOfEachKind)
{
    using std::chrono::steady_clock;
    CameraEnd& camera = serveCamera({}, false, "127.0.0.1");
    velka::TcpClientTransport transport(reactor, netaddr::netaddr("127.0.0.1", server->port(), IPPROTO_TCP),
                                        clientContext.get(), {.retryDelayMs = 10});
    CodecEnd codec(transport);
    codec.connect(false);
    ASSERT_TRUE(pollUntil(reactor, [&] { return codec.ups == 1 && camera.ups == 1; })) << cap.text();

    cap.clear();
    const auto start = steady_clock::now();
    {
        HandshakeFlood flood(server->port(), clientContext.get(), "127.0.0.2", 300);
        ASSERT_TRUE(turnUntil(
            reactor, [&] { return flood.done(); }, start + std::chrono::seconds(120)));
        EXPECT_EQ(flood.completed(), 300u);
    }
    // A completed handshake still replaces the codec...
    EXPECT_EQ(codec.errors + codec.closed, 1) << cap.text();
    EXPECT_TRUE(cap.contains("velka: New client connecting while session is in progress\n")) << cap.text();
    // ...and the next codec is served.
    velka::TcpClientTransport next(reactor, netaddr::netaddr("127.0.0.1", server->port(), IPPROTO_TCP),
                                   clientContext.get(), {.retryDelayMs = 10});
    CodecEnd nextCodec(next);
    nextCodec.connect(false);
    ASSERT_TRUE(pollUntil(reactor, [&] { return nextCodec.ups == 1 && camera.ups == 2; })) << cap.text();

    // Per kind (the codec replaced, connected, greeted, closed, each TLS and
    // bus ending, disconnected) the first line of each 5-second window and
    // the count of the ones held back; before, about five lines a handshake.
    const double seconds = std::chrono::duration<double>(steady_clock::now() - start).count();
    const size_t lines = cap.lines().size();
    printf("300 handshakes that complete and close: %zu lines in %.1f s\n", lines, seconds);
    EXPECT_LE(lines, 2 * 16 * (1 + static_cast<size_t>(seconds / 5))) << "over " << seconds << " s:\n"
                                                                      << cap.text().substr(0, 4000);
}

TEST_F(VelkaTcpLink, PlainTcpServerClosesClientsWhileIdleAndReportsAPortInUseLater)
{
    velka::TcpServerTransport first(reactor, netaddr::netaddr("::1", 0, IPPROTO_TCP), nullptr, "lo");
    CameraEnd idle(first);
    idle.connect(false);
    idle.bus.disconnect();
    const int early = socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(first.port());
    address.sin6_addr = in6addr_loopback;
    ASSERT_EQ(connect(early, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_TRUE(
        pollUntil(reactor, [&] { return cap.contains("velka: Connection attempt in disconnected state from ::1:"); }));
    char byte;
    EXPECT_EQ(recv(early, &byte, 1, 0), 0);
    close(early);

    velka::TcpServerTransport second(reactor, netaddr::netaddr("::1", first.port(), IPPROTO_TCP), nullptr, "lo",
                                     {.retryDelayMs = 10});
    CameraEnd busy(second);
    busy.connect(false);
    EXPECT_TRUE(cap.contains("velka: connectImpl: bind failed: Address already in use\n"));
    EXPECT_EQ(busy.errors, 0);
    ASSERT_TRUE(pollUntil(reactor, [&] { return busy.errors == 1; }));
}

} // namespace
