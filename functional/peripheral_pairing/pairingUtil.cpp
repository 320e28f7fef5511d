#include "peripheral_pairing/pairingUtil.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "eventlog/eventlog.h"
#include "kvpath/kvpath.h"
#include "kvpath/regular_file.h"
#include "kvpath/replace_file.h"
#include "kvpath/sysroot.h"
#include "peripheral_pairing/pairingEnvironment.h"
#include "peripheral_pairing/pairingLog.h"

namespace {

const unsigned char v4mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

bool beginsWithFe80(const char* text)
{
    return strncasecmp(text, "fe80", 4) == 0;
}

// Six hexadecimal numbers separated by single characters.
bool parseMac(const char* text, unsigned m[6])
{
    const char* p = text;
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (*p == '\0')
                return false;
            ++p;
        }
        char* end = nullptr;
        if (!std::isxdigit(static_cast<unsigned char>(*p)))
            return false;
        const unsigned long value = std::strtoul(p, &end, 16);
        if (end == p || value > 0xff)
            return false;
        m[i] = static_cast<unsigned>(value);
        p = end;
    }
    return *p == '\0';
}

void setLinkLocal(addressBox* box, const in6_addr& address)
{
    box->linkLocal.sin6_family = AF_INET6;
    box->linkLocal.sin6_addr = address;
}

} // namespace

void addressBoxReset(addressBox* box)
{
    assert(box);
    std::memset(box, 0, sizeof *box);
    const unsigned short port = htons(pairingEnvironmentGet()->port);
    box->linkLocal.sin6_port = port;
    box->global.sin6_port = port;
    box->ipv4.sin_port = port;
    const unsigned scope = pairingEnvironmentGet()->currentScopeId();
    box->linkLocal.sin6_scope_id = scope;
    box->global.sin6_scope_id = scope;
    box->followInterface = true;
}

int addressBoxSetAddressString(addressBox* box, const char* text)
{
    assert(box && text);
    char address[128];
    std::snprintf(address, sizeof address, "%s", text);
    char* scope = std::strchr(address, '%');
    if (scope)
        *scope++ = '\0';
    in_addr v4;
    in6_addr v6;
    if (inet_pton(AF_INET, address, &v4) == 1) {
        box->ipv4.sin_family = AF_INET;
        box->ipv4.sin_addr = v4;
        return 1;
    }
    unsigned m[6];
    if (inet_pton(AF_INET6, address, &v6) == 1 && !beginsWithFe80(address)) {
        box->global.sin6_family = AF_INET6;
        box->global.sin6_addr = v6;
        return 1;
    }
    if (inet_pton(AF_INET6, address, &v6) == 1) {
        setLinkLocal(box, v6);
    } else if (parseMac(address, m)) {
        char eui[64];
        mac2Ipv6SS(address, eui, sizeof eui);
        inet_pton(AF_INET6, eui, &v6);
        setLinkLocal(box, v6);
    } else {
        return 0;
    }
    if (scope) {
        box->linkLocal.sin6_scope_id = static_cast<unsigned>(getScopeId(scope));
        box->followInterface = false;
    }
    return 1;
}

int addressBoxSetAddressNet(addressBox* box, const sockaddr* address)
{
    assert(box && address);
    if (address->sa_family == AF_INET) {
        std::memcpy(&box->ipv4, address, sizeof box->ipv4);
        return 1;
    }
    if (address->sa_family != AF_INET6)
        return 0;
    const auto* six = reinterpret_cast<const sockaddr_in6*>(address);
    if (std::memcmp(six->sin6_addr.s6_addr, v4mappedPrefix, 12) == 0) {
        box->ipv4.sin_family = AF_INET;
        std::memcpy(&box->ipv4.sin_addr, six->sin6_addr.s6_addr + 12, 4);
        return 1;
    }
    if (isIpv6LinkLocal(six))
        box->linkLocal = *six;
    else
        box->global = *six;
    return 1;
}

