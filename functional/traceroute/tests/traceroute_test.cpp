// Probes run across three namespaces made by the test: a client A, a router
// B and a target C, on their own veth links, compared with iputils' ping
// and traceroute run in the same namespace.
#include "traceroute/ping.h"
#include "traceroute/traceroute.h"

#include <arpa/inet.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "comcore/console_output.h"
#include "probe_text.h"
#include "reply_match.h"
#include "testsupport/netns_fixture.h"

namespace {

using testsupport::NetNamespace;

// Collects what the code under test prints. The write callback has no captures, so it finds its
// Recorder through the channel's context. A Recorder must therefore stay where it was built: a
// copy would keep appending to the original's text.
struct Recorder {
    std::string text;
    console_output channel{[](console_output* c, const char* format, va_list args) {
                               char line[1024];
                               // One write is cut at 1023 characters plus the terminator, so a
                               // longer piece would lose its tail in the recorded text.
                               vsnprintf(line, sizeof line, format, args);
                               reinterpret_cast<Recorder*>(c->context)->text += line;
                               return 0;
                           },
                           nullptr, nullptr, 0, 0};
    Recorder() { channel.context = reinterpret_cast<uintptr_t>(this); }
};

TEST(ProbeText, TimesAreTruncatedToThousandthsAndLostProbesAreStars)
{
    Recorder r;
    // 1234567 ns are 1234 whole microseconds and print as 1.234. The 1045000 ns below need the
    // zero padding to read 1.045 and not 1.45.
    print_probe(&r.channel, 0, true, 1234567);
    print_probe(&r.channel, 1, false, 0);
    print_probe(&r.channel, 2, true, 1045000);
    EXPECT_EQ(r.text, " 1.234 ms * 1.045 ms");
    r.text.clear();
    for (int i = 0; i < 3; ++i)
        print_probe(&r.channel, i, false, 0);
    EXPECT_EQ(r.text, "* * *");
    r.text.clear();
    // 12000999999 / 1000 gives 12000999 microseconds: the part before the point may grow past
    // three digits, and the last 999 ns are cut instead of rounding up to 12001.000.
    print_probe(&r.channel, 0, true, 12000999999LL);
    EXPECT_EQ(r.text, " 12000.999 ms");
}

// One chain serves every case of the suite: setting it up takes longer
// than the probes.
// An IPv4 ICMP packet as the raw socket delivers it: IP header, ICMP header,
// the quoted IP header and the quoted UDP ports.
std::vector<uint8_t> icmp_v4(uint8_t type, uint8_t code, const char* quoted_destination, uint16_t source_port,
                             uint16_t dest_port, uint8_t quoted_protocol = 17)
{
    // The 56 bytes are the outer IP header (20), the ICMP header (8), the quoted IP header (20)
    // and the quoted UDP header (8). ICMP therefore starts at 20, the quote at 28 and the ports at
    // 48.
    std::vector<uint8_t> p(20 + 8 + 20 + 8, 0);
    // 0x45 is version 4 with a header of five 32-bit words, 5 * 4 = 20 bytes. The classifier
    // derives its offsets from this low nibble, here and again in the quoted header.
    p[0] = 0x45;
    p[9] = 1;
    p[20] = type;
    p[21] = code;
    p[28] = 0x45;
    p[28 + 9] = quoted_protocol;
    inet_pton(AF_INET, quoted_destination, &p[28 + 16]);
    uint16_t ports[2] = {htons(source_port), htons(dest_port)};
    std::memcpy(&p[48], ports, sizeof ports);
    return p;
}

TEST(ReplyMatch, OnlyRepliesQuotingTheProbeCount)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    inet_pton(AF_INET, "198.18.2.2", &target.sin_addr);
    // The probe keeps a pointer to target, not a copy, so target has to outlive it.
    const Probe probe{reinterpret_cast<sockaddr*>(&target), htons(40000), htons(33435)};
    // The first two rows are the accepted answers: TTL exceeded and port unreachable. Each later
    // row differs from one of them in a single point: source port, destination port, address,
    // quoted protocol (6 is TCP), code or type.
    struct {
        std::vector<uint8_t> packet;
        Reply expected;
    } cases[] = {
        {icmp_v4(11, 0, "198.18.2.2", 40000, 33435), Reply::hop},
        {icmp_v4(3, 3, "198.18.2.2", 40000, 33435), Reply::destination},
        // Someone else's probe through the same router.
        {icmp_v4(11, 0, "198.18.2.2", 40001, 33435), Reply::none},
        {icmp_v4(11, 0, "198.18.2.2", 40000, 33436), Reply::none},
        {icmp_v4(11, 0, "198.18.2.3", 40000, 33435), Reply::none},
        {icmp_v4(11, 0, "198.18.2.2", 40000, 33435, 6), Reply::none},
        {icmp_v4(3, 3, "198.18.2.3", 40000, 33435), Reply::none},
        {icmp_v4(3, 1, "198.18.2.2", 40000, 33435), Reply::none},
        {icmp_v4(0, 0, "198.18.2.2", 40000, 33435), Reply::none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classify_reply(c.packet.data(), c.packet.size(), probe), c.expected);
    auto cut = icmp_v4(11, 0, "198.18.2.2", 40000, 33435);
    // 47 bytes is one short of the 20 + 8 + 20 needed before the quoted header may be read. The
    // vector itself still holds the whole packet, so a missing length check would show up here as
    // a hop.
    EXPECT_EQ(classify_reply(cut.data(), 20 + 27, probe), Reply::none);

    sockaddr_in6 target6{};
    target6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "fd00:2::2", &target6.sin6_addr);
    const Probe probe6{reinterpret_cast<sockaddr*>(&target6), htons(40000), htons(33435)};
    // There is no outer IP header: 8 bytes of ICMPv6, 40 of quoted IPv6 header and 8 of UDP.
    // Within the quoted header the next-header field is at offset 6 and the destination address at
    // 24.
    std::vector<uint8_t> v6(8 + 40 + 8, 0);
    v6[0] = 3;
    v6[8 + 6] = 17;
    std::memcpy(&v6[8 + 24], &target6.sin6_addr, 16);
    uint16_t ports[2] = {htons(40000), htons(33435)};
    std::memcpy(&v6[48], ports, sizeof ports);
    EXPECT_EQ(classify_reply(v6.data(), v6.size(), probe6), Reply::hop);
    // For ICMPv6, type 1 with code 4 is port unreachable; type 3 with code 0 above was hop limit
    // exceeded.
    v6[0] = 1;
    v6[1] = 4;
    EXPECT_EQ(classify_reply(v6.data(), v6.size(), probe6), Reply::destination);
    // Byte 49 is the low byte of the quoted source port: 40000 (0x9C40) becomes 40001 (0x9C41),
    // which has to break the match.
    v6[49] ^= 1;
    EXPECT_EQ(classify_reply(v6.data(), v6.size(), probe6), Reply::none);
}

