/*
 * Finds the path to a host by sending UDP probes with a growing hop limit and reading the ICMP
 * errors they provoke. traceroute resolves the host and hands the first address to trace, which
 * sends through a datagram socket and listens on a raw one. For each probe await_reply passes
 * incoming packets to classify_reply until one quotes that probe or its time runs out. Probes go
 * out one at a time, so only one answer is awaited at any moment. A port-unreachable answer means
 * the target was reached and ends the trace after that hop.
 */
#include "traceroute/traceroute.h"

#include <arpa/inet.h>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "comcore/console_output.h"
#include "icmp_common.h"
#include "probe_text.h"
#include "reply_match.h"

namespace {

constexpr int probes_per_hop = 3;
constexpr int reply_wait_ms = 3000;
constexpr unsigned base_port = 33433;

// Both sides are in network order, so the ports compare without conversion. They are copied out
// because the quoted header may sit at an unaligned address.
bool quotes_probe(const uint8_t* udp, const Probe& probe)
{
    uint16_t source;
    uint16_t dest;
    std::memcpy(&source, udp, 2);
    std::memcpy(&dest, udp + 2, 2);
    return source == probe.source_port && dest == probe.dest_port;
}

Reply classify_v4(const uint8_t* packet, size_t length, const Probe& probe)
{
    if (length < sizeof(struct ip))
        return Reply::none;
    const size_t header = (packet[0] & 0x0f) * 4u;
    // 28 is the ICMP header (8) plus the smallest quoted IP header (20), which must be present
    // before the quoted length can be read.
    if (length < header + 28)
        return Reply::none;
    const uint8_t* icmp = packet + header;
    const uint8_t* quoted = icmp + 8;
    const size_t quoted_header = (quoted[0] & 0x0f) * 4u;
    // The quoted header states its own length, so the bounds are checked again with it: with two
    // plain 20-byte headers the packet needs 20 + 8 + 20 + 4 = 52 bytes to include both ports.
    if (quoted_header < sizeof(ip) || length < header + 8 + quoted_header + 4 || quoted[9] != IPPROTO_UDP)
        return Reply::none;
    in_addr quoted_destination;
    std::memcpy(&quoted_destination, quoted + 16, sizeof quoted_destination);
    // The quoted destination is compared, not the packet's sender, because a hop's answer comes
    // from a router's address.
    if (quoted_destination.s_addr != reinterpret_cast<const sockaddr_in*>(probe.destination)->sin_addr.s_addr ||
        !quotes_probe(quoted + quoted_header, probe))
        return Reply::none;
    if (icmp[0] == ICMP_TIME_EXCEEDED && icmp[1] == ICMP_EXC_TTL)
        return Reply::hop;
    // Only port unreachable proves that the probe got to the target. Other unreachable codes, such
    // as host unreachable, fall through to none and count as no answer.
    if (icmp[0] == ICMP_DEST_UNREACH && icmp[1] == ICMP_PORT_UNREACH)
        return Reply::destination;
    return Reply::none;
}

Reply classify_v6(const uint8_t* packet, size_t length, const Probe& probe)
{
    // ICMPv6 header, the quoted IPv6 header, then the quoted UDP ports.
    constexpr size_t quoted_at = 8;
    constexpr size_t udp_at = quoted_at + 40;
    if (length < 8)
        return Reply::none;
    // UDP has to follow the fixed 40-byte header directly; a quote with extension headers in
    // between is not matched.
    if (length < udp_at + 4 || packet[quoted_at + 6] != IPPROTO_UDP)
        return Reply::none;
    const auto* target = reinterpret_cast<const sockaddr_in6*>(probe.destination);
    if (std::memcmp(packet + quoted_at + 24, &target->sin6_addr, sizeof(in6_addr)) != 0 ||
        !quotes_probe(packet + udp_at, probe))
        return Reply::none;
    if (packet[0] == ICMP6_TIME_EXCEEDED && packet[1] == ICMP6_TIME_EXCEED_TRANSIT)
        return Reply::hop;
    if (packet[0] == ICMP6_DST_UNREACH && packet[1] == ICMP6_DST_UNREACH_NOPORT)
        return Reply::destination;
    return Reply::none;
}

// Waits for the reply to one probe until its time is up.
Reply await_reply(int in, const Probe& probe, int64_t sent_ns, sockaddr_storage& from)
{
    uint8_t packet[1024];
    for (;;) {
        // The time left is worked out anew on each pass, so signals and unrelated ICMP packets
        // cannot stretch the wait beyond reply_wait_ms after sending.
        int left = icmpx::remaining_ms(sent_ns, reply_wait_ms);
        if (left == 0)
            return Reply::none;
        pollfd p{in, POLLIN, 0};
        int ready = poll(&p, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return Reply::none;
        socklen_t from_length = sizeof from;
        // from is overwritten by packets that turn out to be unrelated too, so it is meaningful
        // only when the result is not none.
        ssize_t n = recvfrom(in, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
        if (n < 0)
            return Reply::none;
        Reply reply = classify_reply(packet, static_cast<size_t>(n), probe);
        if (reply != Reply::none)
            return reply;
    }
}

void set_port(sockaddr_storage& address, unsigned port)
{
    if (address.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in&>(address).sin_port = htons(static_cast<uint16_t>(port));
    else
        reinterpret_cast<sockaddr_in6&>(address).sin6_port = htons(static_cast<uint16_t>(port));
}

// Returns the port in network order, as Probe holds it. If getsockname fails, the zeroed storage
// gives port 0.
uint16_t local_port(int fd)
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    return local.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(local).sin6_port
                                       : reinterpret_cast<sockaddr_in&>(local).sin_port;
}

int set_hop_limit(int fd, int family, int hops)
{
    if (family == AF_INET)
        return setsockopt(fd, IPPROTO_IP, IP_TTL, &hops, sizeof hops);
    return setsockopt(fd, IPPROTO_IPV6, IPV6_UNICAST_HOPS, &hops, sizeof hops);
}

void print_responder(console_output* channel, const sockaddr_storage& from)
{
    char name[NI_MAXHOST];
    char number[INET6_ADDRSTRLEN];
    icmpx::numeric(reinterpret_cast<const sockaddr*>(&from), number, sizeof number);
    socklen_t length = from.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    // Without a usable name the numeric address is printed twice. It fits, as NI_MAXHOST is larger
    // than INET6_ADDRSTRLEN.
    if (getnameinfo(reinterpret_cast<const sockaddr*>(&from), length, name, sizeof name, nullptr, 0, 0) != 0)
        std::strcpy(name, number);
    con_out(channel, "%s (%s) ", name, number);
}

int trace(const addrinfo* ai, console_output* channel, int limit)
{
    assert(ai->ai_family == AF_INET || ai->ai_family == AF_INET6);
    const int family = ai->ai_family;
    int out = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (out < 0) {
        con_out(channel, "Failed to open outgoing socket: %s\n", strerror(errno));
        return 0;
    }
    int in = socket(family, SOCK_RAW | SOCK_CLOEXEC, family == AF_INET ? int{IPPROTO_ICMP} : int{IPPROTO_ICMPV6});
    if (in < 0) {
        con_out(channel, "Failed to open incoming socket: %s\n", strerror(errno));
        close(out);
        return 0;
    }
    // A private copy of the address, because its port changes with every probe.
    sockaddr_storage target{};
    std::memcpy(&target, ai->ai_addr, ai->ai_addrlen);
    bool reached = false;
    for (int hop = 1; hop < limit && !reached; ++hop) {
        if (set_hop_limit(out, family, hop) != 0) {
            con_out(channel, "Failed to set socket option (ttl %d)\n", hop);
            continue;
        }
        con_out(channel, "%3d ", hop);
        bool answered[probes_per_hop] = {};
        int64_t rtt[probes_per_hop] = {};
        bool have_responder = false;
        bool send_failed = false;
        sockaddr_storage responder{};
        for (int i = 0; i < probes_per_hop; ++i) {
            // Hop 1 uses ports 33433 + 1 + 0 = 33434 to 33436. Consecutive probes of a hop differ
            // in port, so a late answer to one is not taken for the next.
            const unsigned port = base_port + static_cast<unsigned>(hop + i);
            set_port(target, port);
            int64_t sent = icmpx::monotonic_ns();
            if (sendto(out, "*", 1, 0, reinterpret_cast<sockaddr*>(&target), ai->ai_addrlen) != 1) {
                con_out(channel, "Failed to send packet: %s\n", strerror(errno));
                send_failed = true;
                break;
            }
            // The socket is not bound explicitly: the kernel picks its source port at the first
            // sendto, so the port can be read only after sending.
            const Probe probe{reinterpret_cast<sockaddr*>(&target), local_port(out),
                              htons(static_cast<uint16_t>(port))};
            sockaddr_storage from{};
            Reply reply = await_reply(in, probe, sent, from);
            if (reply == Reply::none)
                continue;
            answered[i] = true;
            rtt[i] = icmpx::monotonic_ns() - sent;
            // Only the first responder of a hop is printed, even if later probes were answered by
            // another router.
            if (!have_responder) {
                responder = from;
                have_responder = true;
            }
            if (reply == Reply::destination)
                reached = true;
        }
        // The error message has already ended the line, so no times are printed and the next hop
        // is tried.
        if (send_failed)
            continue;
        if (have_responder)
            print_responder(channel, responder);
        for (int i = 0; i < probes_per_hop; ++i)
            print_probe(channel, i, answered[i], rtt[i]);
        con_out(channel, "\n");
    }
    close(in);
    close(out);
    return reached ? 1 : 0;
}

} // namespace

Reply classify_reply(const uint8_t* packet, size_t length, const Probe& probe)
{
    return probe.destination->sa_family == AF_INET ? classify_v4(packet, length, probe)
                                                   : classify_v6(packet, length, probe);
}

void print_probe(console_output* channel, int index, bool answered, int64_t rtt_ns)
{
    if (!answered) {
        con_out(channel, "%s*", index == 0 ? "" : " ");
        return;
    }
    // Division drops the nanoseconds and then splits the rest: 1045000 ns are 1045 microseconds,
    // printed as 1 and 045.
    const int64_t micros = rtt_ns / 1000;
    con_out(channel, " %lld.%03lld ms", static_cast<long long>(micros / 1000), static_cast<long long>(micros % 1000));
}

extern "C" int traceroute(const char* host, console_output* channel, int limit)
{
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, nullptr, &result) != 0 || !result) {
        con_out(channel, "traceroute: Failed to look up host \"%s\"\n", host);
        return 0;
    }
    int reached = trace(result, channel, limit);
    freeaddrinfo(result);
    return reached;
}
