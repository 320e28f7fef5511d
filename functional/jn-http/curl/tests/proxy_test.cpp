#include "engine_fixture.h"
#include "eventlog/capture.h"
#include "servers.h"

namespace httptest {
namespace {

using Mode = jn::http::Engine::ProxyConfigMode;

// The target listens on 127.0.0.2: "localhost" and 127.0.0.1 are always
// reached without the proxy.
class ProxyEngineTest : public EngineTest {
protected:
    static void SetUpTestSuite()
    {
        EngineTest::SetUpTestSuite();
        dir = new pkgtest::TempDir();
        proxy = new TinyProxy(*dir, "cam", "se.cret");
        target = new PythonServer("127.0.0.2");
    }
    static void TearDownTestSuite()
    {
        delete target;
        delete proxy;
        delete dir;
    }
    void SetUp() override
    {
        if (find_program("tinyproxy").empty())
            GTEST_SKIP() << "tinyproxy is not installed";
        if (!target->ok())
            GTEST_SKIP() << "no test server on 127.0.0.2";
        ASSERT_TRUE(proxy->ok()) << "tinyproxy did not start";
        EngineTest::SetUp();
    }
    std::string dead_proxy() const { return "http://127.0.0.1:" + std::to_string(free_port()); }

    static pkgtest::TempDir* dir;
    static TinyProxy* proxy;
    static PythonServer* target;
};

pkgtest::TempDir* ProxyEngineTest::dir = nullptr;
TinyProxy* ProxyEngineTest::proxy = nullptr;
PythonServer* ProxyEngineTest::target = nullptr;

TEST_F(ProxyEngineTest, ManualProxyWithEncodedCredentials)
{
    engine->setProxyConfig(Mode::Manual, proxy->url(), "cam", "se.cret");
    auto r = request(target->url("/hello"));
    run(r);
    ASSERT_EQ(r->ends, 1) << r->message;
    EXPECT_EQ(r->body, "hello, camera\n");
    EXPECT_EQ(r->activeProxy, proxy->url());
    EXPECT_NE(proxy->log().find("CONNECT"), std::string::npos);

    engine->setProxyConfig(Mode::Manual, proxy->url(), "cam", "wrong");
    auto refused = request(target->url("/hello"));
    run(refused);
    EXPECT_EQ(refused->failures, 1);

    // Without a user no credentials are sent, and the proxy refuses.
    engine->setProxyConfig(Mode::Manual, proxy->url(), "", "se.cret");
    auto anonymous = request(target->url("/hello"));
    run(anonymous);
    EXPECT_EQ(anonymous->failures, 1);
}

TEST_F(ProxyEngineTest, BypassAndLocalhostSkipTheProxy)
{
    evlog::Capture events;
    const std::string dead = dead_proxy();
    engine->setProxyConfig(Mode::Manual, dead, "cam", "se.cret");
    EXPECT_FALSE(events.contains("se.cret"));

    auto bypass = request(target->url("/hello"));
    bypass->config.proxyUse = jn::http::Proxy::BypassProxy;
    run(bypass);
    EXPECT_EQ(bypass->ends, 1);
    EXPECT_FALSE(bypass->activeProxy);

    PythonServer local;
    ASSERT_TRUE(local.ok());
    auto direct = request(local.url("/hello"));
    run(direct);
    EXPECT_EQ(direct->ends, 1);
    EXPECT_EQ(direct->activeProxy, dead); // chosen, but not used for 127.0.0.1
}

TEST_F(ProxyEngineTest, RetryOverTheNextProxy)
{
    pkgtest::TempDir open_dir;
    TinyProxy open(open_dir, "", "");
    ASSERT_TRUE(open.ok());
    const std::string dead = dead_proxy();
    engine->setProxyConfig(Mode::WPAD, "", "", "");

    auto first = request(target->url("/hello"));
    first->allocateRequestId();
    engine->addNewRequestWithProxies(first, {dead, open.url()});
    ASSERT_TRUE(owner.run_until([&] { return first->finished(); }));
    EXPECT_EQ(first->ends, 1);
    EXPECT_EQ(first->body, "hello, camera\n"); // only the second attempt reached the request
    EXPECT_EQ(first->getRedirectCount(), 2);   // both attempts counted
    EXPECT_EQ(first->activeProxy, open.url());
    EXPECT_TRUE(first->proxies.empty());
    // Read after the completion: the worker wrote it before posting.
    EXPECT_TRUE(engine->proxyBlackList().isListed(dead));
    EXPECT_FALSE(engine->proxyBlackList().isListed(open.url()));

    // Next time the listed proxy goes last and stays in the list for a retry.
    auto second = request(target->url("/hello"));
    second->allocateRequestId();
    engine->addNewRequestWithProxies(second, {dead, open.url()});
    ASSERT_TRUE(owner.run_until([&] { return second->finished(); }));
    EXPECT_EQ(second->ends, 1);
    EXPECT_EQ(second->getRedirectCount(), 1);
    EXPECT_EQ(second->activeProxy, open.url());
    EXPECT_EQ(second->proxies, (std::list<std::string>{dead}));

    // Every candidate dead: the failure of the last one is reported.
    auto hopeless = request(target->url("/hello"));
    hopeless->allocateRequestId();
    engine->addNewRequestWithProxies(hopeless, {dead_proxy(), dead});
    ASSERT_TRUE(owner.run_until([&] { return hopeless->finished(); }));
    EXPECT_EQ(hopeless->failure, jn::http::Failure::ConnectionFailure);
    EXPECT_EQ(hopeless->getRedirectCount(), 2);
}

TEST_F(ProxyEngineTest, EmptyListConnectsDirectly)
{
    evlog::Capture events;
    engine->setProxyConfig(Mode::WPAD, "", "", "");
    auto r = request(target->url("/hello"));
    r->allocateRequestId();
    engine->addNewRequestWithProxies(r, {});
    ASSERT_TRUE(owner.run_until([&] { return r->finished(); }));
    EXPECT_EQ(r->ends, 1);
    EXPECT_EQ(r->activeProxy, std::string());
    EXPECT_TRUE(events.contains("HttpClient W: (" + std::to_string(r->id()) +
                                ") Engine::addProxyConfig proxy mode=WPAD but pacmanager returned no proxies"))
        << events.text();
}

} // namespace
} // namespace httptest
