#include <condition_variable>
#include <mutex>

#include "engine_fixture.h"
#include "servers.h"

namespace httptest {
namespace {

using Failure = jn::http::Failure;

std::string pattern(size_t n)
{
    std::string text(n, '\0');
    for (size_t i = 0; i < n; ++i)
        text[i] = static_cast<char>(i % 251);
    return text;
}

const std::string small_body = pattern(1000);
const size_t big_size = 32u << 20;

class NginxEngineTest : public EngineTest {
protected:
    static void SetUpTestSuite()
    {
        EngineTest::SetUpTestSuite();
        dir = new pkgtest::TempDir();
        ca = new TestCa(*dir);
        pkgtest::write_file(*dir / "www/small.txt", small_body);
        pkgtest::write_file(*dir / "www/big.bin", pattern(big_size));
        nginx = new Nginx(*dir, *ca);
    }
    static void TearDownTestSuite()
    {
        delete nginx;
        delete ca;
        delete dir;
    }
    void SetUp() override
    {
        if (find_program("nginx").empty())
            GTEST_SKIP() << "nginx is not installed (Debian package nginx-light)";
        if (!ca->ok)
            GTEST_SKIP() << "the openssl command could not make the test certificates";
        ASSERT_TRUE(nginx->ok()) << "nginx did not start; see " << (*dir / "nginx-error.log");
        EngineTest::SetUp();
    }

    static pkgtest::TempDir* dir;
    static TestCa* ca;
    static Nginx* nginx;
};

pkgtest::TempDir* NginxEngineTest::dir = nullptr;
TestCa* NginxEngineTest::ca = nullptr;
Nginx* NginxEngineTest::nginx = nullptr;

TEST_F(NginxEngineTest, ResumedDownloadAsksForTheRest)
{
    pkgtest::write_file(*dir / "part", std::string(400, 'x'));
    auto r = request(nginx->http("/small.txt"));
    r->config.resumeDownload = true;
    r->config.resumeFilePath = (*dir / "part");
    run(r);
    ASSERT_EQ(r->ends, 1) << r->message;
    EXPECT_EQ(r->getResponseCode(), 206);
    EXPECT_EQ(r->body, small_body.substr(400));
}

TEST_F(NginxEngineTest, ResumeBeyondTheEndIsRefused)
{
    pkgtest::write_file(*dir / "toolong", std::string(2000, 'x'));
    auto r = request(nginx->http("/small.txt"));
    r->config.resumeDownload = true;
    r->config.resumeFilePath = (*dir / "toolong");
    run(r);
    // libcurl hands a 416 answer to a resumed download over as a finished
    // transfer, so the status decides.
    EXPECT_EQ(r->failures, 1);
    EXPECT_EQ(r->failure, Failure::HttpErrorCode);
    EXPECT_EQ(r->message, "HTTP code=416");
    EXPECT_EQ(r->getResponseCode(), 416);
}

TEST_F(NginxEngineTest, SizeLimit)
{
    auto r = request(nginx->http("/small.txt"));
    r->config.sizeLimit = 999;
    run(r);
    EXPECT_EQ(r->failure, Failure::ProtocolFailure); // CURLE_FILESIZE_EXCEEDED
    auto fits = request(nginx->http("/small.txt"));
    fits->config.sizeLimit = 1000;
    run(fits);
    EXPECT_EQ(fits->ends, 1);
}

TEST_F(NginxEngineTest, RedirectsAreFollowedAndRecorded)
{
    auto followed = request(nginx->http("/r1"));
    run(followed);
    ASSERT_EQ(followed->ends, 1);
    EXPECT_EQ(followed->getResponseCode(), 200);
    EXPECT_EQ(followed->body, small_body);
    EXPECT_EQ(followed->getRedirectUrl(), nginx->http("/small.txt"));
    EXPECT_EQ(followed->getRedirectCount(), 1);

    auto five = request(nginx->http("/h2"));
    run(five);
    EXPECT_EQ(five->ends, 1);

    auto six = request(nginx->http("/h1"));
    run(six);
    EXPECT_EQ(six->failure, Failure::ProtocolFailure); // too many redirects

    auto own = request(nginx->http("/r1"));
    own->config.callerHandlesRedirects = true;
    run(own);
    ASSERT_EQ(own->ends, 1);
    EXPECT_EQ(own->getResponseCode(), 302);
    EXPECT_EQ(own->getRedirectUrl(), nginx->http("/r2"));
}

TEST_F(NginxEngineTest, TlsVerification)
{
    auto trusted = request(nginx->https("/small.txt"));
    trusted->config.caFile = ca->ca;
    trusted->config.minTlsVersion = jn::http::MinTlsVersion::tls1_2;
    trusted->config.collectTimingData = true;
    run(trusted);
    ASSERT_EQ(trusted->ends, 1) << trusted->message;
    EXPECT_EQ(trusted->body, small_body);
    auto t = trusted->getTimingData();
    ASSERT_TRUE(t);
    EXPECT_LE(t->connect, t->appConnect);
    EXPECT_LE(t->appConnect, t->preTransfer);
    EXPECT_LE(t->startTransfer, t->total);

    auto stranger = request(nginx->https("/small.txt"));
    stranger->config.caFile = ca->other_ca;
    run(stranger);
    EXPECT_EQ(stranger->failure, Failure::ProtocolFailure);
    // The general text for this result, not the detailed buffer.
    EXPECT_EQ(stranger->message, curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));