int addressBoxCompareAN(const addressBox* box, const sockaddr* address)
{
    assert(box && address);
    if (address->sa_family == AF_INET) {
        const auto* four = reinterpret_cast<const sockaddr_in*>(address);
        return box->ipv4.sin_family == AF_INET && box->ipv4.sin_addr.s_addr == four->sin_addr.s_addr;
    }
    if (address->sa_family != AF_INET6)
        return 0;
    const auto* six = reinterpret_cast<const sockaddr_in6*>(address);
    if (std::memcmp(six->sin6_addr.s6_addr, v4mappedPrefix, 12) == 0)
        return box->ipv4.sin_family == AF_INET && std::memcmp(&box->ipv4.sin_addr, six->sin6_addr.s6_addr + 12, 4) == 0;
    const sockaddr_in6& mine = isIpv6LinkLocal(six) ? box->linkLocal : box->global;
    return mine.sin6_family == AF_INET6 && isIpv6EqualNN(&mine, six);
}

int addressBoxCompareAA(const addressBox* a, const addressBox* b)
{
    assert(a && b);
    if (a->linkLocal.sin6_family && b->linkLocal.sin6_family && isIpv6EqualNN(&a->linkLocal, &b->linkLocal))
        return 1;
    if (a->global.sin6_family && b->global.sin6_family && isIpv6EqualNN(&a->global, &b->global))
        return 1;
    return a->ipv4.sin_family && b->ipv4.sin_family && isIpv4EqualNN(&a->ipv4, &b->ipv4);
}

int addressBoxCompareAS(const addressBox* box, const char* text)
{
    addressBox parsed;
    addressBoxReset(&parsed);
    addressBoxSetAddressString(&parsed, text);
    return addressBoxCompareAA(box, &parsed);
}

int addressBoxGetIpv6LocalString(const addressBox* box, char* buffer, int size)
{
    assert(box && buffer);
    return box->linkLocal.sin6_family ? ipv6N2S(&box->linkLocal, buffer, size) : 0;
}

int addressBoxGetIpv6GlobalString(const addressBox* box, char* buffer, int size)
{
    assert(box && buffer);
    return box->global.sin6_family ? ipv6N2S(&box->global, buffer, size) : 0;
}

int addressBoxGetIpv4String(const addressBox* box, char* buffer, int size)
{
    assert(box && buffer);
    return box->ipv4.sin_family ? ipv4N2S(&box->ipv4, buffer, size) : 0;
}

int addressBoxGetMacString(const addressBox* box, char* buffer, int size, char separator)
{
    assert(box && buffer);
    if (!box->linkLocal.sin6_family)
        return 0;
    ipv62macNS(box->linkLocal.sin6_addr.s6_addr, buffer, size, separator);
    return 1;
}

const char* addressBoxGetMac(const addressBox* box)
{
    static char mac[18];
    if (!addressBoxGetMacString(box, mac, sizeof mac, ':'))
        mac[0] = '\0';
    return mac;
}

const char* addressBoxGetAllAdressesString(const addressBox* box, char* buffer, int size)
{
    assert(box && buffer && size > 0);
    std::string all;
    char text[64];
    if (addressBoxGetMacString(box, text, sizeof text, ':'))
        all += std::string(text) + ";";
    if (addressBoxGetIpv6GlobalString(box, text, sizeof text))
        all += std::string(text) + ";";
    if (addressBoxGetIpv4String(box, text, sizeof text))
        all += std::string(text) + ";";
    std::snprintf(buffer, static_cast<size_t>(size), "%s", all.c_str());
    return buffer;
}

sockaddr* addressBoxGetAddress(addressBox* box, int kind)
{
    switch (kind) {
    case ADDRESS_LINK_LOCAL: return reinterpret_cast<sockaddr*>(&box->linkLocal);
    case ADDRESS_GLOBAL: return reinterpret_cast<sockaddr*>(&box->global);
    case ADDRESS_IPV4: return reinterpret_cast<sockaddr*>(&box->ipv4);
    default: return nullptr;
    }
}

int addressBoxGetAddressSize(int kind)
{
    switch (kind) {
    case ADDRESS_LINK_LOCAL:
    case ADDRESS_GLOBAL: return sizeof(sockaddr_in6);
    case ADDRESS_IPV4: return sizeof(sockaddr_in);
    default: return 0;
    }
}

int addressBoxGotaddressType(const addressBox* box, int kind)
{
    switch (kind) {
    case ADDRESS_LINK_LOCAL: return box->linkLocal.sin6_family != 0;
    case ADDRESS_GLOBAL: return box->global.sin6_family != 0;
    case ADDRESS_IPV4: return box->ipv4.sin_family != 0;
    default: return 0;
    }
}

int addressBoxGotAddress(const addressBox* box)
{
    return addressBoxGotaddressType(box, 0) || addressBoxGotaddressType(box, 1) || addressBoxGotaddressType(box, 2);
}

