#include "macaddr/macaddr.h"

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <net/ethernet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "eventlog/eventlog.h"

namespace {

// 0 with the address in `ifr`, else the error number (-1 for a hardware
// address that is not Ethernet's).
int read_hwaddr(const char* interface, ifreq& ifr)
{
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return errno;
    std::memset(&ifr, 0, sizeof ifr);
    std::strncpy(ifr.ifr_name, interface, sizeof ifr.ifr_name - 1);
    int error = ioctl(fd, SIOCGIFHWADDR, &ifr) == 0 ? 0 : errno;
    close(fd);
    return error;
}

} // namespace

extern "C" {

void macaddr_get(const char* interface, unsigned char* dest, size_t length)
{
    ifreq ifr;
    assert(interface != NULL);
    assert(dest != NULL);
    assert(strlen(interface) < sizeof ifr.ifr_name);
    assert(length >= ETHER_ADDR_LEN);
    int error = read_hwaddr(interface, ifr);
    if (error != 0)
        eventlog_die("kvnet: Failed to obtain mac address on %s: %s\n", interface, strerror(error));
    if (ifr.ifr_hwaddr.sa_family != ARPHRD_ETHER)
        eventlog_die("kvnet: Got unexpected hw address type: %d\n", ifr.ifr_hwaddr.sa_family);
    std::memcpy(dest, ifr.ifr_hwaddr.sa_data, ETHER_ADDR_LEN);
}

int macaddr_lookup(const char* interface, unsigned char* dest, size_t length)
{
    ifreq ifr;
    if (!interface || !dest || length < ETHER_ADDR_LEN || strlen(interface) >= sizeof ifr.ifr_name)
        return 0;
    if (read_hwaddr(interface, ifr) != 0 || ifr.ifr_hwaddr.sa_family != ARPHRD_ETHER)
        return 0;
    std::memcpy(dest, ifr.ifr_hwaddr.sa_data, ETHER_ADDR_LEN);
    return 1;
}

char* macaddr_get_string(const char* interface, char* buf, size_t length)
{
    assert(length >= 18);
    unsigned char a[ETHER_ADDR_LEN];
    macaddr_get(interface, a, sizeof a);
    std::snprintf(buf, length, "%02X:%02X:%02X:%02X:%02X:%02X", a[0], a[1], a[2], a[3], a[4], a[5]);
    return buf;
}

} // extern "C"
