// The camera process serving its codec link: a codec paired on 13491 reaches
// the control surface and software update over TLS on 13496, a newcomer
// replaces it only once its own handshake is done, a codec that cannot take
// software updates is refused without keeping the next one out, a package
// travels from a web server or the codec to the installer only when its
// signature holds, and no hostile codec keeps the camera from serving the
// next one.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "codec_pairing/codec_link.h"
#include "codec_pairing/pairing_client.h"
#include "pkgtestkit/pkgwriter.h"
#include "reactor/Listener.h"
#include "testsupport/camera_root.h"
#include "testsupport/netns_fixture.h"
#include "testsupport/poll_until.h"
#include "testsupport/progrun.h"
#include "testsupport/sysroot_fixture.h"
#include "testsupport/temp_dir.h"
#include "velka/packet.h"
#include "velka_link_fixtures/link_ends.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* camera_ip = "169.254.10.2";
constexpr unsigned short codec_port = 13496;
constexpr const char* target = "camera-board-3";

// One codec on the reactor of the test: every line it reports is kept.
struct Codec {
    Codec(socklib::Listener& reactor, SSL_CTX* context, codecsim::Offer offer = {})
        : link(
              reactor, netaddr::netaddr(camera_ip, codec_port, IPPROTO_TCP), context,
              [this](const std::string& line) { lines.push_back(line); }, offer)
    {
    }
    size_t count(const std::string& start) const
    {
        size_t n = 0;
        for (const auto& line : lines)
            n += line.rfind(start, 0) == 0;
        return n;
    }
    std::string text() const
    {
        std::string all;
        for (const auto& line : lines)
            all += line + "\n";
        return all;
    }
    std::vector<std::string> lines;
    codecsim::CodecLink link;
};

using testsupport::NotifySocket;

class CodecLinkProcess : public testing::Test {
protected:
    void SetUp() override
    {
        KV_SKIP_WITHOUT_NETNS();
        ns_ = std::make_unique<testsupport::NetNamespace>("kvlink");
        ASSERT_TRUE(ns_->add_camera_link("02:00:5e:10:00:02"));
        ASSERT_TRUE(testsupport::seed_camera_root(root_));
        root_.mkdir("/upgrade");
        // The camera's event log goes to a file the test reads while it runs.
        camera_ = std::make_unique<progrun::Child>(
            std::vector<std::string>{"sh", "-c",
                                     "exec ip netns exec " + ns_->name() + " " + progrun::bin("camera-sim") + " 2>" +
                                         log_dir_.path() + "/camera.log"},
            std::vector<std::string>{"KV_SYSROOT=" + root_.root(), "NOTIFY_SOCKET=" + notify_.path(),
                                     "KV_SWCHECK_COMMAND=" + progrun::bin("swcheck"),
                                     "KV_PCB_COMMAND=" + progrun::bin("pcb"), std::string("KV_PCB_TARGET=") + target});
        ASSERT_TRUE(notify_.ready(120000));
        // Readiness comes before the event loop builds the codec link's
        // server, and the pairing task opens its port on its own thread: a
        // codec connects once both listen.
        ASSERT_TRUE(testsupport::waitUntil([&] { return ns_->listening(13491) && ns_->listening(codec_port); }))
            << camera_log();
        inside_ = std::make_unique<testsupport::NetNamespace::Inside>(*ns_);
    }

    void TearDown() override
    {
        free_context();
        inside_.reset();
        if (camera_)
            stop_camera();
    }

    // Pairs as the codec does and keeps the camera key it saw.
    void pair()
    {
        codecsim::PairingClient pairing;
        ASSERT_TRUE(pairing.connect(camera_ip, 13491));
        ASSERT_TRUE(pairing.pair() && pairing.exchangeCertificate() && pairing.pair());
        context_ = codecsim::pinned_client_context(X509_get0_pubkey(pairing.issued));
        ASSERT_NE(context_, nullptr);
    }
    void free_context()
    {
        codecsim::free_pinned_client_context(context_);
        context_ = nullptr;
    }

