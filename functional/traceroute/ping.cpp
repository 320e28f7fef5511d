/*
 * Sends echo requests one at a time over a raw socket and times the replies. ping() resolves the
 * host, prints the header and hands the address to ping_send(), which waits for each reply or its
 * timeout before sending the next request. The send time travels in the payload and comes back in
 * the reply, so the round trip needs no table of pending requests; both ends of it must use the
 * monotonic clock.
 */
#include "traceroute/ping.h"

#include <cerrno>
#include <cstring>
#include <linux/icmp.h>
#include <netdb.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include "comcore/console_output.h"
#include "icmp_common.h"

namespace {

// Eight bytes of ICMP header, eight of time stamp, and 48 zero bytes.
constexpr int request_size = 64;
constexpr uint16_t identifier = 42;
constexpr int ping_count = 3;
constexpr int ping_timeout = 2;

// The Internet checksum (RFC 1071).
uint16_t checksum(const uint8_t* data, size_t length)
{
    uint32_t sum = 0;
    // Pairs are read low byte first. The one's complement sum works in either byte order, provided
    // the result is stored in the same order, as the memcpy in build_request does on a
    // little-endian host.
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += static_cast<uint32_t>(data[i] | (data[i + 1] << 8));
    if (length & 1)
        sum += data[length - 1];
    // One fold can carry again: 0x1FFFF becomes 0x10000, then 1.
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// Identifier and sequence go out in host (little-endian) order, so the
// identifier's bytes on the wire are 0x2A 0x00.
void build_request(uint8_t (&packet)[request_size], int family, uint16_t sequence)
{
    // This also clears the checksum field, which has to be zero while the sum is taken.
    std::memset(packet, 0, sizeof packet);
    packet[0] = family == AF_INET ? 8 : 128;
    std::memcpy(packet + 4, &identifier, 2);
    std::memcpy(packet + 6, &sequence, 2);
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint32_t stamp[2] = {static_cast<uint32_t>(now.tv_sec), static_cast<uint32_t>(now.tv_nsec)};
    std::memcpy(packet + 8, stamp, sizeof stamp);
    // For ICMPv6 the kernel fills in the checksum, which also covers the source and destination
    // addresses.
    if (family == AF_INET) {
        uint16_t sum = checksum(packet, sizeof packet);
        std::memcpy(packet + 2, &sum, 2);
    }
}

int open_socket(int family)
{
    int fd = socket(family, SOCK_RAW | SOCK_CLOEXEC, family == AF_INET ? int{IPPROTO_ICMP} : int{IPPROTO_ICMPV6});
    if (fd < 0)
        return -1;
    int result;
    if (family == AF_INET) {
        icmp_filter filter{};
        // A set bit blocks its type, so with ICMP_ECHOREPLY being 0 the mask 0xFFFFFFFE lets only
        // echo replies through.
        filter.data = ~(1U << ICMP_ECHOREPLY);
        result = setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
    } else {
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REPLY, &filter);
        result = setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
    }
    if (result != 0) {
        // close() may overwrite errno, which ping() prints as the reason.
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// The round trip of a reply to request `sequence` from `target`, or -1. The
// identifier alone is not enough: it is fixed, so a reply to another ping of
// ours, or a late reply to an earlier request, would be counted.
int64_t reply_rtt(const uint8_t* packet, size_t length, const sockaddr* from, const sockaddr* target, uint16_t sequence)
{
    const uint8_t* icmp = packet;
    // A raw IPv4 socket delivers the IP header in front of the ICMP message; an IPv6 one starts at
    // the ICMPv6 header.
    if (target->sa_family == AF_INET) {
        if (length < 20 || packet[9] != IPPROTO_ICMP)
            return -1;
        // The low nibble counts 32-bit words: a first byte of 0x45 gives 5 * 4 = 20 bytes.
        size_t header = (packet[0] & 0x0f) * 4u;
        // Sixteen bytes reach to the end of the stamp, the last part read below.
        if (length < header + 16)
            return -1;
        icmp = packet + header;
        length -= header;
        if (icmp[0] != ICMP_ECHOREPLY)
            return -1;
    } else if (length < 16 || icmp[0] != ICMP6_ECHO_REPLY) {
        return -1;
    }
    uint16_t id;
    uint16_t seq;
    std::memcpy(&id, icmp + 4, 2);
    std::memcpy(&seq, icmp + 6, 2);
    if (id != identifier || seq != sequence || !icmpx::same_address(from, target))
        return -1;
    uint32_t stamp[2];
    std::memcpy(stamp, icmp + 8, sizeof stamp);
    const int64_t sent = int64_t{stamp[0]} * 1000000000 + stamp[1];
    const int64_t now = icmpx::monotonic_ns();
    return now >= sent ? now - sent : -1;
}

// Waits out one request's turn for its reply.
int64_t await_reply(int fd, const sockaddr* target, uint16_t sequence, int64_t sent, int timeout)
{
    // Room for the longest IPv4 header, 60 bytes, plus the 64 echoed.
    uint8_t packet[128];
    for (;;) {
        // Recomputed from the send time on each pass, so unrelated packets cannot prolong the
        // wait.
        int left = icmpx::remaining_ms(sent, timeout * 1000);
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return -1;
        sockaddr_storage from{};
        socklen_t from_length = sizeof from;
        // Should the packet be gone after poll() reported it, this fails at once instead of
        // blocking past the deadline, and the loop polls again.
        ssize_t n = recvfrom(fd, packet, sizeof packet, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_length);
        if (n < 0)
            continue;
        int64_t rtt = reply_rtt(packet, static_cast<size_t>(n), reinterpret_cast<sockaddr*>(&from), target, sequence);
        if (rtt >= 0)
            return rtt;
    }
}

} // namespace

extern "C" {

// Blocks for up to about count * timeout seconds, 6 for the values ping() passes. The statistics
// are cleared first, so they read zero even when -1 is returned.
int ping_send(const sockaddr* address, ping_statistics* statistics, int count, int timeout)
{
    *statistics = {};
    int fd = open_socket(address->sa_family);
    if (fd < 0)
        return -1;
    const socklen_t length = address->sa_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    int64_t total = 0;
    int flags = 0;
    for (int i = 0; i < count; ++i) {
        // The count of requests sent before this one.
        const auto sequence = static_cast<uint16_t>(statistics->sent);
        uint8_t packet[request_size];
        build_request(packet, address->sa_family, sequence);
        int64_t sent = icmpx::monotonic_ns();
        // A failed send uses up one of the attempts but is not counted as sent, so the next
        // attempt takes the same sequence number.
        if (sendto(fd, packet, sizeof packet, flags, address, length) != sizeof packet)
            continue;
        statistics->sent++;
        int64_t rtt = await_reply(fd, address, sequence, sent, timeout);
        if (rtt < 0)
            continue;
        statistics->received++;
        total += rtt;
        // Once a reply has come, later sends tell the kernel that the neighbour is reachable,
        // which spares it a new address resolution probe.
        flags = MSG_CONFIRM;
    }
    close(fd);
    if (statistics->received > 0) {
        // Only answered requests enter the average; 1234567890 ns is split into 1 s and 234567890
        // ns.
        int64_t average = total / statistics->received;
        statistics->avg_sec = static_cast<int>(average / 1000000000);
        statistics->avg_nsec = static_cast<int>(average % 1000000000);
    }
    return statistics->received > 0 ? 1 : 0;
}

int ping(const char* host, console_output* channel)
{
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, nullptr, &result) != 0 || !result) {
        con_out(channel, "ping: Couldn't look up host \"%s\".\n", host);
        return 0;
    }
    const int family = result->ai_family;
    if (family != AF_INET && family != AF_INET6) {
        con_out(channel, "ping: Unsupported address family in lookup: %d\n", family);
        freeaddrinfo(result);
        return 0;
    }
    sockaddr_storage target{};
    // The copy lets the lookup result be freed now; the family check above ensures that the
    // address fits.
    std::memcpy(&target, result->ai_addr, result->ai_addrlen);
    freeaddrinfo(result);
    char number[INET6_ADDRSTRLEN];
    icmpx::numeric(reinterpret_cast<sockaddr*>(&target), number, sizeof number);
    con_out(channel, "ping: %s (%s), %d packets, timeout %d seconds.\n", host, number, ping_count, ping_timeout);
    ping_statistics statistics{};
    // Only a failed setup ends here; a run without replies returns 0 and still gets its summary
    // line.
    if (ping_send(reinterpret_cast<sockaddr*>(&target), &statistics, ping_count, ping_timeout) < 0) {
        con_out(channel, "ping: Failed to send ping: %s\n", strerror(errno));
        return 0;
    }
    // Integer division truncates: 3 sent and 2 received give 100 / 3 = 33%. The test for zero
    // avoids dividing by it when every send failed.
    const int loss = statistics.sent > 0 ? (statistics.sent - statistics.received) * 100 / statistics.sent : 0;
    const double average_ms = statistics.avg_sec * 1e3 + statistics.avg_nsec / 1e6;
    con_out(channel, "%d packets transmitted, %d received, %d%% packet loss, avg rtt %.3f ms\n", statistics.sent,
            statistics.received, loss, average_ms);
    return statistics.received > 0 ? 1 : 0;
}

} // extern "C"
