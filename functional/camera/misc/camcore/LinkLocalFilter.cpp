#include "camcore/LinkLocalFilter.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <climits>
#include <cstring>
#include <memory>

#include "logging/logger.h"

namespace {

// The length of the current streak of answers that found an address outside
// the link-local range. Only the reactor thread asks. It stops growing at
// its limit, so that a flood of probes never brings it back to 0 and the
// error line with it.
int errcnt = 0;

bool in_link_local_range(const in_addr& address)
{
    return (ntohl(address.s_addr) & 0xffff0000u) == 0xa9fe0000u;
}

const sockaddr_in* first_ipv4(const char* interface, const ifaddrs* addresses)
{
    for (const ifaddrs* a = addresses; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name || strcmp(a->ifa_name, interface) != 0)
            continue;
        const auto* address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        // An interface being configured can show 0.0.0.0 before its real
        // address.
        if (address->sin_addr.s_addr != htonl(INADDR_ANY))
            return address;
    }
    return nullptr;
}

} // namespace

bool ip4_addr_is_link_local_among(const char* interface, const ifaddrs* addresses)
{
    const sockaddr_in* address = first_ipv4(interface, addresses);
    if (!address)
        return true;
    if (in_link_local_range(address->sin_addr)) {
        errcnt = 0;
        return true;
    }
    if (errcnt == 0)
        logging::getLogger("KorvaneMain")
            .error("{}", "Korvane is not connected to local lan of a codec and will not pair");
    if (errcnt < INT_MAX)
        ++errcnt;
    return false;
}

bool ip4_addr_is_link_local(const char* interface)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return true;
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> addresses(list, freeifaddrs);
    return ip4_addr_is_link_local_among(interface, addresses.get());
}
