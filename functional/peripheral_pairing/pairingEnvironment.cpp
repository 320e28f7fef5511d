#include "peripheral_pairing/pairingEnvironment.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "eventlog/eventlog.h"
#include "kvpath/kvpath.h"
#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"
#include "software-version/swinfo.h"

namespace {

const char* defaultInterface()
{
    return "eth0";
}

unsigned currentScopeId()
{
    return if_nametoindex(pairingEnvironmentGet()->currentInterface());
}

int interfaceRequest(const char* name, unsigned long request, ifreq* out)
{
    if (std::strlen(name) >= sizeof out->ifr_name)
        return 0;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    std::memset(out, 0, sizeof *out);
    std::strncpy(out->ifr_name, name, sizeof out->ifr_name - 1);
    const int result = ioctl(fd, request, out);
    close(fd);
    return result == 0;
}

int macString(const char* name, char* buffer, unsigned size)
{
    ifreq request;
    if (size < 18 || !interfaceRequest(name, SIOCGIFHWADDR, &request))
        return 0;
    const auto* mac = reinterpret_cast<const unsigned char*>(request.ifr_hwaddr.sa_data);
    std::snprintf(buffer, size, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return 1;
}

int ethernetLinkUp()
{
    ifreq request;
    if (!interfaceRequest("eth0", SIOCGIFFLAGS, &request))
        return 0;
    return (request.ifr_flags & IFF_UP) && (request.ifr_flags & IFF_RUNNING);
}

// The text read from the active image's version files at start-up.
const char* softwareVersion()
{
    return swinfo_get_version_text();
}

void monotonicNow(timespec* out)
{
    clock_gettime(CLOCK_MONOTONIC, out);
}

const pairingEnvironment defaults = {
    13491,     "peripheral_api_ctrl", defaultInterface, defaultInterface, currentScopeId,
    macString, ethernetLinkUp,        softwareVersion,  monotonicNow,
};

std::atomic<const pairingEnvironment*> installed{nullptr};

} // namespace

const pairingEnvironment* pairingEnvironmentGet(void)
{
    const pairingEnvironment* e = installed.load();
    return e ? e : &defaults;
}

void pairingEnvironmentSet(const pairingEnvironment* environment)
{
    installed.store(environment);
}

const pairingEnvironment* pairingEnvironmentDefault(void)
{
    return &defaults;
}

void pairingConfigReadLine(const char* relative, char* buffer, unsigned size)
{
    if (size == 0)
        return;
    buffer[0] = '\0';
    char logical[4096];
    if (!kvpath_get_path(logical, sizeof logical, relative, KVPATH_RUN))
        return;
    FILE* file = kvpath_fopen_regular(logical);
    if (!file) {
        eventlog("File is missing: %s", logical);
        return;
    }
    if (!std::fgets(buffer, static_cast<int>(size), file)) {
        buffer[0] = '\0';
        eventlog("Failed to read file: %s", logical);
    }
    std::fclose(file);
    size_t n = std::strlen(buffer);
    while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r' || buffer[n - 1] == ' ' || buffer[n - 1] == '\t'))
        buffer[--n] = '\0';
}
