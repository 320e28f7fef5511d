#include <gtest/gtest.h>

#include "cookie_lines.h"
#include "curl_results.h"
#include "engine_fixture.h"
#include "eventlog/capture.h"
#include "transfer_log.h"

namespace httptest {
namespace {

using Failure = jn::http::Failure;

TEST(RequestIds, StartAtOneAndSkipZeroWhenWrapping)
{
    RecordingRequest r;
    EXPECT_EQ(r.id(), 0);
    EXPECT_EQ(r.getResponseCode(), -1);
    EXPECT_TRUE(std::all_of(r.errorBuffer.begin(), r.errorBuffer.end(), [](char c) { return c == 0; }));
    jn::http::Request::next_request_id = 65535;
    r.allocateRequestId();
    EXPECT_EQ(r.id(), 65535);
    r.allocateRequestId();
    EXPECT_EQ(r.id(), 1);
    r.allocateRequestId();
    EXPECT_EQ(r.id(), 2);
}

TEST(RequestWithoutEngine, DoesNothingButKeepsItsFlags)
{
    ASSERT_FALSE(jn::http::Engine::hasEngine());
    auto r = std::make_shared<RecordingRequest>();
    r->runRequest();
    EXPECT_NE(r->id(), 0);
    r->pauseRequest();
    EXPECT_TRUE(r->paused);
    r->resumeRequest();
    EXPECT_FALSE(r->paused);
    r->tryToCancelRequest();
    EXPECT_FALSE(r->finished());
}

TEST_F(EngineTest, ExistsBetweenConstructionAndDestruction)
{
    EXPECT_TRUE(jn::http::Engine::hasEngine());
    EXPECT_EQ(&jn::http::Engine::getEngine(), engine.get());
    engine.reset();
    EXPECT_FALSE(jn::http::Engine::hasEngine());
    engine = std::make_unique<jn::http::Engine>(owner.poster());
    EXPECT_TRUE(jn::http::Engine::hasEngine());
}

TEST_F(EngineTest, NewRequestHookRunsBeforeEachTransfer)
{
    int hooks = 0;
    engine->onNewRequest([&hooks] { ++hooks; });
    auto r = request("ftp://127.0.0.1/");
    run(r);
    EXPECT_EQ(hooks, 1);
    EXPECT_EQ(r->failure, Failure::InvalidUrl);
}

TEST_F(EngineTest, ProxySettingsAreStoredAndLoggedWithoutSecrets)
{
    evlog::Capture events;
    engine->setProxyConfig(jn::http::Engine::ProxyConfigMode::Manual, "http://pu:pp@proxy:3128", "u", "Secret1");
    EXPECT_EQ(engine->getProxyMode(), jn::http::Engine::ProxyConfigMode::Manual);
    EXPECT_EQ(engine->getProxyUrl(), "http://pu:pp@proxy:3128");
    EXPECT_EQ(engine->getProxyUser(), "u");
    EXPECT_EQ(engine->getProxyPassword(), "Secret1");
    EXPECT_EQ(events.lines(),
              (std::vector<std::string>{
                  "HttpClient I: jn-http::Engine::setProxyConfig: proxy mode=Manual, url='http://proxy:3128'"}));
}

TEST(EngineDeathTest, OnlyOneEngine)
{
    OwnerLoop owner;
    EXPECT_DEATH(
        {
            jn::http::Engine first(owner.poster());
            jn::http::Engine second(owner.poster());
        },
        "");
}

TEST(CurlResults, Classification)
{
    struct Case {
        CURLcode code;
        Failure failure;
    } cases[] = {
        {CURLE_UNSUPPORTED_PROTOCOL, Failure::InvalidUrl},
        {CURLE_URL_MALFORMAT, Failure::InvalidUrl},
        {CURLE_COULDNT_RESOLVE_PROXY, Failure::DnsLookupFailure},
        {CURLE_COULDNT_RESOLVE_HOST, Failure::DnsLookupFailure},
        {CURLE_COULDNT_CONNECT, Failure::ConnectionFailure},
        {CURLE_WRITE_ERROR, Failure::WriteError},
        {CURLE_OPERATION_TIMEDOUT, Failure::OperationTimedOut},
        {CURLE_RANGE_ERROR, Failure::RangeError},
        {CURLE_FAILED_INIT, Failure::ProtocolFailure},
        {CURLE_HTTP_RETURNED_ERROR, Failure::ProtocolFailure},
        {CURLE_READ_ERROR, Failure::ProtocolFailure},
        {CURLE_SSL_CONNECT_ERROR, Failure::ProtocolFailure},
        {CURLE_PEER_FAILED_VERIFICATION, Failure::ProtocolFailure},
        {CURLE_ABORTED_BY_CALLBACK, Failure::ProtocolFailure},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure_of(c.code), c.failure) << c.code;
}

TEST(CookieLines, DomainIsATailOfTheHostInAnyCase)
{
    struct Case {
        const char* domain;
        const char* host;
        bool match;
    } cases[] = {
        {"example.org", "example.org", true},      {"EXAMPLE.org", "www.example.ORG", true},
        {"ample.org", "www.example.org", true}, // characters, not labels
        {".example.org", "example.org", false}, // longer than the host
        {".example.org", "www.example.org", true}, {"other.org", "example.org", false},
        {"127.0.0.1", "127.0.0.1", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cookie_domain_matches(c.domain, c.host), c.match) << c.domain << " " << c.host;

    EXPECT_EQ(split_cookie_line("h\tFALSE\t/\tFALSE\t0\tname\tvalue").size(), 7u);
    EXPECT_EQ(split_cookie_line("h\tFALSE\t/\tFALSE\t0\tname\t").size(), 7u); // empty value
    EXPECT_EQ(split_cookie_line("h\tFALSE\t/\tFALSE\t0\tname").size(), 6u);
}

class TransferLogTest : public testing::Test {
protected:
    static void SetUpTestSuite() { init_log_once(); }
    void SetUp() override { logger.enableDebugLevel(9); }
    void TearDown() override { logger.enableDebugLevel(0); }
    logging::Logger& logger = logging::getLogger("HttpTrace");
    evlog::Capture events;
};

TEST_F(TransferLogTest, CredentialsAndCookiesAreMaskedInAnyLetterCase)
{
    struct Case {
        const char* line;
        const char* logged;
    } cases[] = {
        {"Authorization: Basic Ym9iOnNlY3JldA==", "Authorization: xxxxxx"},
        {"authorization: Bearer abc.def", "Authorization: xxxxxx"},
        {"Proxy-Authorization: Basic Y2FtOnNl", "Proxy-Authorization: xxxxxx"},
        {"Cookie: session=abc", "Cookie: xxxxxx"},
        {"COOKIE: session=abc", "Cookie: xxxxxx"},
        {"Set-Cookie: session=abc; Path=/", "Set-Cookie: xxxxxx"},
        {"Host: example.org", "Host: example.org"},
        {"Cookie: a=1", "Cookie: xxxxxx"},
        // Every header that bears a credential, whatever its name.
        {"X-Auth-Token: 9f8e7d6c5b4a", "X-Auth-Token: xxxxxx"},
        {"x-auth-token:9f8e7d6c5b4a", "x-auth-token: xxxxxx"},
        {"Authentication-Info: nextnonce=\"4ee2f1a9\", qop=auth", "Authentication-Info: xxxxxx"},
        {"Proxy-Authentication-Info: nextnonce=\"77ab\"", "Proxy-Authentication-Info: xxxxxx"},
        {"X-Set-Cookie2: sid=42; Version=1", "X-Set-Cookie2: xxxxxx"},
        {"Set-Cookie2: sid=42; Version=1", "Set-Cookie2: xxxxxx"},
        {"X-Set-Cookie: sid=42", "X-Set-Cookie: xxxxxx"},
        {"X-CSRF-Token: q1w2e3", "X-CSRF-Token: xxxxxx"},
        {"X-Api-Key: k-123", "X-Api-Key: xxxxxx"},
        {"X-Session-Id: s-456", "X-Session-Id: xxxxxx"},
        {"X-Client-Secret: c-789", "X-Client-Secret: xxxxxx"},
        {"X-Device-Password: hunter2", "X-Device-Password: xxxxxx"},
        {"Authorization : Basic c2VjcmV0", "Authorization: xxxxxx"},
        {" Authorization: Basic c2VjcmV0", "Authorization: xxxxxx"},
        {"\tCookie: session=abc", "Cookie: xxxxxx"},
        // A challenge shows which scheme the server asks for, not its nonce.
        {"WWW-Authenticate: Digest realm=\"cam\", nonce=\"a1b2\", opaque=\"c3\"", "WWW-Authenticate: Digest xxxxxx"},
        {"Proxy-Authenticate: Basic realm=\"proxy\"", "Proxy-Authenticate: Basic xxxxxx"},
        // Lines that are not credential headers are left as they are, but
        // for the user name and password of a URL.
        {"HTTP/1.1 401 Unauthorized", "HTTP/1.1 401 Unauthorized"},
        {"GET /token?x=1 HTTP/1.1", "GET /token?x=1 HTTP/1.1"},
        {"Keep-Alive: timeout=5", "Keep-Alive: timeout=5"},
        {"Vary: Cookie, Authorization", "Vary: Cookie, Authorization"},
        {"Location: http://camuser:Hunter2pw@h/x", "Location: http://h/x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mask_header_line(c.line), c.logged) << c.line;
}

TEST_F(TransferLogTest, HeaderBlockIsSplitMaskedAndClosed)
{
    write_trace(logger, 7, true, CURLINFO_HEADER_OUT,
                "GET / HTTP/1.1\r\nHost: h\r\nAuthorization: Basic c2VjcmV0\r\nCookie: id=42\r\n\r\n");
    EXPECT_EQ(events.lines(), (std::vector<std::string>{
                                  "HttpTrace[4]: (7) [header OUT] GET / HTTP/1.1",
                                  "HttpTrace[4]: (7) [header OUT] Host: h",
                                  "HttpTrace[4]: (7) [header OUT] Authorization: xxxxxx",
                                  "HttpTrace[4]: (7) [header OUT] Cookie: xxxxxx",
                                  "HttpTrace[4]: (7) [header OUT] ----",
                              }));
    events.clear();
    // Only the block's own ends are trimmed: a blank before a later name
    // stays for the masking to see past.
    write_trace(logger, 7, true, CURLINFO_HEADER_OUT, "GET / HTTP/1.1\r\n Authorization: Basic c2VjcmV0\r\n\r\n");
    EXPECT_EQ(events.lines(), (std::vector<std::string>{
                                  "HttpTrace[4]: (7) [header OUT] GET / HTTP/1.1",
                                  "HttpTrace[4]: (7) [header OUT] Authorization: xxxxxx",
                                  "HttpTrace[4]: (7) [header OUT] ----",
                              }));
    events.clear();
    write_trace(logger, 7, true, CURLINFO_TEXT, "  Connected to h\n");
    EXPECT_EQ(events.lines(), (std::vector<std::string>{"HttpTrace[4]: (7) [curl] Connected to h"}));
}

TEST_F(TransferLogTest, LibcurlTextIsMaskedAndControlCharactersEscaped)
{
    struct Case {
        const char* line;
        const char* logged;
    } cases[] = {
        {"Issue another request to this URL: 'http://u:secretpw@h:81/x'",
         "Issue another request to this URL: 'http://h:81/x'"},
        {"Issue another request to this URL: 'https://u:se@cret@h/x'",
         "Issue another request to this URL: 'https://h/x'"},
        {"Added cookie session=\"abc\" for domain h, path /, expire 0",
         "Added cookie session=\"xxxxxx\" for domain h, path /, expire 0"},
        {"Replaced cookie id=\"1 2\" for domain h", "Replaced cookie id=\"xxxxxx\" for domain h"},
        {"Server auth using Basic with user 'camuser'", "Server auth using Basic with user 'xxxxxx'"},
        {"Connected to h (192.0.2.1) port 80", "Connected to h (192.0.2.1) port 80"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mask_trace_text(c.line), c.logged) << c.line;
    EXPECT_EQ(escape_controls("a\rb\x1b[31m\tc\x7f\x01"), "a\\rb\\x1b[31m\\tc\\x7f\\x01");
    EXPECT_EQ(escape_controls("caf\xc3\xa9"), "caf\xc3\xa9");

    write_trace(logger, 5, true, CURLINFO_HEADER_IN, "X-Odd: one\rForged: line\x1b[2J\r\n");
    EXPECT_EQ(events.lines(),
              (std::vector<std::string>{"HttpTrace[4]: (5) [header IN] X-Odd: one\\rForged: line\\x1b[2J"}));
}

TEST_F(TransferLogTest, PayloadOnlyWhereAllowedAndAtLevelNine)
{
    write_trace(logger, 3, false, CURLINFO_DATA_IN, "secret body");
    EXPECT_TRUE(events.lines().empty());
    write_trace(logger, 3, true, CURLINFO_DATA_OUT, "form=1");
    EXPECT_EQ(events.lines(), (std::vector<std::string>{"HttpTrace[9]: (3) [data OUT] form=1"}));
    events.clear();
    logger.enableDebugLevel(8);
    write_trace(logger, 3, true, CURLINFO_DATA_IN, "body");
    write_trace(logger, 3, true, CURLINFO_SSL_DATA_IN, "tls");
    EXPECT_TRUE(events.lines().empty());
    logger.enableDebugLevel(3);
    write_trace(logger, 3, true, CURLINFO_HEADER_IN, "HTTP/1.1 200 OK\r\n");
    EXPECT_TRUE(events.lines().empty());
}

} // namespace
} // namespace httptest
