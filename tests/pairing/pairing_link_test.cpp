// A camera's pairing server on a loopback port, paired by the codec's
// stand-in, reached by the openssl command line and by hostile peers, and
// the codec link served with the context it hands over.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "codec_pairing/pairing_client.h"
#include "eventlog/capture.h"
#include "pairing_support.h"
#include "peripheral_pairing/pairingMessage.h"
#include "peripheral_pairing/pairingUtil.h"
#include "peripheral_pairing/peripheral_pairing.h"
#include "testsupport/netns_fixture.h"
#include "testsupport/poll_until.h"
#include "velka/tcp_client_transport.h"
#include "velka/tcp_server_transport.h"
#include "velka_transport_testing/link_support.h"

namespace {

using codecsim::PairingClient;
using pairingtest::run;

std::atomic<int> disconnects{0};
std::mutex statusLock;
clientAddressTexts lastStatus{};

void onDisconnect(void* context)
{
    static_cast<std::atomic<int>*>(context)->fetch_add(1);
}
void onStatus(clientAddressTexts* texts)
{
    std::lock_guard lock(statusLock);
    lastStatus = *texts;
}

// Lines of the log that are exactly `line`.
size_t linesEqual(const evlog::Capture& cap, const std::string& line)
{
    size_t n = 0;
    for (const std::string& l : cap.lines())
        n += l == line;
    return n;
}

// The most often written line and how often, to show in a failure.
std::string mostWritten(const evlog::Capture& cap)
{
    std::map<std::string, size_t> seen;
    std::pair<std::string, size_t> most;
    for (const std::string& l : cap.lines())
        if (++seen[l] > most.second)
            most = {l, seen[l]};
    return std::to_string(most.second) + " x " + most.first;
}

// Polls `done` while the server runs on its thread.
bool eventually(const std::function<bool()>& done)
{
    for (int i = 0; i < 500; ++i) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// A TLS 1.2 client that sends "Unknown" messages again and again and never
// reads the answers. Its own receive buffer is small, so that the camera's
// answers back up quickly.
class NonReadingTlsPeer {
public:
    NonReadingTlsPeer() : context_(SSL_CTX_new(TLS_client_method())) {}
    ~NonReadingTlsPeer()
    {
        SSL_free(ssl_);
        if (fd_ >= 0)
            close(fd_);
        SSL_CTX_free(context_);
    }
    NonReadingTlsPeer(const NonReadingTlsPeer&) = delete;
    NonReadingTlsPeer& operator=(const NonReadingTlsPeer&) = delete;

    bool connect(unsigned short port)
    {
        fd_ = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_loopback;
        address.sin6_port = htons(port);
        // The camera opens its port in its first cycle.
        if (!eventually([&] { return ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0; }))
            return false;
        SSL_CTX_set_max_proto_version(context_, TLS1_2_VERSION);
        ssl_ = SSL_new(context_);
        SSL_set_fd(ssl_, fd_);
        if (SSL_connect(ssl_) != 1)
            return false;
        return fcntl(fd_, F_SETFL, O_NONBLOCK) == 0;
    }
    // Writes until the camera has taken nothing for 300 ms; true when it
    // stopped taking.
    bool floodUntilRefused()
    {
        std::string batch;
        for (int i = 0; i < 100; ++i)
            batch += "VPPMF;0018;02;040;";
        for (int round = 0; round < 100000; ++round) {
            const int n = SSL_write(ssl_, batch.data(), static_cast<int>(batch.size()));
            if (n > 0)
                continue;
            if (SSL_get_error(ssl_, n) != SSL_ERROR_WANT_WRITE)
                return false;
            pollfd p{fd_, POLLOUT, 0};
            if (poll(&p, 1, 300) == 0)
                return true;
        }
        return false;
    }

private:
    SSL_CTX* context_;
    SSL* ssl_ = nullptr;
    int fd_ = -1;
};

struct PairingLink : testing::Test {
    void SetUp() override
    {
        pairingtest::useTestEnvironment();
        pairingtest::layOut(root);
        ASSERT_FALSE(pairingtest::dhParameters().empty());
        disconnects = 0;
        peripheral_pairing_set_disconnect_func(onDisconnect, &disconnects);
        peripheral_pairing_set_status_func(onStatus);
        ASSERT_TRUE(server.init()) << cap.text();
        ASSERT_NE(server.context, nullptr);
        server.run();
        // The server's thread opens the port in its first turn.
        ASSERT_TRUE(testsupport::waitUntil([] { return testsupport::listening(pairingtest::port); })) << cap.text();
    }
    void TearDown() override
    {
        server.pause();
        peripheral_pairing_set_disconnect_func(nullptr, nullptr);
        peripheral_pairing_set_status_func(nullptr);
    }

    bool connect(PairingClient& codec, const char* host = "::1") { return codec.connect(host, pairingtest::port); }
    std::string advertising() const { return root.read("/config/sysconfig/peripheral"); }

    testsupport::TempSysroot root;
    evlog::Capture cap;
    pairingtest::Server server;
};

TEST_F(PairingLink, CodecPairsOverTlsExchangesParametersReceivesAFileAndUnpairs)
{
    PairingClient codec;
    ASSERT_TRUE(connect(codec));
    ASSERT_TRUE(codec.pair());
    EXPECT_TRUE(root.exists("/run/ispaired"));
    EXPECT_EQ(root.read("/run/ispaired"), "#This file is generated from PeripheralPairing\n\n");
    EXPECT_NE(advertising().find("ADVERTISING=stop"), std::string::npos);
    EXPECT_EQ(peripheral_pairing_is_paired(), 1);

    // The camera's certificate request, signed by the codec's authority,
    // becomes the certificate it presents on the pairing connection.
    ASSERT_TRUE(codec.exchangeCertificate()) << cap.text();
    ASSERT_TRUE(codec.tls());
    ASSERT_NE(codec.peerCertificate, nullptr);
    EXPECT_EQ(X509_cmp(codec.peerCertificate, codec.issued), 0);
    FILE* stored = fopen(root.path("/config/peripheral/cert.pem").c_str(), "r");
    X509* onDisk = PEM_read_X509(stored, nullptr, nullptr, nullptr);
    fclose(stored);
    ASSERT_NE(onDisk, nullptr);
    EXPECT_EQ(X509_cmp(onDisk, codec.issued), 0);
    X509_free(onDisk);
    EXPECT_EQ(peripheral_pairing_is_paired(), 0);

    // Inside TLS the codec pairs again. When it comes back from the same
    // address, the camera keeps the pairing, and the first ping on the new
    // connection makes it ask for the codec's values.
    ASSERT_TRUE(codec.pair());
    ASSERT_TRUE(codec.ping());
    EXPECT_EQ(peripheral_pairing_is_paired(), 1);
    PairingClient again;
    ASSERT_TRUE(connect(again));
    ASSERT_TRUE(again.ping());
    EXPECT_FALSE(codec.receive(1000).has_value()); // the old connection was closed
    EXPECT_EQ(again.requestParameter("link:swver"), "9.1.2");
    EXPECT_EQ(again.requestParameter("link:hwver"), "camera-board-3");
    EXPECT_EQ(again.requestParameter("link:hwSerialNo"), "SN123456");
    // The camera's own addresses, refreshed from the interface it serves.
    EXPECT_EQ(again.requestParameter("link:ipv4:address"), "127.0.0.1");
    EXPECT_EQ(again.requestParameter("link:ipv6:address:global"), "::1");
    // Answered while the codec read the camera's answers.
    EXPECT_TRUE(eventually([] {
        std::lock_guard lock(statusLock);
        return std::string(lastStatus.ipv4) == "192.0.2.7" && std::string(lastStatus.ipv6Global) == "2001:db8::7";
    })) << cap.text();

    // A local request sends the certificate byte for byte; the key is not
    // the peer's to have.
    EXPECT_EQ(sendInternalMessage(14, 0, "/config/peripheral/key.pem:key.pem"), 1);
    EXPECT_EQ(sendInternalMessage(14, 0, "/config/peripheral/cert.pem:camera.pem"), 1);
    ASSERT_TRUE(again.pumpUntil([&] { return again.files.count("camera.pem") > 0; }));
    EXPECT_EQ(again.files["camera.pem"], root.read("/config/peripheral/cert.pem"));
    EXPECT_EQ(again.files.count("key.pem"), 0u);
    EXPECT_TRUE(cap.contains("peripheral_pairing: refusing to send /config/peripheral/key.pem\n"));

    ASSERT_TRUE(again.unpair());
    EXPECT_TRUE(
        eventually([&] { return disconnects == 1 && advertising().find("ADVERTISING=start") != std::string::npos; }));
    EXPECT_FALSE(root.exists("/run/ispaired"));
    EXPECT_EQ(peripheral_pairing_is_paired(), 0);
}

TEST_F(PairingLink, OpensslClientAndTheVelkaCodecLinkAcceptTheCameraCertificate)
{
    PairingClient codec;
    ASSERT_TRUE(connect(codec));
    ASSERT_TRUE(codec.pair());
    const std::string cert = root.path("/config/peripheral/cert.pem");
    int status = -1;
    const std::string out = run("openssl s_client -connect [::1]:" + std::to_string(pairingtest::port) +
                                    " -tls1_2 -CAfile " + cert + " -verify_return_error </dev/null 2>&1",
                                &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("Verify return code: 0 (ok)"), std::string::npos) << out;
    EXPECT_NE(out.find("CN = Root CA"), std::string::npos) << out;
    // The camera's Diffie-Hellman parameters allow DHE key exchange.
    const std::string dhe = run("openssl s_client -connect [::1]:" + std::to_string(pairingtest::port) +
                                    " -tls1_2 -cipher DHE-RSA-AES128-GCM-SHA256 -CAfile " + cert + " </dev/null 2>&1",
                                &status);
    EXPECT_EQ(status, 0) << dhe;
    EXPECT_NE(dhe.find("DHE-RSA-AES128-GCM-SHA256"), std::string::npos) << dhe;
    // The pairing connection speaks TLS 1.2 at most.
    const std::string newer = run(
        "openssl s_client -connect [::1]:" + std::to_string(pairingtest::port) + " -tls1_3 </dev/null 2>&1", &status);
    EXPECT_NE(status, 0) << newer;

    // The handed-over context serves the codec link.
    socklib::Listener reactor{20};
    velka::TcpServerTransport transport(reactor, netaddr::netaddr("::1", 0, IPPROTO_TCP), server.context, "lo");
    linktest::CameraEnd camera(transport);
    camera.connect();
    ASSERT_NE(transport.port(), 0);
    SSL_CTX* trusting = SSL_CTX_new(TLS_client_method());
    ASSERT_EQ(SSL_CTX_load_verify_locations(trusting, cert.c_str(), nullptr), 1);
    SSL_CTX_set_verify(trusting, SSL_VERIFY_PEER, nullptr);
    {
        velka::TcpClientTransport link(reactor, netaddr::netaddr("::1", transport.port(), IPPROTO_TCP), trusting);
        linktest::CodecEnd codecEnd(link);
        codecEnd.connect(false);
        EXPECT_TRUE(linktest::pollUntil(reactor, [&] { return camera.ups == 1 && codecEnd.ups == 1; })) << cap.text();
    }
    SSL_CTX_free(trusting);
}

TEST_F(PairingLink, CodecStandInProgramPairsAndReadsTheCameraValues)
{
    const char* bin = getenv("KV_BIN_DIR");
    if (!bin)
        GTEST_SKIP() << "KV_BIN_DIR names the directory of the programs";
    int status = -1;
    const std::string out =
        run(std::string(bin) + "/codec-pairing ::1 " + std::to_string(pairingtest::port) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out << cap.text();
    EXPECT_NE(out.find("paired over TLS\n"), std::string::npos) << out;
    EXPECT_NE(out.find("link:swver=9.1.2\n"), std::string::npos) << out;
    EXPECT_NE(out.find("link:hwSerialNo=SN123456\n"), std::string::npos) << out;
    EXPECT_NE(out.find("unpaired\n"), std::string::npos) << out;
    EXPECT_TRUE(eventually([] { return disconnects == 1; }));
}

TEST_F(PairingLink, StalledPeerDoesNotHoldUpTheNextOne)
{
    // Half a TLS record, then silence: the handshake waits without
    // blocking the pairing task.
    PairingClient stalled;
    ASSERT_TRUE(connect(stalled));
    ASSERT_TRUE(stalled.sendRaw(std::string("\x16\x03\x01\x02\x00\x01", 6)));
    PairingClient partial;
    ASSERT_TRUE(connect(partial));
    ASSERT_TRUE(partial.sendRaw("VPPMF;0030;02;012;1:a"));
    PairingClient codec;
    ASSERT_TRUE(connect(codec));
    EXPECT_TRUE(codec.pair());
    EXPECT_TRUE(codec.ping());
}

TEST_F(PairingLink, PeerThatNeverReadsIsNoLongerReadAndHoldsUpNoOne)
{
    NonReadingTlsPeer flooder;
    ASSERT_TRUE(flooder.connect(pairingtest::port)) << cap.text();
    ASSERT_TRUE(flooder.floodUntilRefused()) << cap.text();
    // The internal API is still served while the flooder waits.
    EXPECT_EQ(sendInternalMessage(14, 0, "/etc/passwd:x"), 1);
    EXPECT_TRUE(eventually([&] { return cap.contains("peripheral_pairing: refusing to send /etc/passwd\n"); }));
    // A codec coming now is answered at once.
    PairingClient codec;
    ASSERT_TRUE(connect(codec));
    ASSERT_TRUE(codec.send(28));
    EXPECT_TRUE(codec.waitFor(29, 1000).has_value()) << cap.text();
    EXPECT_TRUE(codec.pair());
    EXPECT_TRUE(codec.ping());
}

TEST_F(PairingLink, PeerWhoseAnswersStayUnreadIsDroppedAfterTenSeconds)
{
    // The server's clock moves only by the steps below, however long the
    // flood takes on a loaded machine.
    pairingtest::freezeClock();
    NonReadingTlsPeer flooder;
    ASSERT_TRUE(flooder.connect(pairingtest::port)) << cap.text();
    ASSERT_TRUE(flooder.floodUntilRefused()) << cap.text();
    server.pause();
    EXPECT_LE(server.instance.outputLength, int(PAIRING_OUTPUT_LIMIT));
    EXPECT_NE(server.instance.clientIndex, -1);
    server.run();
    pairingtest::clockOffsetMs = 8000;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(cap.contains("peripheral_pairing: Peer did not read its answers: connection dropped\n"));
    pairingtest::clockOffsetMs = 10100;
    EXPECT_TRUE(eventually(
        [&] { return cap.contains("peripheral_pairing: Peer did not read its answers: connection dropped\n"); }));
    server.pause();
    EXPECT_EQ(server.instance.clientIndex, -1);
    EXPECT_EQ(server.instance.outputLength, 0);
}

TEST_F(PairingLink, ConnectionsThatComeAndGoRewriteTheAdvertisingFileOnlyWhenItChanges)
{
    struct stat first {};
    for (int i = 1; i <= 4; ++i) {
        PairingClient visitor;
        ASSERT_TRUE(connect(visitor));
        // Answered: the end of the visit before has been handled in full.
        ASSERT_TRUE(visitor.send(28));
        ASSERT_TRUE(visitor.waitFor(22).has_value());
        if (i >= 2) {
            struct stat now {};
            ASSERT_EQ(stat(root.path("/config/sysconfig/peripheral").c_str(), &now), 0);
            if (i == 2)
                first = now;
            EXPECT_EQ(now.st_ino, first.st_ino) << i; // a rename would bring a new inode
        }
        visitor.close();
        ASSERT_TRUE(eventually([&] { return disconnects == i; }));
    }
    EXPECT_TRUE(eventually([&] { return advertising().find("ADVERTISING=start") != std::string::npos; }));
    // A change is still written.
    PairingClient codec;
    ASSERT_TRUE(connect(codec));
    ASSERT_TRUE(codec.pair());
    EXPECT_NE(advertising().find("ADVERTISING=stop"), std::string::npos);
}

TEST_F(PairingLink, HostileMessagesAreAnsweredOrDroppedAndThePairingGoesOn)
{
    PairingClient codec;
    ASSERT_TRUE(connect(codec));
    ASSERT_TRUE(codec.pair());
    ASSERT_TRUE(codec.ping());
    for (int type = 0; type <= 40; ++type) {
        if (type == 1 || type == 5 || type == 24 || type == 30)
            continue; // they change the pairing, checked elsewhere
        for (const std::string& payload : {std::string(), std::string("1"), std::string("\xff\xfe\x00", 3),
                                           std::string(":::"), std::string(2030, 'A')}) {
            ASSERT_TRUE(codec.send(type, payload)) << type;
        }
    }
    for (const char* header : {"VPPMF;0018;00;008;", "VPPMF;0018;-1;008;", "VPPMF;0018;02;-08;", "VPPMF;2049;02;008;",
                               "VPPMF;0019;02;xyz;x", "VPPMF;;;;;;;;;;;;;"})
        ASSERT_TRUE(codec.sendRaw(header));
    // Let the answers to all of that go by.
    codec.pumpUntil([] { return false; }, 500);
    ASSERT_TRUE(codec.send(28));
    auto info = codec.waitFor(29);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->payload, std::string("4;Y;Y;\0", 7));
    auto version = codec.waitFor(22);
    ASSERT_TRUE(version.has_value());
    ASSERT_TRUE(codec.send(40));
    auto unknown = codec.waitFor(13);
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->payload, std::string("40;\0", 4));
    EXPECT_TRUE(codec.ping());
    EXPECT_EQ(peripheral_pairing_is_paired(), 1);
    EXPECT_TRUE(cap.contains("peripheral_pairing: File chunk refused: 0 bytes\n"));
    EXPECT_TRUE(cap.contains("peripheral_pairing: File transfer request refused: missing fields\n"));
}

TEST_F(PairingLink, CertificateIsTakenOnlyAfterARequestOnTheSameConnection)
{
    X509* valid = nullptr;
    X509* authority = nullptr;
    PairingClient codec;
    {
        PairingClient first;
        ASSERT_TRUE(connect(first));
        auto der = first.requestCertificate();
        ASSERT_TRUE(der.has_value());
        valid = X509_dup(first.sign(*der));
        ASSERT_NE(valid, nullptr);
        authority = X509_dup(first.authority());
    }
    const std::string before = root.read("/config/peripheral/cert.pem");
    // A certificate for the camera's own key, offered on a connection that
    // never asked for one, is refused.
    // The stored certificate stays, and the connection stays plain: no TLS
    // handshake was started by it.
    ASSERT_TRUE(connect(codec));
    ASSERT_TRUE(codec.sendCertificate(valid));
    EXPECT_TRUE(codec.ping());
    EXPECT_TRUE(cap.contains("peripheral_pairing: Certificate refused: no certificate request on this connection\n"));
    EXPECT_EQ(root.read("/config/peripheral/cert.pem"), before);
    EXPECT_TRUE(codec.ping());

    // After an "Encryption request" on this connection it is taken; bytes
    // that are no certificate are not.
    ASSERT_TRUE(codec.requestCertificate().has_value());
    ASSERT_TRUE(codec.send(27, "\x30\x82\x01"));
    ASSERT_TRUE(codec.send(28));
    ASSERT_TRUE(codec.waitFor(22).has_value());
    EXPECT_TRUE(cap.contains("peripheral_pairing: Error decoding cert\n"));
    EXPECT_TRUE(cap.contains("peripheral_pairing: failed decoding certificate\n"));
    ASSERT_TRUE(codec.sendCertificate(valid));
    EXPECT_TRUE(codec.startTls(authority)) << cap.text();
    ASSERT_NE(codec.peerCertificate, nullptr);
    EXPECT_EQ(X509_cmp(codec.peerCertificate, valid), 0);
    EXPECT_NE(root.read("/config/peripheral/cert.pem"), before);
    X509_free(valid);
    X509_free(authority);
}

TEST_F(PairingLink, LocalCallerOfAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to call as another user";
    PairingClient codec;
    ASSERT_TRUE(connect(codec));
    ASSERT_TRUE(codec.pair());
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        sockaddr_un address;
        socklen_t size = 0;
        const int fd = getInternalSocket(&address, &size, 0, pairingtest::apiName.c_str());
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), size) != 0)
            _exit(3);
        // The camera may hang up before or after the request is written.
        const ssize_t sent = write(fd, "005;000;000;", 12);
        char byte;
        const ssize_t answered = sent == 12 ? read(fd, &byte, 1) : 0;
        _exit(answered <= 0 ? 0 : 4);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(
        eventually([&] { return cap.contains("peripheral_pairing: internal API caller refused (uid 65534)\n"); }));
    EXPECT_TRUE(codec.ping());
    EXPECT_EQ(peripheral_pairing_is_paired(), 1);

    // The camera's own user unpairs.
    EXPECT_EQ(sendInternalMessage(5, 0, nullptr), 1);
    EXPECT_TRUE(codec.waitFor(5).has_value());
    EXPECT_TRUE(eventually([] { return disconnects == 1; }));
}