int addressBoxGetScopeId(const addressBox* box)
{
    return box->linkLocal.sin6_family ? static_cast<int>(box->linkLocal.sin6_scope_id) : 0;
}

void addressBoxUpdateCurrentInterface(addressBox* box)
{
    if (box->followInterface)
        box->linkLocal.sin6_scope_id = pairingEnvironmentGet()->currentScopeId();
}

void addressBoxSetPortNumber(addressBox* box, unsigned short port)
{
    box->linkLocal.sin6_port = htons(port);
    box->global.sin6_port = htons(port);
    box->ipv4.sin_port = htons(port);
}

void addressBoxCopy(const addressBox* source, addressBox* destination)
{
    *destination = *source;
}

int addressTypeGetDomain(int kind)
{
    return kind == ADDRESS_IPV4 ? AF_INET : AF_INET6;
}

namespace {

// The address line of the peer file: "[link-local][global][ipv4]".
std::string addressLine(const addressBox* box)
{
    std::string line;
    char text[64];
    if (box->linkLocal.sin6_family) {
        char mac[18];
        ipv62macNS(box->linkLocal.sin6_addr.s6_addr, mac, sizeof mac, ':');
        mac2Ipv6SS(mac, text, sizeof text);
        line += "[" + std::string(text) + "]";
    }
    if (addressBoxGetIpv6GlobalString(box, text, sizeof text))
        line += "[" + std::string(text) + "]";
    if (addressBoxGetIpv4String(box, text, sizeof text))
        line += "[" + std::string(text) + "]";
    line += "\n";
    return line;
}

} // namespace

int addressBoxWriteAddress(const addressBox* box, int fd)
{
    const std::string line = addressLine(box);
    const ssize_t n = write(fd, line.data(), line.size());
    return n < 0 ? 0 : static_cast<int>(n);
}

int writePeerAddressFile(const char* path, const addressBox* box)
{
    const std::string text = box ? addressLine(box) : std::string("[unpaired]\n");
    return kvpath_replace_file(path, text.data(), text.size(), 0644) == 0;
}

int addressBoxReadAddress(addressBox* box, int fd, long* offset)
{
    char line[115];
    if (readOneLine(fd, line, sizeof line, offset) == 0)
        return 0;
    if (std::strncmp(line, "[unpaired]", 10) == 0)
        return 1;
    char* save = nullptr;
    for (char* piece = strtok_r(line, "[]", &save); piece; piece = strtok_r(nullptr, "[]", &save)) {
        ppdebug(1, nullptr, "addressBoxReadAddress", __LINE__, "Loading %s", piece);
        addressBoxSetAddressString(box, piece);
    }
    return 1;
}

void addressBoxEventlog(const addressBox* box, const char* label, int kind)
{
    if (getDebugLevel() <= 0)
        return;
    if (!addressBoxGotAddress(box)) {
        ppdebug(1, nullptr, "addressBoxEventlog", __LINE__, "%s: Empty addressbox", label);
        return;
    }
    char text[64];
    if ((kind == -1 || kind == 0) && addressBoxGetIpv6LocalString(box, text, sizeof text))
        ppdebug(1, nullptr, "addressBoxEventlog", __LINE__, "%s: local %s", label, text);
    if ((kind == -1 || kind == 1) && addressBoxGetIpv6GlobalString(box, text, sizeof text))
        ppdebug(1, nullptr, "addressBoxEventlog", __LINE__, "%s: global %s", label, text);
    if ((kind == -1 || kind == 2) && addressBoxGetIpv4String(box, text, sizeof text))
        ppdebug(1, nullptr, "addressBoxEventlog", __LINE__, "%s: ipv4 %s", label, text);
}

int mac2Ipv6SS(const char* mac, char* buffer, int size)
{
    assert(mac && buffer);
    unsigned m[6];
    if (!parseMac(mac, m))
        return 0;
    std::snprintf(buffer, static_cast<size_t>(size), "fe80::%02x%02x:%02xff:fe%02x:%02x%02x", m[0] ^ 2u, m[1], m[2],
                  m[3], m[4], m[5]);
    return 1;
}

void ipv62macNS(const unsigned char* a, char* buffer, int size, char separator)
{
    assert(a && buffer);
    std::snprintf(buffer, static_cast<size_t>(size), "%02X%c%02X%c%02X%c%02X%c%02X%c%02X", a[8] ^ 2u, separator, a[9],
                  separator, a[10], separator, a[13], separator, a[14], separator, a[15]);
}