    auto unchecked = request(nginx->https("/small.txt"));
    unchecked->config.tlsVerify = false;
    run(unchecked);
    EXPECT_EQ(unchecked->ends, 1);
}

TEST_F(NginxEngineTest, DefaultCaBundleComesFromTheSystemRoot)
{
    auto without = request(nginx->https("/small.txt"));
    without->config.caDir = ""; // no directory either
    run(without);
    EXPECT_EQ(without->failure, Failure::ProtocolFailure);

    root.write("/config/certs/ca/default.pem", pkgtest::read_file(ca->ca));
    auto with = request(nginx->https("/small.txt"));
    run(with);
    EXPECT_EQ(with->ends, 1) << with->message;
}

TEST_F(NginxEngineTest, MutualTls)
{
    auto anonymous = request(nginx->mtls("/small.txt"));
    anonymous->config.caFile = ca->ca;
    run(anonymous);
    EXPECT_EQ(anonymous->failure, Failure::HttpErrorCode); // nginx answers 400
    EXPECT_EQ(anonymous->getResponseCode(), 400);

    auto keyless = request(nginx->mtls("/small.txt"));
    keyless->config.caFile = ca->ca;
    keyless->config.ownCert = ca->client_cert;
    keyless->config.ownKey = (*dir / "missing.key");
    run(keyless);
    EXPECT_EQ(keyless->getResponseCode(), 400);

    auto known = request(nginx->mtls("/small.txt"));
    known->config.caFile = ca->ca;
    known->config.ownCert = ca->client_cert;
    known->config.ownKey = ca->client_key;
    run(known);
    ASSERT_EQ(known->ends, 1) << known->message;
    EXPECT_EQ(known->body, small_body);
}

// Holds the worker in the first body callback until the test has queued
// what it wants to happen in the middle of the download.
struct FirstPieceGate {
    std::mutex m;
    std::condition_variable cv;
    bool arrived = false;
    bool released = false;

    int on_data(std::string_view)
    {
        std::unique_lock lock(m);
        if (!arrived) {
            arrived = true;
            cv.notify_all();
            cv.wait(lock, [this] { return released; });
        }
        return 0;
    }
    void wait_arrived()
    {
        std::unique_lock lock(m);
        cv.wait(lock, [this] { return arrived; });
    }
    void release()
    {
        std::lock_guard lock(m);
        released = true;
        cv.notify_all();
    }
};

TEST_F(NginxEngineTest, PauseAndResumeInTheMiddleOfALargeDownload)
{
    FirstPieceGate gate;
    auto big = request(nginx->http("/big.bin"));
    big->on_data = [&gate](std::string_view d) { return gate.on_data(d); };
    big->runRequest();
    gate.wait_arrived();
    big->pauseRequest();
    gate.release();
    // Jobs run in order: once a later request has finished, the pause has
    // been carried out.
    run(request(nginx->http("/small.txt")));
    const size_t held = big->bytes();
    EXPECT_LT(held, big_size);
    run(request(nginx->http("/small.txt")));
    EXPECT_EQ(big->bytes(), held);
    EXPECT_FALSE(big->finished());

    big->resumeRequest();
    ASSERT_TRUE(owner.run_until([&] { return big->finished(); }));
    ASSERT_EQ(big->ends, 1) << big->message;
    EXPECT_EQ(big->body.size(), big_size);
    EXPECT_TRUE(big->body == pattern(big_size));
}

TEST_F(NginxEngineTest, ReceiverPauseNeedsPauseThenResume)
{
    bool refused = false;
    auto big = request(nginx->http("/big.bin"));
    big->on_data = [&refused](std::string_view) {
        if (refused)
            return 0;
        refused = true;
        return 1;
    };
    big->runRequest();
    ASSERT_TRUE(big->wait_for_pieces(1));
    run(request(nginx->http("/small.txt")));
    EXPECT_EQ(big->piece_count(), 1);
    big->resumeRequest(); // not paused by the owner: nothing happens
    EXPECT_FALSE(big->paused);
    run(request(nginx->http("/small.txt")));
    EXPECT_EQ(big->bytes(), 0u);

    big->pauseRequest();
    big->resumeRequest();
    ASSERT_TRUE(owner.run_until([&] { return big->finished(); }));
    ASSERT_EQ(big->ends, 1);
    EXPECT_TRUE(big->body == pattern(big_size)); // the refused piece came again
}

TEST_F(NginxEngineTest, CancelInTheMiddleEndsWithoutNotification)
{
    FirstPieceGate gate;
    auto big = request(nginx->http("/big.bin"));
    big->on_data = [&gate](std::string_view d) { return gate.on_data(d); };
    big->runRequest();
    gate.wait_arrived();
    big->tryToCancelRequest();
    gate.release();
    run(request(nginx->http("/small.txt")));
    EXPECT_FALSE(big->finished());
    EXPECT_LT(big->bytes(), big_size);
    EXPECT_TRUE(owner.idle());
    EXPECT_EQ(big.use_count(), 1); // the engine let go of it

    // Cancelling what has finished, or never ran, does nothing.
    auto done = request(nginx->http("/small.txt"));
    run(done);
    done->tryToCancelRequest();
    request(nginx->http("/small.txt"))->tryToCancelRequest();
    run(request(nginx->http("/small.txt")));
    EXPECT_EQ(done->ends, 1);
}

TEST_F(NginxEngineTest, DestroyingTheEngineDropsRunningTransfers)
{
    FirstPieceGate gate;
    auto big = request(nginx->http("/big.bin"));
    big->on_data = [&gate](std::string_view d) { return gate.on_data(d); };
    big->runRequest();
    gate.wait_arrived();
    gate.release();
    engine.reset();
    EXPECT_FALSE(jn::http::Engine::hasEngine());
    EXPECT_FALSE(big->finished());
    EXPECT_TRUE(owner.idle());
    EXPECT_EQ(big.use_count(), 1);
}

} // namespace
} // namespace httptest
