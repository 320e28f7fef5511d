#include "kvinterfaces/kvinterfaces.h"

#include <cassert>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <memory>
#include <net/if.h>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

#include "kvpath/regular_file.h"

namespace {

char default_target_interface[IF_NAMESIZE];
char current_interface[IF_NAMESIZE];
char internal_interface[IF_NAMESIZE];

// The output interface of the first universe-scope unicast route of the
// main table, from one route dump.
bool interface_of_default_route(char* dst)
{
    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        return false;
    struct {
        nlmsghdr header;
        rtmsg route;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    bool found = false;
    // On the heap: as thread-local data it would grow every thread's stack,
    // and a task's small stack could no longer hold it.
    constexpr size_t reply_size = 16384;
    const std::unique_ptr<char[]> reply(new (std::nothrow) char[reply_size]);
    if (reply && send(fd, &request, sizeof request, 0) == static_cast<ssize_t>(sizeof request)) {
        ssize_t length = recv(fd, reply.get(), reply_size, 0);
        int remaining = length > 0 ? static_cast<int>(length) : 0;
        for (auto* m = reinterpret_cast<nlmsghdr*>(reply.get()); !found && NLMSG_OK(m, remaining);
             m = NLMSG_NEXT(m, remaining)) {
            if (m->nlmsg_type == NLMSG_ERROR || m->nlmsg_type == NLMSG_DONE)
                break;
            auto* route = static_cast<rtmsg*>(NLMSG_DATA(m));
            if (m->nlmsg_len >= NLMSG_LENGTH(sizeof(rtmsg)) && route->rtm_table == RT_TABLE_MAIN &&
                route->rtm_scope == RT_SCOPE_UNIVERSE && route->rtm_type == RTN_UNICAST) {
                int attributes = static_cast<int>(RTM_PAYLOAD(m));
                for (rtattr* a = RTM_RTA(route); RTA_OK(a, attributes); a = RTA_NEXT(a, attributes)) {
                    if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int)) {
                        found = if_indextoname(*static_cast<unsigned*>(RTA_DATA(a)), dst) != nullptr;
                        break;
                    }
                }
            }
            if (!(m->nlmsg_flags & NLM_F_MULTI))
                break;
        }
    }
    close(fd);
    return found;
}

bool device_char(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '@' || c == '.';
}

} // namespace

extern "C" {

void set_default_interface(const char* default_interface)
{
    assert(default_interface);
    assert(strlen(default_interface) < IF_NAMESIZE);
    strcpy(default_target_interface, default_interface);
}

const char* get_default_interface(void)
{
    assert(*default_target_interface != '\0');
    return default_target_interface;
}

void set_current_interface_name(const char* ifname)
{
    assert(strlen(ifname) + 1 < sizeof current_interface);
    strcpy(current_interface, ifname);
}

const char* get_current_interface_name(char* dst, size_t ifnamesize)
{
    assert(ifnamesize >= IF_NAMESIZE);
    if (current_interface[0])
        return current_interface;
    if (interface_of_default_route(dst))
        return dst;
    if (ethinfoGet(dst, ifnamesize))
        return dst;
    if (default_target_interface[0]) {
        strcpy(dst, default_target_interface);
        return dst;
    }
    return nullptr;
}

unsigned get_current_interface_scope_id(void)
{
    char name[IF_NAMESIZE];
    const char* current = get_current_interface_name(name, sizeof name);
    return current ? if_nametoindex(current) : 0;
}

void set_internal_interface(void)
{
    internal_interface[0] = '\0';
    FILE* file = kvpath_fopen_regular("/run/sysconfig.d/dhcpd-interface");
    if (!file)
        return;
    char format[32];
    snprintf(format, sizeof format, "DHCPD_INTERFACE=%%%ds", IF_NAMESIZE - 1);
    if (fscanf(file, format, internal_interface) != 1)
        internal_interface[0] = '\0';
    fclose(file);
}

const char* get_internal_interface_name(void)
{
    return internal_interface;
}

int ethinfoGet(char* dst, size_t ifnamesize)
{
    FILE* file = kvpath_fopen_regular("/run/sysconfig.d/eth");
    if (!file)
        return 0;
    char line[1024];
    int result = 0;
    while (fgets(line, sizeof line, file)) {
        if (strncmp(line, "ETHDEVICES=", 11) != 0)
            continue;
        const char* p = line + 11;
        p += strspn(p, "=\"'");
        size_t length = 0;
        while (device_char(p[length]))
            ++length;
        if (length > 0 && length < ifnamesize) {
            memcpy(dst, p, length);
            dst[length] = '\0';
            result = 1;
        }
        break;
    }
    fclose(file);
    return result;
}

} // extern "C"