int ipv62macSS(const char* text, char* buffer, int size, char separator)
{
    assert(text && buffer);
    in6_addr address;
    if (inet_pton(AF_INET6, text, &address) != 1)
        return 0;
    ipv62macNS(address.s6_addr, buffer, size, separator);
    return 1;
}

int ipv6N2S(const sockaddr_in6* address, char* buffer, int size)
{
    assert(address && buffer);
    return inet_ntop(AF_INET6, &address->sin6_addr, buffer, static_cast<socklen_t>(size)) != nullptr;
}

int ipv4N2S(const sockaddr_in* address, char* buffer, int size)
{
    assert(address && buffer);
    return inet_ntop(AF_INET, &address->sin_addr, buffer, static_cast<socklen_t>(size)) != nullptr;
}

int isIpv6EqualNN(const sockaddr_in6* a, const sockaddr_in6* b)
{
    return std::memcmp(&a->sin6_addr, &b->sin6_addr, sizeof a->sin6_addr) == 0;
}

int isIpv4EqualNN(const sockaddr_in* a, const sockaddr_in* b)
{
    return a->sin_addr.s_addr == b->sin_addr.s_addr;
}

int isIpv6LinkLocal(const sockaddr_in6* address)
{
    return address->sin6_addr.s6_addr[0] == 0xfe && address->sin6_addr.s6_addr[1] == 0x80;
}

int getScopeId(const char* nameOrNumber)
{
    if (!nameOrNumber)
        return 0;
    if (const unsigned index = if_nametoindex(nameOrNumber))
        return static_cast<int>(index);
    return std::atoi(nameOrNumber);
}

int updateIpAddresses(pairingCommon* common)
{
    const char* name = pairingEnvironmentGet()->currentInterface();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return 0;
    bool haveV4 = false, haveLocal = false, haveOther = false;
    int changed = 0;
    addressBox& box = common->ownAddresses;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || std::strcmp(entry->ifa_name, name) != 0)
            continue;
        const sockaddr* address = entry->ifa_addr;
        int kind = -1;
        if (address->sa_family == AF_INET && !haveV4) {
            haveV4 = true;
            kind = ADDRESS_IPV4;
        } else if (address->sa_family == AF_INET6) {
            const auto* six = reinterpret_cast<const sockaddr_in6*>(address);
            if (isIpv6LinkLocal(six) && !haveLocal) {
                haveLocal = true;
                kind = ADDRESS_LINK_LOCAL;
            } else if (!haveOther) {
                haveOther = true;
                kind = ADDRESS_GLOBAL;
            }
        }
        if (kind < 0)
            continue;
        if (!addressBoxCompareAN(&box, address)) {
            addressBoxSetAddressNet(&box, address);
            addressBoxEventlog(&box, "Updating ip address", -1);
            changed = 1;
        }
    }
    freeifaddrs(list);
    return changed;
}

void updatePeerAddress(pairingInstance* instance, const char* text)
{
    addressBoxSetAddressString(&instance->peerAddress, text);
}

int pollfdGetFreeIndex(pairingCommon* common)
{
    for (int i = 0; i < common->pollFdCount; ++i)
        if (common->pollFds[i].fd == -1)
            return i;
    auto* grown = static_cast<pollfd*>(std::realloc(common->pollFds, sizeof(pollfd) * (common->pollFdCount + 1)));
    if (!grown)
        return -1;
    common->pollFds = grown;
    common->pollFds[common->pollFdCount] = pollfd{-1, POLLIN, 0};
    return common->pollFdCount++;
}

void pollfdFreeIndex(pollfd* slots, int* index)
{
    if (*index >= 0) {
        slots[*index].fd = -1;
        slots[*index].events = POLLIN;
        slots[*index].revents = 0;
    }
    *index = -1;
}

int getInternalSocket(sockaddr_un* address, socklen_t* size, int statusFlags, const char* name)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        eventlog("peripheral_pairing: Error making socket\n");
        return -1;
    }
    if (statusFlags && fcntl(fd, F_SETFL, statusFlags) != 0) {
        eventlog("peripheral_pairing: Failed setting flag on socket: %s\n", strerror(errno));
        close(fd);
        return -1;
    }
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    std::strncpy(address->sun_path + 1, name, sizeof address->sun_path - 2);
    *size = sizeof *address;
    return fd;
}

