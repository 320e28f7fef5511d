#include "ifaddrs/kv_ifaddrs.h"

#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "eventlog/eventlog.h"

namespace {

// One allocation: the record, its address and its name.
struct element {
    ifaddrs record;
    union {
        sockaddr_in sin;
        sockaddr_in6 sin6;
    };
    char name[IF_NAMESIZE];
};

template <typename Call>
ssize_t retry_eintr(Call call)
{
    ssize_t n;
    do
        n = call();
    while (n < 0 && errno == EINTR);
    return n;
}

void sendNetlinkGetAddrReq(int fd)
{
    struct {
        nlmsghdr header;
        ifaddrmsg address;
    } request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = RTM_GETADDR;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_ROOT;
    if (retry_eintr([&] { return send(fd, &request, sizeof request, 0); }) < 0)
        eventlog_die("%s send error: %s\n", "sendNetlinkGetAddrReq", strerror(errno));
}

// The next datagram, whatever its size.
std::vector<char> recvNetlinkPkt(int fd)
{
    ssize_t size = retry_eintr([&] { return recv(fd, nullptr, 0, MSG_PEEK | MSG_TRUNC); });
    if (size < 0)
        eventlog_die("%s recv peek error: %s\n", "recvNetlinkPkt", strerror(errno));
    std::vector<char> packet(static_cast<size_t>(size));
    ssize_t n = retry_eintr([&] { return recv(fd, packet.data(), packet.size(), 0); });
    if (n < 0)
        eventlog_die("%s recv error: %s\n", "recvNetlinkPkt", strerror(errno));
    packet.resize(static_cast<size_t>(n));
    return packet;
}

bool link_local_scope(const in6_addr& a)
{
    const uint8_t* b = a.s6_addr;
    return (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) || (b[0] == 0xff && (b[1] & 0x0f) == 0x02);
}

element* make_element(const nlmsghdr* m)
{
    const auto* message = static_cast<const ifaddrmsg*>(NLMSG_DATA(m));
    const rtattr* local = nullptr;
    const rtattr* address = nullptr;
    int length = static_cast<int>(IFA_PAYLOAD(m));
    for (const rtattr* a = IFA_RTA(message); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
        if (a->rta_type == IFA_LOCAL)
            local = a;
        else if (a->rta_type == IFA_ADDRESS)
            address = a;
    }
    const rtattr* addr = local ? local : address;
    if (!addr)
        return nullptr;
    auto* elem = static_cast<element*>(std::calloc(1, sizeof(element)));
    if (!elem)
        abort();
    if (message->ifa_family == AF_INET) {
        assert(RTA_PAYLOAD(addr) == sizeof elem->sin.sin_addr.s_addr);
        elem->sin.sin_family = AF_INET;
        std::memcpy(&elem->sin.sin_addr, RTA_DATA(addr), sizeof elem->sin.sin_addr);
    } else {
        assert(RTA_PAYLOAD(addr) == sizeof elem->sin6.sin6_addr);
        elem->sin6.sin6_family = AF_INET6;
        std::memcpy(&elem->sin6.sin6_addr, RTA_DATA(addr), sizeof elem->sin6.sin6_addr);
        if (link_local_scope(elem->sin6.sin6_addr))
            elem->sin6.sin6_scope_id = message->ifa_index;
    }
    if (!if_indextoname(message->ifa_index, elem->name))
        elem->name[0] = '\0';
    elem->record.ifa_name = elem->name;
    elem->record.ifa_addr = reinterpret_cast<sockaddr*>(&elem->sin);
    return elem;
}

// Walks one datagram, appending elements; true when it held the end of
// the dump.
bool getAddressesFromNetlinkPkt(const std::vector<char>& packet, ifaddrs**& tail)
{
    bool done = false;
    int remaining = static_cast<int>(packet.size());
    for (auto* m = reinterpret_cast<const nlmsghdr*>(packet.data()); NLMSG_OK(m, remaining);
         m = NLMSG_NEXT(m, remaining)) {
        if (m->nlmsg_type == NLMSG_DONE) {
            done = true;
            continue;
        }
        if (m->nlmsg_type == NLMSG_ERROR) {
            const char* text = "";
            if (m->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)))
                text = strerror(-static_cast<const nlmsgerr*>(NLMSG_DATA(m))->error);
            eventlog_die("%s NLMSG_ERR: %s\n", "getAddressesFromNetlinkPkt", text);
        }
        if (m->nlmsg_type != RTM_NEWADDR || m->nlmsg_len < NLMSG_LENGTH(sizeof(ifaddrmsg)))
            continue;
        const auto* message = static_cast<const ifaddrmsg*>(NLMSG_DATA(m));
        if (message->ifa_family != AF_INET && message->ifa_family != AF_INET6)
            continue;
        if (element* elem = make_element(m)) {
            *tail = &elem->record;
            tail = &elem->record.ifa_next;
        }
    }
    return done;
}

} // namespace

extern "C" {

int kv_getifaddrs(ifaddrs** ifap)
{
    assert(ifap);
    int fd = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0)
        eventlog_die("%s socket error: %s\n", "getifaddrs", strerror(errno));
    sendNetlinkGetAddrReq(fd);
    ifaddrs* list = nullptr;
    ifaddrs** tail = &list;
    for (;;) {
        std::vector<char> packet = recvNetlinkPkt(fd);
        if (packet.empty() || getAddressesFromNetlinkPkt(packet, tail))
            break;
    }
    close(fd);
    *ifap = list;
    return 0;
}

void kv_freeifaddrs(ifaddrs* list)
{
    while (list) {
        ifaddrs* next = list->ifa_next;
        // The record is the first member of its element.
        std::free(list);
        list = next;
    }
}

} // extern "C"
