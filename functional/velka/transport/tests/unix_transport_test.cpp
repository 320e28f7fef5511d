#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "eventlog/eventlog.h"
#include "tls_support.h"
#include "velka/unix_domain_client_transport.h"
#include "velka/unix_domain_server_transport.h"
#include "velka_transport_testing/link_support.h"

namespace {

using linktest::CameraEnd;
using linktest::CodecEnd;
using linktest::pollUntil;

const velka::TransportLimits quickRetry{.retryDelayMs = 10};

struct VelkaUnixLink : testing::Test {
    // A served camera end, listening at `path`.
    CameraEnd& serveCamera()
    {
        server = std::make_unique<velka::UnixDomainServerTransport>(reactor, path, quickRetry);
        camera = std::make_unique<CameraEnd>(*server);
        camera->connect();
        return *camera;
    }

    // One more codec end, connecting now.
    CodecEnd& connectCodec(bool reconnect = false)
    {
        clients.push_back(std::make_unique<velka::UnixDomainClientTransport>(reactor, path, quickRetry));
        codecs.push_back(std::make_unique<CodecEnd>(*clients.back()));
        codecs.back()->connect(reconnect);
        return *codecs.back();
    }

    linktest::TempDir dir;
    std::string path = dir.file("link");
    socklib::Listener reactor{20};
    evlog::Capture cap;
    std::unique_ptr<velka::UnixDomainServerTransport> server;
    std::unique_ptr<CameraEnd> camera;
    std::vector<std::unique_ptr<velka::UnixDomainClientTransport>> clients;
    std::vector<std::unique_ptr<CodecEnd>> codecs;
};

TEST_F(VelkaUnixLink, CallsFlowAndTheLinkComesBackAfterTheClientLeaves)
{
    CameraEnd& camera = serveCamera();
    CodecEnd& codec = connectCodec();
    ASSERT_TRUE(pollUntil(reactor, [&] { return camera.ups == 1 && codec.ups == 1; }));

    codec.subscribe();
    codec.controller()->request_status();
    ASSERT_TRUE(pollUntil(reactor, [&] { return codec.codec->statuses == 1; }));

    codec.bus.disconnect();
    ASSERT_TRUE(pollUntil(reactor, [&] { return camera.closed == 1; }));
    EXPECT_EQ(camera.errors, 0);

    codec.connect(false);
    ASSERT_TRUE(pollUntil(reactor, [&] { return camera.ups == 2 && codec.ups == 2; }));
    codec.subscribe();
    codec.controller()->request_status();
    ASSERT_TRUE(pollUntil(reactor, [&] { return codec.codec->statuses == 2; }));
    EXPECT_EQ(camera.camera->requests, 2u);
}

TEST_F(VelkaUnixLink, SecondClientReplacesTheFirst)
{
    serveCamera();
    CodecEnd& first = connectCodec();
    ASSERT_TRUE(pollUntil(reactor, [&] { return first.ups == 1; }));

    CodecEnd& second = connectCodec();
    ASSERT_TRUE(pollUntil(reactor, [&] { return second.ups == 1 && first.closed == 1; }));
    EXPECT_TRUE(cap.contains("velka: New client connection while session is in progress\n"));
    EXPECT_EQ(camera->errors, 1);

    second.subscribe();
    second.controller()->request_status();
    ASSERT_TRUE(pollUntil(reactor, [&] { return second.codec->statuses == 1; }));
    EXPECT_EQ(first.codec->statuses, 0u);
}

TEST_F(VelkaUnixLink, MissingServerIsReportedLaterAndRetriedUntilItAppears)
{
    CodecEnd& codec = connectCodec(true);
    // Reported on a later turn: a bus that reconnects from its error
    // callback retries at the transport's pace instead of recursing.
    EXPECT_EQ(codec.errors, 0);
    EXPECT_TRUE(cap.contains("velka: connectImpl: connect() to '" + path + "' failed: No such file or directory\n"));
    ASSERT_TRUE(pollUntil(reactor, [&] { return codec.errors >= 3; }));

    CameraEnd& camera = serveCamera();
    ASSERT_TRUE(pollUntil(reactor, [&] { return codec.ups == 1 && camera.ups == 1; }));
}

TEST_F(VelkaUnixLink, StaleSocketFileIsReplaced)
{
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, path.size());
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(stale);

    CameraEnd& camera = serveCamera();
    CodecEnd& codec = connectCodec();
    ASSERT_TRUE(pollUntil(reactor, [&] { return camera.ups == 1 && codec.ups == 1; }));
}

TEST_F(VelkaUnixLink, ServerThatCannotBindRetriesAfterTheDelay)
{
    path = dir.file("missing-dir/link");
    CameraEnd& camera = serveCamera();
    EXPECT_EQ(camera.errors, 0);
    EXPECT_TRUE(cap.contains("velka: connectImpl: bind failed: No such file or directory\n"));
    ASSERT_TRUE(pollUntil(reactor, [&] { return camera.errors >= 2; }));
}

} // namespace
