#include <gtest/gtest.h>

#include <list>
#include <string>

#include "jn-http/request_config.h"
#include "logging/pii.h"

namespace {

using jn_config = jn::http::RequestConfig;

class RequestConfigTest : public testing::Test {
protected:
    void SetUp() override { pii::mode(pii::Mode::log); }
    void TearDown() override { pii::resetMode(); }
};

TEST_F(RequestConfigTest, DefaultDumpIsFourLines)
{
    jn_config config;
    config.url = "http://example.org/a";
    EXPECT_EQ(config.dump(), (std::list<std::string>{
                                 "HTTP: Outgoing => GET http://example.org/a",
                                 "AuthMethod : ANY",
                                 "Flags      : curl-handles-redirects, ro-cookies, tls-verify, use-proxy",
                                 "BODY       : 0 bytes",
                             }));
}

TEST_F(RequestConfigTest, DumpShowsEveryOptionSetAndSortsFlags)
{
    jn_config config;
    config.method = jn::http::Method::PATCH;
    config.url = "https://h/x";
    config.authMethod = jn::http::AuthMethod::BASIC;
    config.resetState = true;
    config.tlsPartialChain = true;
    config.callerHandlesRedirects = true;
    config.minTlsVersion = jn::http::MinTlsVersion::tls1_2;
    config.ipVersion = jn::http::IPVersion::IPv6;
    config.cookieJar = jn::http::CookieJar::RwCookies;
    config.proxyUse = jn::http::Proxy::BypassProxy;
    config.caFile = "";
    config.caDir = "/etc/ssl/certs";
    config.ownCert = "c.pem";
    config.ownKey = "k.pem";
    config.verifier = [](void*) { return true; };
    config.verifierData = "";
    config.sizeLimit = 4096;
    config.body = "12345";
    EXPECT_EQ(config.dump(), (std::list<std::string>{
                                 "HTTP: Outgoing => PATCH https://h/x",
                                 "AuthMethod : BASIC",
                                 "Flags      : IPv6, bypass-proxy, caller-handles-redirects, reset-state, rw-cookies, "
                                 "tls-partial-chain, tls-verify, tls1_2",
                                 "CA file    : (empty)",
                                 "CA dir     : /etc/ssl/certs",
                                 "Own cert   : c.pem",
                                 "Own pkey   : k.pem",
                                 "Verifier   : On",
                                 "    w/data : (empty)",
                                 "Size limit : 4096",
                                 "BODY       : 5 bytes",
                             }));
}

TEST_F(RequestConfigTest, OutgoingLineHidesUrlInPrivacyModeAndNeverShowsCredentials)
{
    jn_config config;
    config.url = "http://bob:hunter2@example.org:8080/path";
    EXPECT_EQ(config.dump().front(), "HTTP: Outgoing => GET http://example.org:8080/path");
    pii::resetMode();
    EXPECT_EQ(config.dump().front(), "HTTP: Outgoing => GET <removed for privacy>");
}

TEST_F(RequestConfigTest, HostPart)
{
    struct Case {
        const char* url;
        const char* host;
    } cases[] = {
        {"HTTPS://Example.org:8443/a/b", "Example.org:8443"},
        {"http://host", "host"},
        {"example.org/path", "example.org/path"},
        {"https://", ""},
        {"http://user:secret@host:81/x", "host:81"},
        {"ftp://host/x", "ftp://host/x"},
        // User name and password go whatever the form of the URL.
        {"usr:pw@host.example/x", "host.example/x"},
        {"ftp://usr:pw@host.example/x", "ftp://host.example/x"},
        {"http://u:p@ss@host/x", "host"},
    };
    for (const auto& c : cases) {
        jn_config config;
        config.url = c.url;
        EXPECT_EQ(config.fqdn(), c.host) << c.url;
    }
}

TEST_F(RequestConfigTest, WithoutUserInfo)
{
    EXPECT_EQ(jn_config::withoutUserInfo("http://a:b@h/p@q"), "http://h/p@q");
    EXPECT_EQ(jn_config::withoutUserInfo("HTTPS://a@h"), "HTTPS://h");
    EXPECT_EQ(jn_config::withoutUserInfo("http://h/x"), "http://h/x");
    // Without a scheme the engine fetches the text as http: "mailto" is a
    // user name there.
    EXPECT_EQ(jn_config::withoutUserInfo("mailto:a@b"), "b");
    EXPECT_EQ(jn_config::withoutUserInfo("usr:pw@host.example/x"), "host.example/x");
    EXPECT_EQ(jn_config::withoutUserInfo("ftp://usr:pw@host.example/x"), "ftp://host.example/x");
    EXPECT_EQ(jn_config::withoutUserInfo("sftp+x.1://u:p@h"), "sftp+x.1://h");
}

TEST_F(RequestConfigTest, DumpNeverShowsCredentialsOfAnyUrlForm)
{
    for (const char* url : {"usr:pw@host/x", "ftp://usr:pw@host/x", "HTTP://usr:pw@host", "usr:pw@@host",
                            "//usr:pw@host/x", "http://usr:pw@x@host/x"}) {
        jn_config config;
        config.url = url;
        for (const auto& line : config.dump())
            EXPECT_EQ(line.find("pw"), std::string::npos) << line;
        EXPECT_EQ(config.fqdn().find("pw"), std::string::npos) << url;
        EXPECT_EQ(config.fqdn().find("usr"), std::string::npos) << url;
    }
}

TEST_F(RequestConfigTest, GivenHeadersMergeWithDefaultsIgnoringCase)
{
    jn_config own(jn::http::Method::POST, "http://h/", {{"content-type", "application/json"}}, "{}",
                  std::chrono::milliseconds(5));
    ASSERT_EQ(own.headers.size(), 1u);
    EXPECT_EQ(own.headers.begin()->first, "content-type");
    EXPECT_EQ(own.headers.begin()->second, "application/json");
    EXPECT_EQ(own.timeout.count(), 5);
    EXPECT_EQ(own.body, "{}");

    jn_config other(jn::http::Method::GET, "http://h/", {{"X-A", "1"}}, "", std::chrono::milliseconds(0));
    EXPECT_EQ(other.headers.size(), 2u);
    EXPECT_EQ(other.headers.at("CONTENT-TYPE"), "text/xml; charset=utf-8");
}

TEST_F(RequestConfigTest, EnumerationsFormatAsText)
{
    EXPECT_EQ(fmt::format("[{:>8}]", jn::http::Method::DELETE), "[  DELETE]");
    EXPECT_EQ(fmt::format("{:s}", jn::http::CookieJar::NoCookies), "no-cookies");
    EXPECT_EQ(fmt::format("{:*<12p}|", jn::http::Proxy::UseProxy), "use-proxy***|");
    EXPECT_EQ(fmt::format("{:p}", jn::http::AuthMethod::BASIC), "BASIC");
    EXPECT_EQ(fmt::format("{}", jn::http::IPVersion::IPv4), "IPv4");
    EXPECT_EQ(fmt::format("{}", jn::http::Failure::ConnectionFailure), "<Failed to establish connection>");
    EXPECT_EQ(fmt::format("{}", jn::http::Failure::RangeError), "<Range error>");
}

TEST(RequestConfigDeathTest, UnknownEnumerationValueEndsTheProgram)
{
    EXPECT_DEATH((void)fmt::format("{}", static_cast<jn::http::Failure>(9)), "");
}

} // namespace
