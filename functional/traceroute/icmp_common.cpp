/*
 * Clock and address helpers that let the probing code measure time unaffected by wall clock
 * changes and compare or print IPv4 and IPv6 addresses alike.
 */
#include "icmp_common.h"

#include <arpa/inet.h>
#include <cstring>
#include <ctime>

namespace icmpx {

int64_t monotonic_ns()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

int remaining_ms(int64_t start_ns, int budget_ms)
{
    // Elapsed time is cut to whole milliseconds: 1.9 ms into a budget of 2000 leaves 1999. The
    // result is clamped at 0 because poll() takes a negative timeout as endless.
    int64_t left = int64_t{budget_ms} - (monotonic_ns() - start_ns) / 1000000;
    return left > 0 ? static_cast<int>(left) : 0;
}

void numeric(const sockaddr* address, char* out, size_t size)
{
    const void* bytes = address->sa_family == AF_INET6
                            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr)
                            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
    // An unsupported family or a short buffer yields an empty string.
    if (!inet_ntop(address->sa_family, bytes, out, static_cast<socklen_t>(size)) && size > 0)
        out[0] = '\0';
}

bool same_address(const sockaddr* a, const sockaddr* b)
{
    // Only family and address bytes count; ports are ignored.
    if (a->sa_family != b->sa_family)
        return false;
    if (a->sa_family == AF_INET)
        return reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in*>(b)->sin_addr.s_addr;
    if (a->sa_family == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr,
                           &reinterpret_cast<const sockaddr_in6*>(b)->sin6_addr, sizeof(in6_addr)) == 0;
    return false;
}

} // namespace icmpx
