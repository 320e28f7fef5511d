#include "netstat/netstat.h"

#include <arpa/inet.h>
#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>

#include "comcore/console_output.h"

namespace {

const char* const tcp_states[] = {"",          "ESTABLISHED", "SYN_SENT",   "SYN_RECV", "FIN_WAIT1", "FIN_WAIT2",
                                  "TIME_WAIT", "CLOSE",       "CLOSE_WAIT", "LAST_ACK", "LISTEN",    "CLOSING"};

void set_v4(sockaddr_storage& storage, unsigned long address, unsigned port)
{
    auto& in = reinterpret_cast<sockaddr_in&>(storage);
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = static_cast<in_addr_t>(address);
    in.sin_port = static_cast<in_port_t>(port);
}

bool set_v6(sockaddr_storage& storage, const char* text, unsigned port)
{
    auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
    uint32_t words[4];
    if (std::sscanf(text, "%8x%8x%8x%8x", &words[0], &words[1], &words[2], &words[3]) != 4)
        return false;
    in6.sin6_family = AF_INET6;
    std::memcpy(&in6.sin6_addr, words, sizeof words);
    in6.sin6_port = static_cast<in_port_t>(port);
    return true;
}

// One table line into a record; false for lines that are not sockets (the
// heading).
bool parse_line(const char* line, int family, netstat_connection& c)
{
    unsigned local_port = 0;
    unsigned remote_port = 0;
    if (family == AF_INET) {
        unsigned long local = 0;
        unsigned long remote = 0;
        if (std::sscanf(line, "%*u: %lX:%x %lX:%x %x %*X:%*X %*x:%*X %*x %*u %*u %*u", &local, &local_port, &remote,
                        &remote_port, reinterpret_cast<unsigned*>(&c.state)) != 5)
            return false;
        set_v4(c.local, local, local_port);
        set_v4(c.remote, remote, remote_port);
        return true;
    }
    char local[33];
    char remote[33];
    if (std::sscanf(line, "%*u: %32s:%x %32s:%x %x %*X:%*X %*x:%*X %*x %*u %*u %*u", local, &local_port, remote,
                    &remote_port, reinterpret_cast<unsigned*>(&c.state)) != 5)
        return false;
    return set_v6(c.local, local, local_port) && set_v6(c.remote, remote, remote_port);
}

char* address_to_string(char* buf, size_t bufsize, const netstat_connection* c, const sockaddr_storage& address)
{
    assert(c->family == AF_INET || c->family == AF_INET6);
    char text[INET6_ADDRSTRLEN] = "";
    unsigned port;
    if (c->family == AF_INET) {
        assert(bufsize >= INET_ADDRSTRLEN + 6);
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
        port = in.sin_port;
    } else {
        assert(bufsize >= INET6_ADDRSTRLEN + 6);
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
        port = in6.sin6_port;
    }
    std::snprintf(buf, bufsize, "%s:%d", text, static_cast<int>(port));
    return buf;
}

} // namespace

extern "C" {

netstat_connection* netstat_get_connections_from_file(const char* path, int family, int protocol,
                                                      netstat_connection* rest)
{
    FILE* file = std::fopen(path, "r");
    if (!file)
        return rest;
    netstat_connection* list = rest;
    char line[512];
    bool out_of_memory = false;
    while (std::fgets(line, sizeof line, file)) {
        netstat_connection parsed{};
        if (!parse_line(line, family, parsed))
            continue;
        auto* c = static_cast<netstat_connection*>(std::malloc(sizeof(netstat_connection)));
        if (!c) {
            out_of_memory = true;
            break;
        }
        *c = parsed;
        c->family = family;
        c->protocol = protocol;
        c->next = list;
        list = c;
    }
    std::fclose(file);
    if (out_of_memory) {
        // This file's records go; what came before stays.
        while (list != rest) {
            netstat_connection* next = list->next;
            std::free(list);
            list = next;
        }
    }
    return list;
}

netstat_connection* netstat_get_connections(void)
{
    netstat_connection* list = nullptr;
    list = netstat_get_connections_from_file("/proc/net/tcp", AF_INET, IPPROTO_TCP, list);
    list = netstat_get_connections_from_file("/proc/net/tcp6", AF_INET6, IPPROTO_TCP, list);
    list = netstat_get_connections_from_file("/proc/net/udp", AF_INET, IPPROTO_UDP, list);
    list = netstat_get_connections_from_file("/proc/net/udp6", AF_INET6, IPPROTO_UDP, list);
    return list;
}

netstat_connection* netstat_free_connections(netstat_connection* list)
{
    while (list) {
        netstat_connection* next = list->next;
        std::free(list);
        list = next;
    }
    return nullptr;
}

netstat_connection* netstat_get_next_connection(const netstat_connection* c)
{
    return c->next;
}

const char* netstat_connection_proto_to_string(const netstat_connection* c)
{
    return c->protocol == IPPROTO_UDP ? "udp" : "tcp";
}

const char* netstat_connection_state_to_string(const netstat_connection* c)
{
    if (c->protocol == IPPROTO_UDP || c->state < 0 || c->state >= static_cast<int>(std::size(tcp_states)))
        return "";
    return tcp_states[c->state];
}

char* netstat_connection_local_addr_to_string(char* buf, size_t bufsize, const netstat_connection* c)
{
    return address_to_string(buf, bufsize, c, c->local);
}

char* netstat_connection_remote_addr_to_string(char* buf, size_t bufsize, const netstat_connection* c)
{
    return address_to_string(buf, bufsize, c, c->remote);
}

void netstat_dump_connections(console_output* channel, const netstat_connection* list)
{
    con_out(channel, "%-5s %-28s\t%-24s\t%s\n", "Proto", "Local address", "Remote address", "State");
    for (const netstat_connection* c = list; c; c = c->next) {
        char local[INET6_ADDRSTRLEN + 6];
        char remote[INET6_ADDRSTRLEN + 6];
        con_out(channel, "%-5s %-28s\t%-24s\t%s\n", netstat_connection_proto_to_string(c),
                netstat_connection_local_addr_to_string(local, sizeof local, c),
                netstat_connection_remote_addr_to_string(remote, sizeof remote, c),
                netstat_connection_state_to_string(c));
    }
}

} // extern "C"
