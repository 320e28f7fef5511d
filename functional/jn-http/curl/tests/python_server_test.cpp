#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include "engine_fixture.h"
#include "eventlog/capture.h"
#include "servers.h"

namespace httptest {
namespace {

using Failure = jn::http::Failure;
using Method = jn::http::Method;

class PythonEngineTest : public EngineTest {
protected:
    static void SetUpTestSuite()
    {
        EngineTest::SetUpTestSuite();
        server = new PythonServer();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        if (!server->ok())
            GTEST_SKIP() << "python3 with http.server is not available";
        EngineTest::SetUp();
    }
    static PythonServer* server;
};

PythonServer* PythonEngineTest::server = nullptr;

TEST_F(PythonEngineTest, GetDeliversBodyHeadersAndPeer)
{
    auto r = request(server->url("/hello"));
    run(r);
    EXPECT_EQ(r->ends, 1);
    EXPECT_EQ(r->failures, 0);
    EXPECT_EQ(r->getResponseCode(), 200);
    EXPECT_EQ(r->body, "hello, camera\n");
    EXPECT_TRUE(r->has_header("X-Test: yes\r\n"));
    EXPECT_TRUE(r->has_header("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(r->remote, "127.0.0.1:" + std::to_string(server->port()));
    EXPECT_EQ(r->progress_now, 14u);
    EXPECT_NE(r->id(), 0);
    // Following redirects itself, libcurl reports the last URL used.
    EXPECT_EQ(r->getRedirectUrl(), server->url("/hello"));
    EXPECT_EQ(r->getRedirectCount(), 1);
    EXPECT_FALSE(r->getTimingData());
    EXPECT_EQ(r->errorBuffer.size(), 256u);
}

TEST_F(PythonEngineTest, RequestHeadersAndBodiesByMethod)
{
    struct Case {
        Method method;
        std::string body;
        std::string first_line;
        bool expect_header;
    } cases[] = {
        {Method::GET, "", "GET", false},
        {Method::POST, "a=1&b=2", "POST", true},
        {Method::PUT, std::string(100000, 'p'), "PUT", true},
        {Method::DELETE, "", "DELETE", false},
        {Method::PATCH, "{\"x\":1}", "PATCH", false},
    };
    for (const auto& c : cases) {
        auto r = request(server->url("/echo"));
        r->config.method = c.method;
        r->config.body = c.body;
        r->config.headers["user-agent"] = "camera-test";
        run(r);
        ASSERT_EQ(r->ends, 1) << c.first_line << " " << r->message;
        const std::string& echo = r->body;
        size_t split = echo.find("\n\n");
        ASSERT_NE(split, std::string::npos) << echo;
        std::string head = echo.substr(0, split);
        EXPECT_EQ(head.substr(0, head.find('\n')), c.first_line);
        EXPECT_NE(head.find("\nContent-Type: text/xml; charset=utf-8"), std::string::npos) << head;
        EXPECT_NE(head.find("\nAccept-Charset: ISO-8859-1,utf-8"), std::string::npos) << head;
        // A configured user agent replaces the built-in one, whatever its letter case.
        EXPECT_NE(head.find("\nuser-agent: camera-test"), std::string::npos) << head;
        EXPECT_EQ(head.find("Velmo/JN"), std::string::npos) << head;
        EXPECT_EQ(head.find("Expect"), std::string::npos) << head;
        EXPECT_EQ(echo.substr(split + 2), c.body) << c.first_line;
        if (c.method == Method::DELETE) {
            EXPECT_NE(head.find("\nContent-Length: 0"), std::string::npos) << head;
        }
    }
}

TEST_F(PythonEngineTest, BuiltInUserAgent)
{
    auto r = request(server->url("/echo"));
    run(r);
    EXPECT_NE(r->body.find("\nUser-Agent: Velmo/JN\n"), std::string::npos) << r->body;
}

TEST_F(PythonEngineTest, MultipartForm)
{
    auto r = request(server->url("/echo"));
    r->config.method = Method::POST;
    // libcurl keeps a configured content type and only adds the boundary.
    r->config.headers.erase("Content-Type");
    r->config.mimeParts = {{"field", "value", "", ""}, {"upload", "file bytes", "log.txt", "text/plain"}};
    run(r);
    ASSERT_EQ(r->ends, 1);
    EXPECT_NE(r->body.find("multipart/form-data; boundary="), std::string::npos) << r->body;
    EXPECT_NE(r->body.find("Content-Disposition: form-data; name=\"field\"\r\n\r\nvalue\r\n"), std::string::npos);
    EXPECT_NE(r->body.find("name=\"upload\"; filename=\"log.txt\"\r\nContent-Type: text/plain\r\n\r\nfile bytes"),
              std::string::npos)
        << r->body;
}

TEST_F(PythonEngineTest, StatusCodesBecomeOneNotification)
{
    struct Case {
        int status;
        bool success;
        Failure failure;
        int code;
    } cases[] = {
        {204, true, Failure::ProtocolFailure, 204},
        {302, true, Failure::ProtocolFailure, 302}, // no Location: nothing to follow
        {404, false, Failure::HttpErrorCode, 404},
        {500, false, Failure::HttpErrorCode, 500},
        {401, false, Failure::AuthenticationFailure, 401},
        {403, false, Failure::AuthenticationFailure, 403},
        {407, false, Failure::AuthenticationFailure, 407},
        {600, false, Failure::ProtocolFailure, 0},
    };
    for (const auto& c : cases) {
        auto r = request(server->url("/status/" + std::to_string(c.status)));
        run(r);
        EXPECT_EQ(r->ends + r->failures, 1) << c.status;
        EXPECT_EQ(r->getResponseCode(), c.code) << c.status;
        if (c.success) {
            EXPECT_EQ(r->ends, 1) << c.status;
        } else {
            EXPECT_EQ(r->failure, c.failure) << c.status;
            EXPECT_EQ(r->message, "HTTP code=" + std::to_string(c.code)) << c.status;
        }
    }
}

TEST_F(PythonEngineTest, TransferErrorsAreClassified)
{
    auto refused = request("http://127.0.0.1:" + std::to_string(free_port()) + "/");
    run(refused);
    EXPECT_EQ(refused->failure, Failure::ConnectionFailure);
    EXPECT_EQ(refused->getResponseCode(), 0);
    EXPECT_FALSE(refused->message.empty());

    auto ftp = request("ftp://127.0.0.1/file");
    run(ftp);
    EXPECT_EQ(ftp->failure, Failure::InvalidUrl);

    auto slow = request(server->url("/slow"));
    slow->config.timeout = std::chrono::milliseconds(300);
    run(slow);
    EXPECT_EQ(slow->failure, Failure::OperationTimedOut);

    // No scheme: fetched over HTTP.
    auto bare = request(server->url("/hello").substr(7));
    run(bare);
    EXPECT_EQ(bare->ends, 1);
    EXPECT_EQ(bare->body, "hello, camera\n");
}

TEST_F(PythonEngineTest, FailureWarningNeverShowsCredentials)
{
    evlog::Capture events;
    int port = free_port();
    auto r = request("http://camuser:Hunter2pw@127.0.0.1:" + std::to_string(port) + "/x");
    run(r);
    EXPECT_EQ(r->failure, Failure::ConnectionFailure);
    EXPECT_FALSE(events.contains("Hunter2pw"));
    EXPECT_FALSE(events.contains("camuser"));
    EXPECT_TRUE(events.contains("(" + std::to_string(r->id()) +
                                ") Failed to connect to '127.0.0.1:" + std::to_string(port) + "': "))
        << events.text();

    // Without a scheme the engine still fetches over HTTP, and the warning
    // shows the URL without its user information.
    for (const std::string& url : {"camuser:Hunter2pw@127.0.0.1:" + std::to_string(port) + "/x",
                                   "camuser:Hunter@2pw@127.0.0.1:" + std::to_string(port) + "/x"}) {
        events.clear();
        // An engine of its own: an engine writes its failure line once a
        // window.
        engine.reset();
        engine = std::make_unique<jn::http::Engine>(owner.poster());
        auto bare = request(url);
        run(bare);
        EXPECT_EQ(bare->failures, 1) << url;
        for (const char* hidden : {"Hunter", "2pw", "camuser"})
            EXPECT_FALSE(events.contains(hidden)) << events.text();
        EXPECT_TRUE(events.contains("Failed to connect to '127.0.0.1:" + std::to_string(port) + "/x': "))
            << events.text();
    }
}

// Whoever names the address, a codec asking for a software download say, can
// make transfers fail as fast as they are asked for: the warning is written
// once a window and the others counted.
TEST_F(PythonEngineTest, FailuresInAFloodWriteOneWarningAndTheirCount)
{
    evlog::Capture events;
    const std::string port = std::to_string(free_port());
    for (int i = 0; i < 20; ++i) {
        auto r = request("http://127.0.0.1:" + port + "/x");
        run(r);
        EXPECT_EQ(r->failure, Failure::ConnectionFailure);
    }
    engine.reset();
    std::vector<std::string> warnings;
    for (const std::string& line : events.lines())
        if (line.find("Failed to connect") != std::string::npos)
            warnings.push_back(line);
    ASSERT_EQ(warnings.size(), 2u) << events.text();
    EXPECT_NE(warnings[0].find("Failed to connect to '127.0.0.1:" + port + "': "), std::string::npos) << warnings[0];
    EXPECT_EQ(warnings[1], "jn-http: Failed to connect: 19 similar lines suppressed\n");
}

TEST_F(PythonEngineTest, TraceShowsNoCredentialsNoCookieValuesAndNoRawControlCharacters)
{
    logging::Logger& trace = logging::getLogger("HttpClient");
    trace.enableDebugLevel(4);
    evlog::Capture events;
    // A relative redirect makes libcurl print the next URL, credentials and
    // all; the answer sets a cookie and carries CR and ESC in a header.
    auto r = request("http://camuser:Hunter2pw@127.0.0.1:" + std::to_string(server->port()) + "/relredirect");
    r->config.cookieJar = jn::http::CookieJar::RwCookies;
    run(r);
    trace.enableDebugLevel(0);
    EXPECT_EQ(r->body, "hello, camera\n");
    const std::string text = events.text();
    EXPECT_TRUE(events.contains("Issue another request to this URL: 'http://127.0.0.1:")) << text;
    EXPECT_TRUE(events.contains("cookie token=\"xxxxxx\"")) << text;
    EXPECT_TRUE(events.contains("X-Odd: one\\rtwo\\x1b[31mred")) << text;
    for (const char* hidden : {"Hunter2pw", "camuser", "Zq9cookieval", "\r", "\x1b"})
        EXPECT_FALSE(events.contains(hidden)) << hidden << "\n" << text;
}

TEST_F(PythonEngineTest, TraceMasksEveryCredentialHeaderBothWays)
{
    logging::Logger& trace = logging::getLogger("HttpClient");
    trace.enableDebugLevel(4);
    evlog::Capture events;
    auto r = request(server->url("/credentials"));
    r->config.headers["X-Auth-Token"] = "Tk7reqsecret";
    r->config.headers["x-api-key"] = "Ak7reqsecret";
    r->config.headers["X-Session-Id"] = "Si7reqsecret";
    run(r);
    trace.enableDebugLevel(0);
    ASSERT_EQ(r->body, "ok");
    const std::string text = events.text();
    for (const char* shown : {"[header OUT] X-Auth-Token: xxxxxx", "[header OUT] x-api-key: xxxxxx",
                              "[header OUT] X-Session-Id: xxxxxx", "[header IN] X-Auth-Token: xxxxxx",
                              "[header IN] Authentication-Info: xxxxxx", "[header IN] X-Set-Cookie2: xxxxxx",
                              "[header IN] Set-Cookie2: xxxxxx", "[header IN] WWW-Authenticate: Digest xxxxxx"})
        EXPECT_TRUE(events.contains(shown)) << shown << "\n" << text;
    for (const char* hidden : {"reqsecret", "respsecret"})
        EXPECT_FALSE(events.contains(hidden)) << hidden << "\n" << text;
}

TEST_F(PythonEngineTest, TransferWithoutTimeOutEndsWhenTheServerStalls)
{
    struct QuickToGiveUp : jn::http::Engine {
        using Engine::Engine;
        StallLimit stallLimit() const override { return {1000, 1}; }
    };
    engine.reset();
    engine = std::make_unique<QuickToGiveUp>(owner.poster());
    // A server that says nothing, and one that sends a byte now and then
    // of a body of 10 GiB.
    for (const char* path : {"/slow", "/trickle"}) {
        auto r = request(server->url(path));
        run(r);
        EXPECT_EQ(r->failure, Failure::OperationTimedOut) << path;
        EXPECT_NE(r->message.find("too slow"), std::string::npos) << r->message;
    }
}

TEST_F(PythonEngineTest, ExceptionsInCallbacksEndTheTransferWithWriteError)
{
    struct NotAnException {};
    std::vector<std::function<void()>> throwers{
        [] { throw std::runtime_error("disk full"); },
        [] { throw std::logic_error("bug"); },
        [] { throw NotAnException{}; },
    };
    for (auto& thrower : throwers) {
        auto r = request(server->url("/hello"));
        r->on_data = [&thrower](std::string_view) -> int {
            thrower();
            return 0;
        };
        run(r);
        EXPECT_EQ(r->failures, 1);
        EXPECT_EQ(r->failure, Failure::WriteError);
        EXPECT_EQ(r->message, curl_easy_strerror(CURLE_WRITE_ERROR));
    }

    struct HeaderThrower : RecordingRequest {
        void notifyHeader(std::string_view) override { throw 42; }
    };
    auto r = std::make_shared<HeaderThrower>();
    r->config.url = server->url("/hello");
    run(r);
    EXPECT_EQ(r->failure, Failure::WriteError);
}

TEST_F(PythonEngineTest, CookiesAreKeptBetweenRequests)
{
    auto set = request(server->url("/setcookie"));
    set->config.cookieJar = jn::http::CookieJar::RwCookies;
    run(set);
    ASSERT_EQ(set->ends, 1);

    auto show = request(server->url("/cookies"));
    run(show); // ro-cookies by default
    EXPECT_EQ(show->body, "session=abc");

    auto none = request(server->url("/cookies"));
    none->config.cookieJar = jn::http::CookieJar::NoCookies;
    run(none);
    EXPECT_EQ(none->body, "");

    // The cookie file is private to this user.
    struct stat st;
    ASSERT_EQ(stat(root.path("/tmp/httpcookies").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_NE(root.read("/tmp/httpcookies").find("session\tabc"), std::string::npos);

    // Reading and writing: the file loses the cookie as well.
    auto reset = request(server->url("/cookies"));
    reset->config.resetState = true;
    reset->config.cookieJar = jn::http::CookieJar::RwCookies;
    run(reset);
    EXPECT_EQ(reset->body, "");
    auto after = request(server->url("/cookies"));
    run(after);
    EXPECT_EQ(after->body, "");
}

TEST_F(PythonEngineTest, CookieFileIsNeverWrittenThroughASymlink)
{
    root.write("/tmp/elsewhere", "precious\n");
    ASSERT_EQ(symlink(root.path("/tmp/elsewhere").c_str(), root.path("/tmp/httpcookies").c_str()), 0);
    evlog::Capture events;
    auto set = request(server->url("/setcookie"));
    set->config.cookieJar = jn::http::CookieJar::RwCookies;
    run(set);
    EXPECT_EQ(set->ends, 1);
    auto show = request(server->url("/cookies"));
    run(show);
    engine.reset(); // every handle cleaned up: nothing is left to write
    EXPECT_EQ(root.read("/tmp/elsewhere"), "precious\n");
    EXPECT_TRUE(events.contains("Cookie file /tmp/httpcookies not used")) << events.text();
    // In memory, cookies still pass between the transfers.
    EXPECT_EQ(show->body, "session=abc");
}

TEST_F(PythonEngineTest, TimingDataPresentAndOrdered)
{
    auto r = request(server->url("/hello"));
    r->config.collectTimingData = true;
    run(r);
    auto t = r->getTimingData();
    ASSERT_TRUE(t);
    EXPECT_LE(t->nameLookup, t->connect);
    EXPECT_LE(t->connect, t->preTransfer);
    EXPECT_LE(t->preTransfer, t->startTransfer);
    EXPECT_LE(t->startTransfer, t->total);
    EXPECT_EQ(t->appConnect.count(), 0); // no TLS
    EXPECT_EQ(t->redirect.count(), 0);
}

TEST_F(PythonEngineTest, RunAgainGetsNewIdAndKeepsCounting)
{
    auto r = request(server->url("/status/404"));
    run(r);
    const auto first = r->id();
    r->failures = 0;
    r->config.url = server->url("/hello");
    run(r);
    EXPECT_NE(r->id(), first);
    EXPECT_EQ(r->ends, 1);
    EXPECT_EQ(r->getResponseCode(), 200);
    EXPECT_EQ(r->getRedirectCount(), 2);
}

TEST_F(PythonEngineTest, ServerWithoutRangesFailsAResume)
{
    pkgtest::TempDir dir;
    pkgtest::write_file(dir / "part", std::string(100, 'x'));
    auto r = request(server->url("/data/1000"));
    r->config.resumeDownload = true;
    r->config.resumeFilePath = (dir / "part");
    run(r);
    EXPECT_EQ(r->failure, Failure::RangeError);
}

} // namespace
} // namespace httptest