TEST_F(PairingLink, LocalCallerWhoseMessageStopsHalfWayIsDropped)
{
    PairingClient codec;
    ASSERT_TRUE(connect(codec));
    ASSERT_TRUE(codec.pair());
    sockaddr_un address;
    socklen_t size = 0;
    const int local = getInternalSocket(&address, &size, 0, pairingtest::apiName.c_str());
    ASSERT_GE(local, 0);
    ASSERT_EQ(::connect(local, reinterpret_cast<sockaddr*>(&address), size), 0);
    const timeval patience{5, 0};
    setsockopt(local, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    // A header announcing 987 bytes of payload, and three of them.
    ASSERT_EQ(write(local, "012;000;999;1:a", 15), 15);
    // A second goes by on the server's clock without the rest of it.
    const std::string dropped = "peripheral_pairing: internal API message incomplete: caller dropped\n";
    EXPECT_TRUE(eventually([&] {
        pairingtest::clockOffsetMs += 100;
        return cap.contains(dropped);
    })) << cap.text();
    char byte;
    EXPECT_EQ(read(local, &byte, 1), 0);
    close(local);
    EXPECT_TRUE(codec.ping());
    EXPECT_EQ(peripheral_pairing_is_paired(), 1);
}

TEST_F(PairingLink, SilentPeerLosesThePairingAfterSixSeconds)
{
    // The server's clock moves only by the steps below: on a loaded machine
    // the real time between them would otherwise run the 6 s out early.
    pairingtest::freezeClock();
    PairingClient codec;
    ASSERT_TRUE(connect(codec));
    ASSERT_TRUE(codec.pair());
    ASSERT_TRUE(codec.ping());
    // The pong goes out before the timeout is armed: one more round trip
    // makes sure the camera is done with the ping.
    ASSERT_TRUE(codec.send(28));
    ASSERT_TRUE(codec.waitFor(22).has_value());
    pairingtest::clockOffsetMs = 5900;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(disconnects, 0);
    pairingtest::clockOffsetMs = 6001;
    EXPECT_TRUE(eventually([] { return disconnects == 1; })) << cap.text();
    EXPECT_TRUE(cap.contains("peripheral_pairing: ping poll timeout\n"));
    EXPECT_TRUE(eventually([&] { return advertising().find("ADVERTISING=start") != std::string::npos; }));
    EXPECT_FALSE(codec.receive(1000).has_value()); // the connection is gone
}

TEST_F(PairingLink, SecondDeviceFindsTheCameraBusyAndTheSamePeerReconnects)
{
    // Nothing here waits for the ping timeout until the last step: however
    // slow the machine, the paired codec must not time out before then.
    pairingtest::freezeClock();
    PairingClient codec;
    ASSERT_TRUE(connect(codec, "::1"));
    ASSERT_TRUE(codec.pair());
    ASSERT_TRUE(codec.ping());
    PairingClient other;
    ASSERT_TRUE(connect(other, "127.0.0.1"));
    auto m = other.receive(5000);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->type, 19);
    EXPECT_TRUE(m->payload.empty());
    EXPECT_FALSE(other.receive(1000).has_value());
    EXPECT_TRUE(codec.ping());

    // The paired codec comes back from the same address: still paired.
    PairingClient again;
    ASSERT_TRUE(connect(again, "::1"));
    EXPECT_TRUE(again.ping());
    EXPECT_EQ(peripheral_pairing_is_paired(), 1);
    EXPECT_EQ(disconnects, 0);
    EXPECT_TRUE(cap.contains("peripheral_pairing: Got new connection from same peer\n"));

    // Back once more and silent: another device may now take over, which
    // ends the pairing first.
    pairingtest::thawClock();
    PairingClient quiet;
    ASSERT_TRUE(connect(quiet, "::1"));
    ASSERT_TRUE(quiet.send(28));
    ASSERT_TRUE(quiet.waitFor(22).has_value());
    PairingClient newcomer;
    ASSERT_TRUE(connect(newcomer, "127.0.0.1"));
    EXPECT_TRUE(eventually([] { return disconnects == 1; }));
    EXPECT_TRUE(newcomer.pair());
    EXPECT_EQ(peripheral_pairing_is_paired(), 1);
}

