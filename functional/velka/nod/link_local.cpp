#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>

#include "nod/nod_node.h"

bool nod_link_local_only(const char* interface)
{
    ifaddrs* addresses = nullptr;
    if (getifaddrs(&addresses) != 0)
        return true;
    bool any = false;
    bool linkLocal = false;
    for (const ifaddrs* a = addresses; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || strcmp(a->ifa_name, interface) != 0)
            continue;
        any = true;
        const uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr);
        if ((address >> 16) == ((169u << 8) | 254u))
            linkLocal = true;
    }
    freeifaddrs(addresses);
    return !any || linkLocal;
}