// The namespaces are static and built once for the suite, so a case must leave the chain as it
// found it. Where namespaces are unavailable the cases are skipped; where they are available but
// the build fails, the cases fail.
class Chain : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        skip_reason = new std::string(NetNamespace::unavailable_reason());
        if (!skip_reason->empty())
            return;
        a_ = new NetNamespace("kvtra");
        b_ = new NetNamespace("kvtrb");
        c_ = new NetNamespace("kvtrc");
        ready = build(*a_, *b_, *c_);
    }
    static void TearDownTestSuite()
    {
        // After a skipped suite these pointers are still null, which delete accepts.
        delete a_;
        delete b_;
        delete c_;
        delete skip_reason;
        a_ = b_ = c_ = nullptr;
    }
    void SetUp() override
    {
        // This check comes first because a skipped suite also leaves ready false and would
        // otherwise be reported as a failure.
        if (!skip_reason->empty())
            GTEST_SKIP() << *skip_reason;
        ASSERT_TRUE(ready) << "the namespace chain could not be built";
    }

    static bool build(const NetNamespace& a, const NetNamespace& b, const NetNamespace& c)
    {
        // These settings go in before the links exist, because a new interface takes its
        // accept_dad value from conf.default. The rate limits are lifted since the kernel
        // otherwise holds back ICMP errors sent in quick succession, and each one held back would
        // read as a lost probe.
        for (auto* ns : {&a, &b, &c})
            if (!ns->run("sysctl -qw net.ipv6.conf.default.accept_dad=0 && "
                         "sysctl -qw net.ipv4.icmp_ratelimit=0 && sysctl -qw net.ipv6.icmp.ratelimit=0"))
                return false;
        // A's eth0 pairs with B's b0, C's eth0 with B's b1, each link with its own IPv4 and IPv6
        // network. A and C both need a route through B: without C's route back, probes would
        // arrive but the answers would not return. The && chain stops at the first command that
        // fails.
        return testsupport::shell("ip -n " + a.name() + " link add eth0 type veth peer name b0 netns " + b.name()) &&
               testsupport::shell("ip -n " + c.name() + " link add eth0 type veth peer name b1 netns " + b.name()) &&
               a.run("ip addr add 198.18.1.1/24 dev eth0 && ip addr add fd00:1::1/64 dev eth0 nodad && "
                     "ip link set eth0 up && ip route add 198.18.2.0/24 via 198.18.1.2 && "
                     "ip route add fd00:2::/64 via fd00:1::2") &&
               b.run("ip addr add 198.18.1.2/24 dev b0 && ip addr add fd00:1::2/64 dev b0 nodad && "
                     "ip addr add 198.18.2.1/24 dev b1 && ip addr add fd00:2::1/64 dev b1 nodad && "
                     "ip link set b0 up && ip link set b1 up && "
                     "sysctl -qw net.ipv4.ip_forward=1 && sysctl -qw net.ipv6.conf.all.forwarding=1") &&
               c.run("ip addr add 198.18.2.2/24 dev eth0 && ip addr add fd00:2::2/64 dev eth0 nodad && "
                     "ip link set eth0 up && ip route add 198.18.1.0/24 via 198.18.2.1 && "
                     "ip route add fd00:1::/64 via fd00:2::1") &&
               // Both ends answer before the probes start.
               a.run("ping -c 1 -W 5 198.18.2.2 >/dev/null && ping -c 1 -W 5 fd00:2::2 >/dev/null");
    }

    // The hop addresses that `traceroute -n` prints, one per hop.
    std::vector<std::string> reference_hops(const std::string& target)
    {
        // With -q 1 a hop line is the number followed by the address or a star, so the second word
        // is enough. A silent hop gives "*", the same mark our_hops uses, and the two lists
        // compare directly.
        std::istringstream lines(a.output("traceroute -n -q 1 " + target + " 2>/dev/null"));
        std::vector<std::string> hops;
        std::string line;
        std::getline(lines, line); // heading
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string number;
            std::string address;
            words >> number >> address;
            hops.push_back(address);
        }
        return hops;
    }

    // The hop addresses our traceroute printed: the text in parentheses.
    static std::vector<std::string> our_hops(const std::string& text)
    {
        std::vector<std::string> hops;
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line)) {
            size_t open = line.find('(');
            hops.push_back(open == std::string::npos ? "*" : line.substr(open + 1, line.find(')') - open - 1));
        }
        return hops;
    }

    static inline std::string* skip_reason = nullptr;
    static inline bool ready = false;
    static inline NetNamespace* a_ = nullptr;
    static inline NetNamespace* b_ = nullptr;
    static inline NetNamespace* c_ = nullptr;
    const NetNamespace& a = *a_;
};

