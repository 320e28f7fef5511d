#include "ifaddr_show/pick_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

// Link-local (fe80::/10) and the old site-local (fec0::/10) addresses are of
// no use beyond the link.
bool is_link_scoped(const in6_addr& a)
{
    return a.s6_addr[0] == 0xfe && (a.s6_addr[1] & 0x80) != 0;
}

} // namespace

std::string pick_address(const ifaddrs* list, const std::string& name)
{
    for (const ifaddrs* e = list; e != nullptr; e = e->ifa_next) {
        if (e->ifa_name == nullptr || name != e->ifa_name || e->ifa_addr == nullptr)
            continue;
        char text[INET6_ADDRSTRLEN];
        if (e->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(e->ifa_addr);
            return inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
        }
        if (e->ifa_addr->sa_family == AF_INET6) {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*>(e->ifa_addr);
            if (!is_link_scoped(in6->sin6_addr))
                return inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        }
    }
    return {};
}