    bool until(const std::function<bool()>& done) { return testsupport::pollUntil(reactor_, done, 1500); }
    bool up(Codec& codec)
    {
        codec.link.connect();
        return until([&] { return codec.link.up() || codec.link.downs > 0; }) && codec.link.up();
    }
    // The camera still answers a sound codec.
    void expect_served(const std::string& after)
    {
        Codec sound(reactor_, context_);
        ASSERT_TRUE(up(sound)) << after << "\n" << sound.text();
        sound.link.controller()->request_status();
        EXPECT_TRUE(until([&] { return sound.count("status ") > 0; })) << after << "\n" << sound.text();
        sound.link.disconnect();
    }

    std::string camera_log() const
    {
        std::ifstream in(log_dir_.path() + "/camera.log");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    bool logged(const std::string& text)
    {
        return until([&] { return camera_log().find(text) != std::string::npos; });
    }

    progrun::Result stop_camera()
    {
        kill(camera_->pid(), SIGTERM);
        progrun::Result result = camera_->wait();
        camera_.reset();
        return result;
    }

    testsupport::TempSysroot root_;
    testsupport::TempDir log_dir_;
    NotifySocket notify_;
    std::unique_ptr<testsupport::NetNamespace> ns_;
    std::unique_ptr<progrun::Child> camera_;
    std::unique_ptr<testsupport::NetNamespace::Inside> inside_;
    socklib::Listener reactor_{-1};
    SSL_CTX* context_ = nullptr;
};

// The stand-in program plays a script and writes its timeline: the link
// comes up with both interface pairs, tracking starts, and the camera
// reports its status, director state, framings with their crops, metadata
// and HDMI addresses.
TEST_F(CodecLinkProcess, StandInPairsConnectsTracksAndWritesTheTimeline)
{
    testsupport::TempDir dir;
    const std::string script = dir.path() + "/script";
    const std::string timeline = dir.path() + "/timeline";
    std::ofstream(script) << "# a codec's first seconds\nwait 1\nset_framing main C 5 0 30 0\nwait 2\n"
                             "request_platform_metrics\nwait 1\nquit\n";
    const progrun::Result codec = progrun::run({"ip", "netns", "exec", ns_->name(), progrun::bin("codec-pairing"),
                                                "--script", script, "--timeline", timeline, camera_ip});
    EXPECT_EQ(codec.exit_status, 0) << codec.err;
    std::ifstream in(timeline);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(codec.out.find(written), std::string::npos) << "the file holds what standard output shows";
    for (const char* expected :
         {" link up control=true update=true\n", " sent start_tracking\n", " update subscribed Korvane\n",
          " status standby=false sensors_on=true\n", " director_state ", " framing main lens=W ",
          " sent set_framing main C 5 0 30 0\n", " framing main lens=C pan=5.000 tilt=0.000 ",
          " crop=x:", " metadata bytes=", " crops(seq=", " physical_address main ", " platform_metrics ",
          " script: quit\n", " link down (closed by the codec)\n"})
        EXPECT_NE(written.find(expected), std::string::npos) << expected << "\n" << written;
    EXPECT_NE(codec.out.find("unpaired\n"), std::string::npos) << codec.out;
}

// A codec whose TLS handshake has not finished leaves the running session
// alone; once it has, it takes the camera over.
TEST_F(CodecLinkProcess, SecondCodecReplacesTheFirstOnlyOnceItsHandshakeIsDone)
{
    pair();
    Codec first(reactor_, context_);
    ASSERT_TRUE(up(first)) << first.text();
    ASSERT_TRUE(until([&] { return first.count("update subscribed Korvane") == 1; })) << first.text();

    // A newcomer that connects and says nothing.
    const int stalled = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(codec_port);
    inet_pton(AF_INET, camera_ip, &address.sin_addr);
    ASSERT_EQ(connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    for (int i = 1; i <= 3; ++i) {
        first.link.controller()->request_status();
        ASSERT_TRUE(until([&] { return first.count("status ") == static_cast<size_t>(i); })) << first.text();
    }
    EXPECT_TRUE(first.link.up());
    close(stalled);

    Codec second(reactor_, context_);
    ASSERT_TRUE(up(second)) << second.text();
    EXPECT_TRUE(until([&] { return !first.link.up(); })) << first.text();
    second.link.controller()->request_status();
    EXPECT_TRUE(until([&] { return second.count("status ") == 1; })) << second.text();
    EXPECT_TRUE(until([&] { return second.count("update subscribed Korvane") == 1; })) << second.text();

    EXPECT_TRUE(logged("velka: New client connecting while session is in progress")) << camera_log();
    EXPECT_EQ(stop_camera().exit_status, 0) << camera_log();
}

// A codec that offers software update but not the control pair may still
// update the camera; a peer that lacks the update pair is refused, and the
// next sound codec is served.
TEST_F(CodecLinkProcess, PeerWithoutTheUpdatePairIsRefusedAndTheNextCodecServed)
{
    pair();
    Codec update_only(reactor_, context_, codecsim::Offer{false, true});
    ASSERT_TRUE(up(update_only)) << update_only.text();
    ASSERT_TRUE(until([&] { return update_only.count("update subscribed Korvane") == 1; })) << update_only.text();
    update_only.link.updater()->check_upgrade({{"version", "9.9.9"}, {"targets", target}});
    EXPECT_TRUE(until([&] { return update_only.count("update do_upgrade_peripheral") == 1; })) << update_only.text();
    update_only.link.disconnect();

    for (int attempt = 1; attempt <= 2; ++attempt) {
        Codec control_only(reactor_, context_, codecsim::Offer{true, false});
        control_only.link.connect();
        EXPECT_TRUE(until([&] { return control_only.link.downs > 0; })) << control_only.text();
        EXPECT_FALSE(control_only.link.up());
        expect_served("after a peer without the update pair, attempt " + std::to_string(attempt));
    }

    EXPECT_TRUE(
        logged("on_bus_ready: Unable to negotiate Velka::KorvaneController interface. Software upgrade needed."))
        << camera_log();
    EXPECT_TRUE(logged("CRITICAL: Unable to negotiate software upgrade interface")) << camera_log();
    EXPECT_EQ(camera_log().find("velka: Connection attempt in disconnected state"), std::string::npos) << camera_log();
    EXPECT_EQ(stop_camera().exit_status, 0) << camera_log();
}

// A signed package comes from a web server in the camera's network or from
// the codec in chunks, is checked, and reaches the installer on request; a
// tampered one never does and the codec hears why; the installer's failure
// report is noticed.
TEST_F(CodecLinkProcess, SoftwareUpdateFromDownloadOrUploadToTheInstaller)
{
    pkgtest::PkgWriter writer;
    writer.option(2, "2.0.0").option(3, target);
    writer.file("/target.lst", std::string(target) + "\n").file("/bin/camcore.exec", "new camcore");
    testsupport::TempDir work;
    const pkgtest::Package good =
        writer.signed_with(pkgtest::builtin_private_key("dsa_release"), pkgtest::SignForm::Detached, work.path());
    pkgtest::Package bad = good;
    bad.bytes[bad.data_offsets.back()] ^= 1;
    fs::create_directories(work.path() + "/www");
    testsupport::write_file(work.path() + "/www/good.pkg", good.bytes);
    // Served inside the camera's namespace: this thread is in it.
    progrun::Child web(
        {"python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory", work.path() + "/www", "18080"});

    pair();
    Codec codec(reactor_, context_);
    ASSERT_TRUE(up(codec)) << codec.text();
    auto updater = codec.link.updater();
    const auto upload = [&](const std::string& bytes) {
        updater->start_upload(1, "pkg", static_cast<int>(bytes.size()));
        for (size_t offset = 0, chunk = 0; offset < bytes.size(); offset += 4000, ++chunk)
            updater->upload_chunk(static_cast<int>(chunk), bytes.substr(offset, 4000));
        updater->end_upload(1, "pkg");
    };

    upload(bad.bytes);
    ASSERT_TRUE(until([&] { return codec.count("update verification_failed") == 1; })) << codec.text();
    EXPECT_EQ(codec.count("update download_succeeded"), 0u) << codec.text();
    updater->start_install("codec");
    codec.link.controller()->request_status();
    ASSERT_TRUE(until([&] { return codec.count("status ") == 1; }));
    EXPECT_FALSE(root_.exists("/upgrade/pkg"));
    EXPECT_FALSE(root_.exists("/upgrade/pkg.tmp"));

    upload(good.bytes);
    ASSERT_TRUE(until([&] { return codec.count("update download_succeeded") == 1; })) << codec.text();
    EXPECT_EQ(codec.count("update chunk_stored "),
              (good.bytes.size() + 3999) / 4000 + (bad.bytes.size() + 3999) / 4000);

    // The download replaces the upload that is waiting.
    bool served = false;
    for (int i = 0; i < 200 && !served; ++i) {
        served = testsupport::shell("python3 -c 'import urllib.request; "
                                    "urllib.request.urlopen(\"http://127.0.0.1:18080/good.pkg\")' 2>/dev/null");
        if (!served)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(served) << "python3 -m http.server did not come up";
    updater->start_download("http://127.0.0.1:18080/good.pkg", "", "", "", "");
    ASSERT_TRUE(until([&] { return codec.count("update download_succeeded") == 2; })) << codec.text();
    updater->start_install("codec");
    codec.link.controller()->request_status();
    ASSERT_TRUE(until([&] { return codec.count("status ") == 2; }));
    EXPECT_EQ(root_.read("/upgrade/pkg"), good.bytes);

    // The installer outside the camera fails and says why.
    EXPECT_TRUE(logged("Start checking for installation failure")) << camera_log();
    root_.write("/tmp/install-error", "Target mismatch\n");
    EXPECT_TRUE(logged("Installation failure detected: Target mismatch!")) << camera_log();
    EXPECT_TRUE(logged("Rebooting system due to installation failure...")) << camera_log();
    EXPECT_NE(camera_log().find("SW image failed verification: "), std::string::npos) << camera_log();
    EXPECT_EQ(stop_camera().exit_status, 0) << camera_log();
}

// A web server that sends the start of a large package and then stalls, so
// that a download stays in progress for as long as the test wants.
class StallingWebServer {
public:
    explicit StallingWebServer(unsigned short port)
    {
        listening_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        setsockopt(listening_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok_ =
            bind(listening_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listening_, 1) == 0;
        thread_ = std::thread([this] {
            const int client = accept(listening_, nullptr, nullptr);
            if (client < 0)
                return;
            char request[4096];
            (void)!recv(client, request, sizeof request, 0);
            const std::string head = "HTTP/1.0 200 OK\r\nContent-Length: 100000000\r\n\r\n";
            (void)!send(client, head.data(), head.size(), MSG_NOSIGNAL);
            const std::string body(65536, 'p');
            (void)!send(client, body.data(), body.size(), MSG_NOSIGNAL);
            // Stalls until the camera gives up or the test ends.
            pollfd p{client, POLLIN, 0};
            while (!stop_ && poll(&p, 1, 100) == 0) {
            }
            close(client);
        });
    }
    ~StallingWebServer()
    {
        stop_ = true;
        shutdown(listening_, SHUT_RDWR);
        thread_.join();
        close(listening_);
    }
    bool ok() const { return ok_; }

private:
    int listening_ = -1;
    bool ok_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The codec goes away while its download runs: the download ends, the
// partial package goes, and the next codec is served.
TEST_F(CodecLinkProcess, ACodecThatLeavesMidDownloadLeavesNoPartialPackage)
{
    StallingWebServer web(18081);
    ASSERT_TRUE(web.ok());
    pair();
    Codec codec(reactor_, context_);
    ASSERT_TRUE(up(codec)) << codec.text();
    codec.link.updater()->start_download("http://127.0.0.1:18081/pkg", "", "", "", "");
    ASSERT_TRUE(
        until([&] { return root_.exists("/upgrade/pkg.tmp") && fs::file_size(root_.path("/upgrade/pkg.tmp")) > 0; }));
    codec.link.disconnect();
    EXPECT_TRUE(until([&] { return !root_.exists("/upgrade/pkg.tmp"); }));
    expect_served("after the download was dropped");
    EXPECT_FALSE(root_.exists("/upgrade/pkg"));
    EXPECT_EQ(stop_camera().exit_status, 0) << camera_log();
}

// Sessions that break the protocol after the handshake end that session
// only; the camera goes on serving the next codec.
TEST_F(CodecLinkProcess, HostileCodecsLeaveTheCameraServingTheNextOne)
{
    pair();
    const std::string greeting =
        linktest::greeting({velka::internal::typeIdKorvaneController(), velka::internal::typeIdSoftwareUpdater()},
                           {velka::internal::typeIdKorvaneObserver(), velka::internal::typeIdSoftwareUpdateObserver()});
    const auto frame = [](const std::function<void(velka::internal::Packet&)>& body) {
        velka::internal::Packet packet;
        body(packet);
        velka::internal::Packet prefix;
        prefix.serialize_unsigned(packet.size());
        return std::string(reinterpret_cast<const char*>(prefix.data()), prefix.size()) +
               std::string(reinterpret_cast<const char*>(packet.data()), packet.size());
    };
    // The camera's controller is type 1 in this greeting's order, its one
    // instance 1.
    const auto call = [&](unsigned type, unsigned method, const std::function<void(velka::internal::Packet&)>& args) {
        return frame([&](velka::internal::Packet& p) {
            p.serialize_unsigned(type);
            p.serialize_unsigned(1);
            p.serialize_unsigned(method);
            if (args)
                args(p);
        });
    };
    struct Case {
        const char* name;
        std::string bytes;
        bool ends_session;
    } cases[] = {
        {"garbage after the greeting", greeting + std::string(4096, '\xff'), true},
        {"a frame longer than any message", greeting + "\x8f\xff\xff\xff\x7f", true},
        {"a method nobody has", greeting + call(1, 99, {}) + call(0, 77, {}), false},
        {"an interface nobody offered", greeting + call(9, 1, {}), true},
        {"a call cut short", greeting + call(1, 14, [](velka::internal::Packet& p) { p.serialize_unsigned(0); }), true},
        {"a wrong salutation", "VELKO\n\x1b" + greeting, true},
    };
    for (const Case& c : cases) {
        SSL* ssl = SSL_new(context_);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(codec_port);
        inet_pton(AF_INET, camera_ip, &address.sin_addr);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << c.name;
        SSL_set_fd(ssl, fd);
        ASSERT_EQ(SSL_connect(ssl), 1) << c.name;
        SSL_write(ssl, c.bytes.data(), static_cast<int>(c.bytes.size()));
        if (c.ends_session) {
            // The camera's greeting comes first; then it closes. The limit
            // only keeps a camera that never closes from hanging the test.
            const timeval limit{20, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            char buffer[4096];
            int n;
            while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0) {
            }
            EXPECT_NE(SSL_get_error(ssl, n), SSL_ERROR_WANT_READ) << c.name << ": the session was not ended";
        }
        SSL_free(ssl);
        close(fd);
        expect_served(c.name);
    }

    // Numbers that are no numbers, through a sound stub.
    Codec nan_codec(reactor_, context_);
    ASSERT_TRUE(up(nan_codec));
    auto camera = nan_codec.link.controller();
    const float nan = std::nanf("");
    camera->start_tracking();
    camera->set_framing(Velka::CameraPipeline::main, Velka::Framing{'C', nan, 0, 30, 0});
    camera->set_framing(Velka::CameraPipeline::main, Velka::Framing{'W', 0, INFINITY, nan, nan});
    camera->set_config_parameter("head-detector", nan);
    camera->set_whiteboard_preset(Velka::Framing{'L', nan, nan, nan, nan}, nan);
    camera->set_panorama_framings(Velka::Framing{'L', nan, 0, 30, 0}, Velka::Framing{'R', 0, nan, 30, 0});
    camera->set_view_limits(Velka::Framing{'C', 0, 0, nan, 0});
    camera->estimate_panorama(nan);
    camera->ramp(Velka::CameraPipeline::main, Velka::Ramp{4000000000u, 4000000000u, 4000000000u});
    camera->request_status();
    EXPECT_TRUE(until([&] { return nan_codec.count("status ") == 1; })) << nan_codec.text();
    nan_codec.link.disconnect();
    expect_served("numbers that are no numbers");

    EXPECT_EQ(stop_camera().exit_status, 0) << camera_log();
}

} // namespace
