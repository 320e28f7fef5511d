/*
 * Tests the C address functions directly and the C++ class on top of them. Tables of text cover
 * parsing and printing, and the printer is also compared with inet_ntop over pseudo-random
 * addresses. Further tests cover comparison, classification, socket structures and the dotted quad
 * decoder. The death tests at the end pin down the assertions that guard short buffers and unset
 * addresses.
 */
#include "netaddr/net_addr.h"
#include "netaddr/netaddr.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "eventlog/eventlog.h"

namespace {

// Prints and checks the return value on the way: 1 for a set address, 0 for an unset one. The
// buffer is turned into a string in both cases, so the printer has to terminate it for an unset
// address as well.
std::string print(const net_addr& na, bool port_flag = false, bool url = false)
{
    char buf[MAX_NET_ADDR_STRING_SIZE];
    EXPECT_EQ(netaddr_toStr(&na, buf, sizeof buf, port_flag, url), netaddr_isSet(&na) ? 1 : 0);
    return buf;
}

// Builds the address with inet_pton rather than the library's own parser, so a parser error cannot
// hide a printer error. Port and protocol are 0.
net_addr v6(const char* text)
{
    in6_addr a;
    EXPECT_EQ(inet_pton(AF_INET6, text, &a), 1) << text;
    net_addr na;
    netaddr_initAsIPv6(&na, &a, 0, 0);
    return na;
}

// One text and what parsing it must give. In rows that must fail, address is null and is never
// read, since the loop moves on before using it.
struct ParseCase {
    const char* text;
    int family; // AF_UNSPEC: must fail
    const char* address;
    uint16_t port;
    uint32_t scope;
};

TEST(NetAddrParse, AcceptsWhatGlibcAcceptsAndReadsPortAndScope)
{
    // Characters after an IPv4 port are ignored (80junk reads as 80), but anything other than a
    // port after a closing bracket fails. A colon must be followed by a port of at most 65535.
    // Scopes are numeric only and must fit 32 bits, so %eth0 and %99999999999 fail. A group may
    // have four digits at most, which is why 00000 fails where 0000 passes.
    const ParseCase cases[] = {
        {"192.0.2.1", AF_INET, "192.0.2.1", 0, 0},
        {"192.0.2.1:80", AF_INET, "192.0.2.1", 80, 0},
        {"192.0.2.1:65535", AF_INET, "192.0.2.1", 65535, 0},
        {"192.0.2.1:80junk", AF_INET, "192.0.2.1", 80, 0},
        {"192.0.2.1:70000", AF_UNSPEC, nullptr, 0, 0},
        {"192.0.2.1:", AF_UNSPEC, nullptr, 0, 0},
        {"192.0.2.256", AF_UNSPEC, nullptr, 0, 0},
        {"192.0.2", AF_UNSPEC, nullptr, 0, 0},
        {"01.2.3.4", AF_UNSPEC, nullptr, 0, 0},
        {"fe80::1", AF_INET6, "fe80::1", 0, 0},
        {"[fe80::1%3]:8080", AF_INET6, "fe80::1", 8080, 3},
        {"fe80::1%42", AF_INET6, "fe80::1", 0, 42},
        {"fe80::1%eth0", AF_UNSPEC, nullptr, 0, 0},
        {"fe80::1%", AF_UNSPEC, nullptr, 0, 0},
        {"fe80::1%99999999999", AF_UNSPEC, nullptr, 0, 0},
        {"[::1]", AF_INET6, "::1", 0, 0},
        {"[::1]x", AF_UNSPEC, nullptr, 0, 0},
        {"[::1]:", AF_UNSPEC, nullptr, 0, 0},
        {"[::1]:65536", AF_UNSPEC, nullptr, 0, 0},
        {"[::1", AF_UNSPEC, nullptr, 0, 0},
        {"::ffff:192.0.2.1", AF_INET6, "::ffff:192.0.2.1", 0, 0},
        {"2001:DB8::AAAA", AF_INET6, "2001:db8::aaaa", 0, 0},
        {"1:2:3:4:5:6:7:8:9", AF_UNSPEC, nullptr, 0, 0},
        {"0000:0000:0000:0000:0000:ffff:192.168.100.228", AF_INET6, "::ffff:192.168.100.228", 0, 0},
        {"00000:0000:0000:0000:0000:ffff:192.168.100.228", AF_UNSPEC, nullptr, 0, 0},
        {"", AF_UNSPEC, nullptr, 0, 0},
        {"hostname", AF_UNSPEC, nullptr, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        net_addr na;
        int ok = netaddr_initFromString(&na, c.text, IPPROTO_TCP);
        // The comparison is int against bool, so the parser has to return exactly 1 or 0, not just
        // some non-zero value.
        ASSERT_EQ(ok, c.family != AF_UNSPEC);
        // Holds for failed rows too: the address must then read as AF_UNSPEC, and its port as 0.
        ASSERT_EQ(netaddr_type(&na), c.family);
        if (!ok) {
            EXPECT_EQ(netaddr_ipPort(&na), 0);
            continue;
        }
        EXPECT_EQ(netaddr_ipPort(&na), c.port);
        EXPECT_EQ(netaddr_proto(&na), IPPROTO_TCP);
        EXPECT_EQ(netaddr_getScopeId(&na), c.scope);
        // Large enough for either family; inet_pton fills only the first 4 bytes for AF_INET.
        unsigned char expected[16];
        ASSERT_EQ(inet_pton(c.family, c.address, expected), 1);
        if (c.family == AF_INET)
            EXPECT_EQ(memcmp(&na.s_.sin.sin_addr, expected, 4), 0);
        else
            EXPECT_EQ(memcmp(&na.s_.sin6.sin6_addr, expected, 16), 0);
    }
}

TEST(NetAddrPrint, FollowsRfc5952Examples)
{
    // The longest run of zero groups is shortened: 2001:0:0:1:0:0:0:1 has runs of two and three,
    // and the three go. On a tie the first run goes, and a single zero group inside the address
    // stays as 0. A v4-mapped address is printed as a bare dotted quad.
    const std::pair<const char*, const char*> cases[] = {
        {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
        {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},
        {"2001:DB8::AAAA", "2001:db8::aaaa"},
        {"::", "::"},
        {"::1", "::1"},
        {"1::", "1::"},
        {"fe80::1", "fe80::1"},
        {"::ffff:10.0.0.1", "10.0.0.1"},
        // A leading single zero group is shortened, unlike glibc; the text
        // still parses back to the same address.
        {"0:1:2:3:4:5:6:7", "::1:2:3:4:5:6:7"},
    };
    for (const auto& [in, out] : cases) {
        net_addr na = v6(in);
        EXPECT_EQ(print(na), out) << in;
        net_addr back;
        ASSERT_TRUE(netaddr_initFromString(&back, out, 0)) << out;
        // The mapped row comes back as plain IPv4, so this relies on netaddr_sameAddr treating
        // both forms as equal; comparing bytes would fail there.
        EXPECT_TRUE(netaddr_sameAddr(&na, &back)) << out;
    }
}

TEST(NetAddrPrint, MatchesInetNtopOverManyAddresses)
{
    // The fixed seed gives the same addresses on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        in6_addr a;
        for (int g = 0; g < 8; ++g) {
            // Mostly zero groups, so that runs of every length occur.
            uint16_t value = rng() % 3 ? 0 : static_cast<uint16_t>(rng());
            // The high byte goes first, as s6_addr is in network order.
            a.s6_addr[2 * g] = static_cast<uint8_t>(value >> 8);
            a.s6_addr[2 * g + 1] = static_cast<uint8_t>(value);
        }
        // Marks addresses whose text may rightly differ from inet_ntop's. These are a zero first
        // group followed by a non-zero one, v4-mapped addresses, and those with 96 leading zero
        // bits and more than 0xffff in the rest. The last kind inet_ntop ends in a dotted quad,
        // such as ::0.1.0.2.
        bool glibc_differs =
            (a.s6_addr[0] == 0 && a.s6_addr[1] == 0 && a.s6_addr[2] | a.s6_addr[3]) || IN6_IS_ADDR_V4MAPPED(&a) ||
            (a.s6_addr32[0] == 0 && a.s6_addr32[1] == 0 && a.s6_addr32[2] == 0 && a.s6_addr[12] | a.s6_addr[13]) ||
            (a.s6_addr32[0] == 0 && a.s6_addr32[1] == 0 && a.s6_addr32[2] == 0 && ntohl(a.s6_addr32[3]) > 0xffff);
        char expected[INET6_ADDRSTRLEN];
        ASSERT_TRUE(inet_ntop(AF_INET6, &a, expected, sizeof expected));
        net_addr na;
        netaddr_initAsIPv6(&na, &a, 0, 0);
        std::string got = print(na);
        if (!glibc_differs) {
            ASSERT_EQ(got, expected);
        }
        // Every address, including those left out of the text comparison, must parse back to the
        // same 16 bytes.
        in6_addr round;
        ASSERT_EQ(inet_pton(AF_INET6, got.c_str(), &round), 1) << got;
        ASSERT_EQ(memcmp(&round, &a, sizeof a), 0) << got;
    }
}

TEST(NetAddrPrint, PortsBracketsAndUnsetAddresses)
{
    net_addr na;
    ASSERT_TRUE(netaddr_initFromString(&na, "[fe80::1%3]:13496", 0));
    // The scope 3 was parsed but is not printed. The brackets are there to keep the port apart
    // from the address.
    EXPECT_EQ(print(na, true), "[fe80::1]:13496");
    EXPECT_EQ(print(na, false), "fe80::1");
    EXPECT_EQ(print(na, false, true), "[fe80::1]");
    // Port 0 counts as no port, so the brackets go away even though the port is asked for.
    netaddr_setIPPort(&na, 0);
    EXPECT_EQ(print(na, true), "fe80::1");
    EXPECT_EQ(print(v6("::"), false, true), "[::]");

    ASSERT_TRUE(netaddr_initFromString(&na, "192.0.2.1:80", 0));
    EXPECT_EQ(print(na, true), "192.0.2.1:80");
    // The URL form changes nothing for IPv4, which needs no brackets.
    EXPECT_EQ(print(na, true, true), "192.0.2.1:80");

    netaddr_reset(&na);
    EXPECT_EQ(print(na, true), "");
    EXPECT_EQ(netaddr::netaddr().to_string(true), "");
    // The second argument is the protocol here; a port would take the constructor with three
    // arguments.
    EXPECT_EQ(netaddr::netaddr("::1", 0).to_url(false), "[::1]");
}

TEST(NetAddrCompare, SameAddressAndAlike)
{
    net_addr v4, mapped, other_port, unset1, unset2;
    netaddr_initFromString(&v4, "10.0.0.1", 0);
    netaddr_initFromString(&mapped, "::ffff:10.0.0.1", 0);
    netaddr_initFromString(&other_port, "[::ffff:10.0.0.1]:5", 0);
    netaddr_reset(&unset1);
    netaddr_reset(&unset2);

    EXPECT_TRUE(netaddr_sameAddr(&v4, &mapped));
    EXPECT_TRUE(netaddr_sameAddr(&mapped, &v4));
    EXPECT_TRUE(netaddr_alike(&v4, &mapped));
    EXPECT_TRUE(netaddr_sameAddr(&v4, &other_port));
    EXPECT_FALSE(netaddr_alike(&v4, &other_port));
    EXPECT_TRUE(netaddr_sameAddr(&unset1, &unset2));
    EXPECT_TRUE(netaddr_alike(&unset1, &unset2));
    // Set against unset is tried in both orders, as a check of only the first argument would pass
    // one of them.
    EXPECT_FALSE(netaddr_sameAddr(&v4, &unset1));
    EXPECT_FALSE(netaddr_sameAddr(&unset1, &v4));
    EXPECT_FALSE(netaddr_alike(&unset1, &v4));

    net_addr s1, s2;
    netaddr_initFromString(&s1, "fe80::1%1", 0);
    netaddr_initFromString(&s2, "fe80::1%2", 0);
    EXPECT_TRUE(netaddr_sameAddr(&s1, &s2));
    EXPECT_FALSE(netaddr_alike(&s1, &s2));
}

TEST(NetAddrClassify, LoopbackAnyPrivateLinkLocal)
{
    auto parsed = [](const char* text) {
        net_addr na;
        EXPECT_TRUE(netaddr_initFromString(&na, text, 0)) << text;
        return na;
    };
    net_addr na = parsed("127.0.0.1");
    EXPECT_TRUE(netaddr_isLoopback(&na));
    na = parsed("127.0.0.2");
    EXPECT_FALSE(netaddr_isLoopback(&na));
    na = parsed("::ffff:127.0.0.1");
    EXPECT_TRUE(netaddr_isLoopback(&na));
    na = parsed("::1");
    EXPECT_TRUE(netaddr_isLoopback(&na));
    // Without a family the loopback address is the IPv6 one.
    netaddr_initAsLoopback(&na, AF_UNSPEC);
    EXPECT_EQ(print(na), "::1");
    netaddr_initAsLoopback(&na, AF_INET);
    EXPECT_EQ(print(na), "127.0.0.1");

    na = parsed("0.0.0.0");
    EXPECT_TRUE(netaddr_isAddrAny(&na));
    na = parsed("::");
    EXPECT_TRUE(netaddr_isAddrAny(&na));
    na = parsed("::2");
    EXPECT_FALSE(netaddr_isAddrAny(&na));

    for (const char* text : {"10.1.2.3", "172.16.0.1", "172.31.255.255", "192.168.1.1"}) {
        na = parsed(text);
        EXPECT_TRUE(netaddr_isPrivate(&na)) << text;
    }
    // fd00::1 is here because netaddr_isPrivate covers the IPv4 ranges only.
    for (const char* text : {"172.32.0.1", "11.0.0.1", "192.169.0.1", "fd00::1"}) {
        na = parsed(text);
        EXPECT_FALSE(netaddr_isPrivate(&na)) << text;
    }
    // Link-local is fe80::/10, so only the first ten bits count: febf masked with ffc0 is fe80,
    // while fec0 stays fec0.
    na = parsed("febf::1");
    EXPECT_TRUE(netaddr_isLinkLocal(&na));
    na = parsed("fec0::1");
    EXPECT_FALSE(netaddr_isLinkLocal(&na));
}

TEST(NetAddrSockaddr, ScopeKeptForLinkLocalOnly)
{
    sockaddr_in6 sin6{};
    sin6.sin6_family = AF_INET6;
    sin6.sin6_port = htons(99);
    sin6.sin6_scope_id = 4;
    inet_pton(AF_INET6, "fe80::5", &sin6.sin6_addr);
    net_addr na;
    netaddr_initFromSockaddr(&na, reinterpret_cast<sockaddr*>(&sin6), IPPROTO_UDP);
    EXPECT_EQ(netaddr_getScopeId(&na), 4u);
    EXPECT_EQ(netaddr_ipPort(&na), 99);
    // Only the address changes and sin6_scope_id is still 4, so the 0 read below shows that the
    // scope was dropped on purpose for a global address.
    inet_pton(AF_INET6, "2001:db8::5", &sin6.sin6_addr);
    netaddr_initFromSockaddr(&na, reinterpret_cast<sockaddr*>(&sin6), IPPROTO_UDP);
    EXPECT_EQ(netaddr_getScopeId(&na), 0u);
}

TEST(NetAddrDecode, DottedQuadInHostOrder)
{
    struct {
        const char* text;
        unsigned length;
        unsigned consumed;
        uint32_t value;
    } cases[] = {
        {"10.1.2.3", 8, 8, 0x0a010203}, {"10.1.2.3xyz", 11, 8, 0x0a010203},
        {"01.1.2.3", 8, 8, 0x01010203}, {"00.1.2.3", 8, 0, 0},
        {"10.1.2", 6, 0, 0x0a0102},     {"10.1.2.3", 5, 0, 0x0a01},
        {"256.1.2.3", 9, 0, 0},         {"10,1.2.3", 8, 0, 10},
    };
    for (const auto& c : cases) {
        // No row expects this value, so a decoder that leaves the output unwritten is caught, also
        // in the failing rows.
        uint32_t out = 0xdeadbeef;
        EXPECT_EQ(netaddr_decodeIPv4Addr(c.text, c.length, &out), c.consumed) << c.text;
        EXPECT_EQ(out, c.value) << c.text;
    }
    // The output pointer may be null when only the length matters.
    EXPECT_EQ(netaddr_decodeIPv4Addr("1.2.3.4", 7, nullptr), 7u);
}

TEST(NetAddrClass, BadTextWithPortGivesUnsetAddress)
{
    netaddr::netaddr bad("not an address", 80, IPPROTO_TCP);
    EXPECT_FALSE(bad.is_set());
    EXPECT_EQ(bad.port(), 0);
    // An unset address is not the any address, even though neither names a host.
    EXPECT_FALSE(bad.is_any());

    netaddr::netaddr good("192.0.2.1:80", 8080, IPPROTO_TCP);
    EXPECT_EQ(good.port(), 8080);
    EXPECT_EQ(good.to_string(true), "192.0.2.1:8080");

    netaddr::netaddr any(netaddr::as_any{}, AF_INET6, 13496);
    EXPECT_TRUE(any.is_any());
    EXPECT_EQ(any.to_url(true), "[::]:13496");
    EXPECT_EQ(any.get_sockaddr_length(), sizeof(sockaddr_in6));

    EXPECT_TRUE(netaddr::netaddr("::ffff:1.2.3.4", 0).is_v4_mapped());
    EXPECT_FALSE(netaddr::netaddr("1.2.3.4", 0).is_v4_mapped());
    EXPECT_FALSE(netaddr::netaddr().is_v4_mapped());
}

// EXPECT_DEATH runs its statement in a child process, so the test goes on after each assertion.
// The patterns quote the assertion texts, so rewording an assertion means changing them here.
TEST(NetAddrDeathTest, ShortBufferIsAProgrammingError)
{
    // EXPECT_DEATH matches what the child writes to stderr, so the log has to go there.
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    net_addr na;
    netaddr_initFromString(&na, "192.0.2.1:80", 0);
    // IPv4 with a port needs INET_ADDRSTRLEN + 6 = 22 bytes, so 20 is too short. IPv6 always needs
    // the full MAX_NET_ADDR_STRING_SIZE, even for a text as short as ::1.
    char buf[20];
    EXPECT_DEATH(netaddr_toStr(&na, buf, sizeof buf, true, false),
                 "Assertion `destlen >= INET_ADDRSTRLEN \\+ \\(port \\? 6 : 0\\)' failed");
    netaddr_initFromString(&na, "::1", 0);
    EXPECT_DEATH(netaddr_toStr(&na, buf, sizeof buf, false, false),
                 "Assertion `len >= MAX_NET_ADDR_STRING_SIZE' failed");
    netaddr_reset(&na);
    EXPECT_DEATH(netaddr_setIPPort(&na, 1), "sa_family == AF_INET");
}

} // namespace