// Plain TCP visitors that connect and hang up, one after another: each kind
// of line is written once while the server's clock stands still, and the
// first line of the next five seconds comes after the number held back. The
// pairing itself goes on as before.
TEST_F(PairingLink, VisitorsThatConnectAndHangUpWriteEachKindOfLineOnceAnInterval)
{
    pairingtest::freezeClock();
    constexpr int visits = 30;
    for (int i = 1; i <= visits; ++i) {
        PairingClient visitor;
        ASSERT_TRUE(connect(visitor));
        visitor.close();
        // Each visit ends with the end of its pairing attempt.
        ASSERT_TRUE(eventually([&] { return disconnects == i; })) << i;
    }
    EXPECT_EQ(linesEqual(cap, "Peripheral_pairing: notifyDisconnect\n"), 1u);
    EXPECT_EQ(linesEqual(cap, "peripheral_pairing: Accepting connection from ::1\n"), 1u);
    EXPECT_LE(cap.lines().size(), 10u) << mostWritten(cap);

    pairingtest::clockOffsetMs += 5000;
    PairingClient visitor;
    ASSERT_TRUE(connect(visitor));
    visitor.close();
    ASSERT_TRUE(eventually([&] { return disconnects == visits + 1; }));
    for (const char* kind : {"Peripheral_pairing: notifyDisconnect", "Peripheral_pairing: closing connection",
                             "peripheral_pairing: Accepting connection"})
        EXPECT_TRUE(cap.contains(std::string(kind) + ": " + std::to_string(visits - 1) + " similar lines suppressed\n"))
            << kind << "\n"
            << cap.text();
    EXPECT_EQ(linesEqual(cap, "Peripheral_pairing: notifyDisconnect\n"), 2u);

    // Held-back lines hold back nothing else: the codec pairs, and pairing
    // again from the paired address replaces its old connection.
    PairingClient codec;
    ASSERT_TRUE(connect(codec));
    ASSERT_TRUE(codec.pair());
    ASSERT_TRUE(codec.ping());
    PairingClient again;
    ASSERT_TRUE(connect(again));
    EXPECT_TRUE(again.ping());
    EXPECT_FALSE(codec.receive(1000).has_value()); // the old connection is gone
    EXPECT_EQ(peripheral_pairing_is_paired(), 1);
}