int openInternalSocket(pairingCommon* common, const char* name, int slot)
{
    socklen_t size = 0;
    const int fd = getInternalSocket(&common->apiAddress, &size, O_NONBLOCK, name);
    if (fd < 0)
        return 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&common->apiAddress), size) != 0) {
        eventlog("peripheral_pairing: Error binding %s %s\n", name, strerror(errno));
        close(fd);
        return 0;
    }
    if (listen(fd, 0) != 0) {
        eventlog("peripheral_pairing: Listen for %s failed (%s)\n", name, strerror(errno));
        close(fd);
        return 0;
    }
    common->pollFds[slot] = pollfd{fd, POLLIN, 0};
    return 1;
}

void closeInternalSocket(pollfd* slots, int slot)
{
    if (slot >= 0 && slots[slot].fd >= 0) {
        close(slots[slot].fd);
        slots[slot].fd = -1;
    }
}

int pollForSocket(pairingCommon* common, int listeningSlot, int targetSlot)
{
    const int fd = accept4(common->pollFds[listeningSlot].fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return -1;
    if (listeningSlot == targetSlot)
        close(common->pollFds[listeningSlot].fd);
    common->pollFds[targetSlot] = pollfd{fd, POLLIN, 0};
    return fd;
}

void rejectSocket(pollfd* slots, int slot)
{
    const int fd = accept4(slots[slot].fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0)
        close(fd);
}

const char* getFullPath(const char* name, int kind)
{
    static char path[4096];
    const char* sub = "";
    kvpath_type type = KVPATH_CONFIG;
    switch (kind) {
    case PAIRING_PATH_PERIPHERAL: sub = "peripheral/"; break;
    case PAIRING_PATH_TMP: type = KVPATH_TMP; break;
    case PAIRING_PATH_SYSCONFIG: sub = "sysconfig/"; break;
    case PAIRING_PATH_CONFIG: break;
    case PAIRING_PATH_TMP_PAIRING:
        type = KVPATH_TMP;
        sub = "peripheral_pairing/";
        break;
    default: break;
    }
    std::string relative = std::string(sub) + (name ? name : "");
    if (!kvpath_get_path(path, sizeof path, relative.c_str(), type))
        path[0] = '\0';
    return path;
}

int pairingOpen(const char* path, int flags, unsigned mode)
{
    return open(kvpath::sysroot_path(path).c_str(), flags | O_CLOEXEC, mode);
}

int writeTriggerFile(const char* path, const char* key, const char* value, const char* key2, const char* value2)
{
    std::string text = "#This file is generated from PeripheralPairing\n";
    if (key) {
        text += key;
        if (value)
            text += std::string("=") + value;
    }
    if (key2) {
        text += std::string("\n") + key2;
        if (value2)
            text += std::string("=") + value2;
    }
    text += "\n";
    // Every connection that ends writes the file again: the disk only sees
    // a change.
    if (const int current = kvpath_open_regular(path, O_NOFOLLOW); current >= 0) {
        std::string stored(text.size() + 1, '\0');
        const ssize_t n = read(current, stored.data(), stored.size());
        close(current);
        if (n == static_cast<ssize_t>(text.size()) && stored.compare(0, text.size(), text) == 0)
            return 1;
    }
    // Readers see the old or the new file, never half of one.
    return kvpath_replace_file(path, text.data(), text.size(), 0644) == 0;
}

int readOneLine(int fd, char* buffer, int size, long* offset)
{
    if (size <= 1)
        return 0;
    const ssize_t n = pread(fd, buffer, static_cast<size_t>(size - 1), *offset);
    if (n <= 0) {
        buffer[0] = '\0';
        return 0;
    }
    buffer[n] = '\0';
    if (char* newline = std::strchr(buffer, '\n'))
        *newline = '\0';
    const int length = static_cast<int>(std::strlen(buffer));
    *offset += length + 1;
    return length;
}

void removeFile(const char* path)
{
    if (unlink(kvpath::sysroot_path(path).c_str()) != 0 && errno != ENOENT)
        eventlog("peripheral_pairing: Error removing %s: %s\n", path, strerror(errno));
}

void makeDirectory(const char* path, unsigned mode)
{
    if (mkdir(kvpath::sysroot_path(path).c_str(), mode) != 0 && errno != EEXIST)
        eventlog("peripheral_pairing: Faile to create %s: %s\n", path, strerror(errno));
}