TEST_F(Chain, TracerouteFindsTheRouterThenTheTargetLikeTracerouteN)
{
    for (const std::string target : {"198.18.2.2", "fd00:2::2"}) {
        SCOPED_TRACE(target);
        std::vector<std::string> expected = reference_hops(target);
        Recorder r;
        int reached;
        {
            NetNamespace::Inside inside(a);
            reached = traceroute(target.c_str(), &r.channel, 30);
        }
        EXPECT_EQ(reached, 1);
        EXPECT_EQ(our_hops(r.text), expected) << r.text;
        // Two empty lists would also be equal, so the size is pinned: B at hop one, C at hop two.
        ASSERT_EQ(expected.size(), 2u);
        // "  1 name (address) " and three answered probes.
        EXPECT_EQ(r.text.rfind("  1 ", 0), 0u) << r.text;
        // The name repeats the address because nothing here resolves it backwards. Of the two
        // closing spaces, one ends the responder's text and the other begins the first time.
        EXPECT_NE(r.text.find("\n  2 " + target + " (" + target + ")  "), std::string::npos) << r.text;
        size_t last = r.text.rfind("  2 ");
        std::string line = r.text.substr(last);
        int ms = 0;
        for (size_t at = 0; (at = line.find(" ms", at)) != std::string::npos; at += 3)
            ++ms;
        EXPECT_EQ(ms, 3) << line;
        EXPECT_EQ(line.back(), '\n');
    }
}

