#include <gtest/gtest.h>

#include <boost/regex.hpp>
#include <string>
#include <vector>

#include "uri/uri.h"

namespace {

TEST(Uri, WebAddressSplitsAndComposesAgain)
{
    const std::string text = "http://alice:s3cret:x@www.example.com:8080/a/b.html?q=1&r=2#part";
    uri::uri u(text);
    ASSERT_TRUE(u.valid());
    EXPECT_FALSE(u.empty());
    EXPECT_EQ(u.scheme(), "http");
    EXPECT_EQ(u.schemelitr(), uri::http);
    EXPECT_EQ(u.authority_user(), "alice");
    EXPECT_EQ(u.authority_password(), "s3cret:x");
    EXPECT_EQ(u.authority_host(), "www.example.com");
    EXPECT_EQ(u.authority_port(), "8080");
    EXPECT_EQ(u.path(), "/a/b.html");
    EXPECT_EQ(u.query(), "q=1&r=2");
    EXPECT_EQ(u.fragment(), "part");
    EXPECT_EQ(u.str(), text);
    EXPECT_EQ(u.short_str(), "alice@www.example.com:8080");
}

// What RFC 3986, Appendix B, reads out of a URI reference.
struct RfcParts {
    std::string scheme, authority, path, query, fragment;
    bool has_authority;
};

RfcParts rfc3986_split(const std::string& text)
{
    static const boost::regex appendix_b(R"(^(([^:/?#]+):)?(//([^/?#]*))?([^?#]*)(\?([^#]*))?(#(.*))?)");
    boost::smatch m;
    EXPECT_TRUE(boost::regex_match(text, m, appendix_b)) << text;
    return {m[2].str(), m[4].str(), m[5].str(), m[7].str(), m[9].str(), m[3].matched};
}

TEST(Uri, AgreesWithRfc3986AppendixB)
{
    const char* cases[] = {
        "http://www.ics.uci.edu/pub/ietf/uri/#Related",
        "ftp://ftp.is.co.za/rfc/rfc1808.txt",
        "http://www.ietf.org/rfc/rfc2396.txt",
        "ldap://[2001:db8::7]/c=GB?objectClass?one",
        "telnet://192.0.2.16:80/",
        "https://user@host:443?only=query",
        "http://host#top",
        "http://h/p?q#",
        "foo://example.com:8042/over/there?name=ferret#nose",
    };
    for (const char* text : cases) {
        RfcParts rfc = rfc3986_split(text);
        ASSERT_TRUE(rfc.has_authority) << text;
        uri::uri u(text);
        ASSERT_TRUE(u.valid()) << text;
        EXPECT_EQ(u.scheme(), rfc.scheme) << text;
        EXPECT_EQ(u.authority(), rfc.authority) << text;
        EXPECT_EQ(u.path(), rfc.path) << text;
        EXPECT_EQ(u.query(), rfc.query) << text;
        EXPECT_EQ(u.fragment(), rfc.fragment) << text;
        EXPECT_EQ(u.str(), text);
    }
}

TEST(Uri, WithoutDoubleSlashTheAuthorityIsWhatTheRfcCallsThePathStart)
{
    // SIP-style "scheme:user@host" has no "//"; the RFC reads it as a path,
    // this type as an authority. Together they cover the same text.
    const char* cases[] = {"sip:bob@biloxi.example.com", "news:comp.infosystems.www.servers.unix",
                           "tel:+1-816-555-1212", "mailto:John.Doe@example.com"};
    for (const char* text : cases) {
        RfcParts rfc = rfc3986_split(text);
        uri::uri u(text);
        ASSERT_TRUE(u.valid()) << text;
        EXPECT_EQ(u.scheme(), rfc.scheme);
        EXPECT_EQ(u.authority() + u.path(), rfc.path) << text;
        EXPECT_EQ(u.str(), text);
    }
}

TEST(Uri, SchemeCaseIsNormalisedAndNothingElse)
{
    // RFC 3986, 6.2.2.1: the scheme is case-insensitive; the host keeps its
    // letters here, and percent-encodings and dot segments are kept as
    // written, so those URIs compare as different texts.
    uri::uri upper("HTTP://www.EXAMPLE.com/");
    EXPECT_EQ(upper.scheme(), "http");
    EXPECT_EQ(upper.schemelitr(), uri::http);
    EXPECT_EQ(upper.str(), "http://www.EXAMPLE.com/");
    EXPECT_EQ(upper, uri::uri("http://www.EXAMPLE.com/"));
    EXPECT_NE(uri::uri("example://a/b/c/%7Bfoo%7D"), uri::uri("eXAMPLE://a/./b/../b/%63/%7bfoo%7d"));
    EXPECT_EQ(uri::uri("eXAMPLE://a/./b/../b/%63/%7bfoo%7d").str(), "example://a/./b/../b/%63/%7bfoo%7d");

    uri::uri v6("IPV6:[::1]");
    EXPECT_EQ(v6.scheme(), "ipv6");
    EXPECT_EQ(v6.schemelitr(), uri::other);
}

TEST(Uri, Ipv6Literals)
{
    uri::uri bare("2001:db8::1");
    ASSERT_TRUE(bare.valid());
    EXPECT_EQ(bare.scheme(), "");
    EXPECT_EQ(bare.authority_host(), "[2001:db8::1]");
    EXPECT_EQ(bare.authority_port(), "");

    uri::uri bracketed("[::1]");
    ASSERT_TRUE(bracketed.valid());
    EXPECT_EQ(bracketed.authority_host(), "[::1]");

    uri::uri port("[fe80::1]:5060");
    ASSERT_TRUE(port.valid());
    EXPECT_EQ(port.authority_host(), "[fe80::1]");
    EXPECT_EQ(port.authority_port(), "5060");
}

TEST(Uri, MalformedUrisAreInvalid)
{
    const char* cases[] = {
        "[fe80::1]:50a0", // letter among the port digits
        "http://[::1/x",  // bracket never closed
        "http://:80/",    // no host
        "http://user@/",  // no host after the user
        "sip:@",          // empty host
        "http://host:/",  // port separator without digits
        "http://a:b:c/",  // colon after the port
        "urn:oasis:names:specification",
    };
    for (const char* text : cases) {
        uri::uri u(text);
        EXPECT_FALSE(u.valid()) << text;
        EXPECT_EQ(u.str(), "") << text;
        EXPECT_EQ(u.short_str(), "") << text;
    }
}

TEST(Uri, SipParametersKeepTheFirstValue)
{
    uri::uri u("sip:alice@atlanta.example.com;transport=tcp;lr;transport=udp");
    ASSERT_TRUE(u.valid());
    EXPECT_EQ(u.authority_user(), "alice");
    EXPECT_EQ(u.authority_host(), "atlanta.example.com");
    EXPECT_EQ(u.uri_parameters(), (std::map<std::string, std::string>{{"lr", ""}, {"transport", "tcp"}}));
    EXPECT_EQ(u.encode_authority(), "alice@atlanta.example.com;lr;transport=tcp");

    u.uri_parameter_set("transport", "tls");
    u.uri_parameter_del("lr");
    EXPECT_EQ(u.uri_parameters_to_string(), ";transport=tls");
}

TEST(Uri, H323WithEmptyUserKeepsTheAt)
{
    uri::uri u("h323:@gw.example.com");
    ASSERT_TRUE(u.valid());
    EXPECT_EQ(u.schemelitr(), uri::h323);
    EXPECT_EQ(u.authority_user(), "");
    EXPECT_EQ(u.authority_host(), "@gw.example.com");
}

TEST(Uri, SchemeOrAuthorityWithoutDoubleSlash)
{
    uri::uri word("gateway:1234");
    ASSERT_TRUE(word.valid());
    EXPECT_EQ(word.scheme(), "gateway");
    EXPECT_EQ(word.authority_host(), "1234");

    uri::uri dotted("host.example.com:5060");
    ASSERT_TRUE(dotted.valid());
    EXPECT_EQ(dotted.scheme(), "");
    EXPECT_EQ(dotted.authority_host(), "host.example.com");
    EXPECT_EQ(dotted.authority_port(), "5060");
}

TEST(Uri, SettersParseAgain)
{
    uri::uri path_only("http:/only/path");
    ASSERT_TRUE(path_only.valid());
    EXPECT_EQ(path_only.authority_host(), "");
    EXPECT_TRUE(path_only.set_authority_user_and_host("u", "h"));
    EXPECT_EQ(path_only.authority_user(), "u");
    EXPECT_EQ(path_only.authority_host(), "h");
    EXPECT_EQ(path_only.str(), "http:/only/path"); // an empty authority is not composed

    uri::uri web("sip:bob@host");
    EXPECT_TRUE(web.set_scheme(uri::https));
    EXPECT_TRUE(web.set_authority_port("8443"));
    EXPECT_TRUE(web.set_path("/x"));
    EXPECT_EQ(web.str(), "https://bob@host:8443/x");

    uri::uri broken("http://:1/");
    EXPECT_FALSE(broken.set_path("/y"));
    EXPECT_EQ(broken.str(), "");
}

TEST(Uri, EmptyEqualsDefault)
{
    uri::uri from_empty("");
    EXPECT_TRUE(from_empty.empty());
    EXPECT_FALSE(from_empty.valid());
    EXPECT_EQ(from_empty, uri::uri());
    EXPECT_EQ(uri::uri("http://:1/"), uri::uri("sip:@")); // two invalid objects
}

TEST(Uri, DumpMasksThePassword)
{
    uri::uri u("sip:carol:topsecret@host:5061;transport=tls");
    std::string dump = u.dump();
    EXPECT_EQ(dump.find("topsecret"), std::string::npos) << dump;
    EXPECT_NE(dump.find("authority_password_=[***]\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("authority_=         [carol:***@host:5061;transport=tls]\n"), std::string::npos) << dump;
    EXPECT_NE(dump.find("uri_parameters_[transport] = [tls]\n"), std::string::npos) << dump;
    EXPECT_EQ(dump.substr(0, 48), "empty_=             [0]\nvalid_=             [1]\n");
}

TEST(Uri, NoPartOfAPasswordIsPrintedHoweverMalformedTheAuthority)
{
    // Each password is made of pieces that appear nowhere else in its URI.
    const struct {
        const char* name;
        const char* text;
        std::vector<std::string> secret;
        const char* shown; // short_str()
    } cases[] = {
        {"at sign in the password", "http://user:Pq7@Zx9@host/", {"Pq7", "Zx9"}, "user@host"},
        {"two at signs in the password",
         "https://user:Pq7@Zx9@Kw3@host:8443/a",
         {"Pq7", "Zx9", "Kw3"},
         "user@host:8443"},
        {"without scheme, read as scheme and user", "u:Pq7@host", {"Pq7"}, "host"},
        {"without scheme, at sign in the password", "u:Pq7@Zx9@host/x", {"Pq7", "Zx9"}, "host"},
        {"unknown scheme without double slash", "ftp:usr:Pq7@host", {"Pq7"}, "host"},
        {"empty user", "http://:Pq7@host/", {"Pq7"}, "host"},
        {"colon in the password", "sip:carol:Pq7:Zx9@host;transport=tls", {"Pq7", "Zx9"}, "carol@host"},
        {"port that is no number", "http://user:Pq7@host:8a/", {"Pq7"}, ""},
        {"no host after the password", "http://user:Pq7@/", {"Pq7"}, ""},
        {"bracket never closed", "http://user:Pq7@Zx9@[::1/", {"Pq7", "Zx9"}, ""},
        {"only user information", "http://user:Pq7@", {"Pq7"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uri::uri u(c.text);
        EXPECT_EQ(u.short_str(), c.shown);
        const std::string dump = u.dump();
        for (const auto& piece : c.secret) {
            EXPECT_EQ(u.short_str().find(piece), std::string::npos) << u.short_str();
            EXPECT_EQ(dump.find(piece), std::string::npos) << dump;
        }
    }
    uri::uri split("http://user:pa@ss@host/");
    EXPECT_EQ(split.authority_user(), "user");
    EXPECT_EQ(split.authority_password(), "pa@ss");
    EXPECT_EQ(split.authority_host(), "host");
    EXPECT_EQ(split.str(), "http://user:pa@ss@host/");
}

TEST(Uri, SchemeTable)
{
    EXPECT_EQ(uri::uri::scheme_fromstring("SiP"), uri::sip);
    EXPECT_EQ(uri::uri::scheme_fromstring("brint"), uri::brint);
    EXPECT_EQ(uri::uri::scheme_fromstring("ftp"), uri::other);
    EXPECT_EQ(uri::uri::scheme_tostring(uri::h320), "h320");
    EXPECT_EQ(uri::uri::scheme_tostring(uri::other), "");
    EXPECT_EQ(uri::uri::scheme_tostring(static_cast<uri::scheme_litr>(42)), "");
}

} // namespace