// "Reserved" messages by the thousand on a connection that stays.
TEST_F(PairingLink, AFloodOfReservedMessagesWritesItsFirstLineAndItsCount)
{
    pairingtest::freezeClock();
    PairingClient peer;
    ASSERT_TRUE(connect(peer));
    constexpr int flood = 1000;
    std::string batch;
    for (int i = 0; i < flood; ++i)
        batch += "VPPMF;0018;02;000;";
    ASSERT_TRUE(peer.sendRaw(batch));
    // Answered: every message before it has been read.
    ASSERT_TRUE(peer.send(28));
    ASSERT_TRUE(peer.waitFor(22).has_value());
    EXPECT_EQ(linesEqual(cap, "peripheral_pairing: reserved\n"), 1u);

    pairingtest::clockOffsetMs += 5000;
    ASSERT_TRUE(peer.sendRaw("VPPMF;0018;02;000;"));
    ASSERT_TRUE(peer.send(28));
    ASSERT_TRUE(peer.waitFor(22).has_value());
    EXPECT_TRUE(
        cap.contains("peripheral_pairing: reserved: " + std::to_string(flood - 1) + " similar lines suppressed\n"))
        << mostWritten(cap);
    EXPECT_EQ(linesEqual(cap, "peripheral_pairing: reserved\n"), 2u);
}

} // namespace