TEST_F(Chain, TracerouteToTheLocalHostEndsAtHopOne)
{
    Recorder r;
    NetNamespace::Inside inside(a);
    EXPECT_EQ(traceroute("127.0.0.1", &r.channel, 30), 1);
    EXPECT_EQ(r.text.rfind("  1 ", 0), 0u);
    // The local host answers the first probes itself with port unreachable, so the trace is over
    // before a second hop.
    EXPECT_NE(r.text.find("(127.0.0.1) "), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("  2 "), std::string::npos) << r.text;
}

TEST_F(Chain, UnknownHostsPrintOnlyTheLookupLine)
{
    Recorder r;
    NetNamespace::Inside inside(a);
    // The .invalid domain is reserved and does not resolve, so the lookup fails with or without a
    // name server.
    EXPECT_EQ(traceroute("no-such-host.invalid", &r.channel, 30), 0);
    EXPECT_EQ(r.text, "traceroute: Failed to look up host \"no-such-host.invalid\"\n");
    r.text.clear();
    EXPECT_EQ(ping("no-such-host.invalid", &r.channel), 0);
    EXPECT_EQ(r.text, "ping: Couldn't look up host \"no-such-host.invalid\".\n");
}

TEST_F(Chain, PingCountsEveryReplyLikeIputils)
{
    for (const std::string target : {"198.18.2.2", "fd00:2::2"}) {
        SCOPED_TRACE(target);
        const std::string reference = a.output("ping -c 3 -i 0.2 " + target);
        // The reference must be lossless first: if the system's ping loses packets, the chain is
        // at fault and the comparison says nothing.
        ASSERT_NE(reference.find("3 packets transmitted, 3 received, 0% packet loss"), std::string::npos) << reference;
        Recorder r;
        int answered;
        {
            NetNamespace::Inside inside(a);
            answered = ping(target.c_str(), &r.channel);
        }
        EXPECT_EQ(answered, 1);
        EXPECT_EQ(r.text.rfind("ping: " + target + " (" + target + "), 3 packets, timeout 2 seconds.\n", 0), 0u)
            << r.text;
        EXPECT_NE(r.text.find("3 packets transmitted, 3 received, 0% packet loss, avg rtt "), std::string::npos)
            << r.text;
    }
}

TEST_F(Chain, SilentAddressGivesNoReplies)
{
    sockaddr_in silent{};
    silent.sin_family = AF_INET;
    // This address lies in the network between B and C, but no interface in the chain holds it.
    inet_pton(AF_INET, "198.18.2.9", &silent.sin_addr);
    ping_statistics statistics{};
    NetNamespace::Inside inside(a);
    // No waiting: each request's turn is over at once.
    EXPECT_EQ(ping_send(reinterpret_cast<sockaddr*>(&silent), &statistics, 3, 0), 0);
    EXPECT_EQ(statistics.sent, 3);
    EXPECT_EQ(statistics.received, 0);
    // With no replies there is nothing to average, and the fields have to come back as zero.
    EXPECT_EQ(statistics.avg_sec, 0);
    EXPECT_EQ(statistics.avg_nsec, 0);
}

} // namespace
