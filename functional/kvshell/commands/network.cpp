#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/ethtool.h>
#include <linux/if_link.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "comcore/com.h"
#include "comcore/console_output.h"
#include "kvinterfaces/kvinterfaces.h"
#include "kvshell/commands.h"
#include "kvshell/comtarget.h"
#include "netstat/netstat.h"
#include "traceroute/ping.h"
#include "traceroute/traceroute.h"

namespace {

constexpr int max_listed_addresses = 100;
constexpr int traceroute_hops = 30;

const char* const usage_lines[] = {
    "usage: network ping <hostname> | traceroute <hostname> | netstat | addrs | ifconfig | ifstats <ifname>",
    nullptr,
};

const char* address_text(const sockaddr* address, char* buffer, socklen_t size)
{
    if (!address)
        return nullptr;
    if (address->sa_family == AF_INET)
        return inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, buffer, size);
    if (address->sa_family == AF_INET6)
        return inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, buffer, size);
    return nullptr;
}

int addresses(console_output* co)
{
    char name[IF_NAMESIZE] = "";
    if (!get_current_interface_name(name, sizeof name))
        return COM_RESULT_OK;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return COM_RESULT_OK;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        char text[INET6_ADDRSTRLEN];
        if (entry->ifa_name && strcmp(entry->ifa_name, name) == 0 && address_text(entry->ifa_addr, text, sizeof text))
            con_out(co, "%s\n", text);
    }
    freeifaddrs(list);
    return COM_RESULT_OK;
}

void print_flags(console_output* co, unsigned flags, bool xml)
{
    con_out(co, "flags=%u%s", flags, xml ? "&lt;" : "<");
    static const std::pair<unsigned, const char*> names[] = {
        {IFF_UP, "UP"},
        {IFF_BROADCAST, " BROADCAST"},
        {IFF_LOOPBACK, " LOOPBACK"},
        {IFF_POINTOPOINT, " POINTOPOINT"},
        {IFF_RUNNING, " RUNNING"},
        {IFF_PROMISC, " PROMISC"},
        {IFF_MULTICAST, " MULTICAST"},
    };
    for (auto [bit, text] : names)
        if (flags & bit)
            con_puts(co, text);
    con_puts(co, xml ? "&gt;&#xA;" : ">\n");
}

void print_entry(console_output* co, const ifaddrs& entry, const char* eol)
{
    const sockaddr* address = entry.ifa_addr;
    if (!address)
        return;
    char text[INET6_ADDRSTRLEN];
    if (address->sa_family == AF_INET6) {
        con_out(co, "        inet6 %s scopeid %u%s", address_text(address, text, sizeof text),
                reinterpret_cast<const sockaddr_in6*>(address)->sin6_scope_id, eol);
    } else if (address->sa_family == AF_PACKET && entry.ifa_data) {
        const auto* s = static_cast<const rtnl_link_stats*>(entry.ifa_data);
        con_out(co, "        RX packets %u bytes %u%s", s->rx_packets, s->rx_bytes, eol);
        con_out(co, "        RX errors %u dropped %u%s", s->rx_errors, s->rx_dropped, eol);
        con_out(co, "        TX packets %u bytes %u%s", s->tx_packets, s->tx_bytes, eol);
        con_out(co, "        TX errors %u dropped %u%s", s->tx_errors, s->tx_dropped, eol);
    } else if (address->sa_family == AF_INET) {
        con_out(co, "        inet %s ", address_text(address, text, sizeof text));
        if (address_text(entry.ifa_netmask, text, sizeof text))
            con_out(co, "netmask %s ", text);
        if ((entry.ifa_flags & IFF_POINTOPOINT) && address_text(entry.ifa_dstaddr, text, sizeof text))
            con_out(co, "dest %s ", text);
        else if ((entry.ifa_flags & IFF_BROADCAST) && address_text(entry.ifa_broadaddr, text, sizeof text))
            con_out(co, "broadcast %s ", text);
        con_puts(co, eol);
    }
}

int interfaces(console_output* co, bool xml)
{
    if (xml)
        con_puts(co, "<XmlDoc>\n");
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        const char* reason = strerror(errno);
        if (xml)
            con_out(co,
                    "<IfConfigResult status=\"Error\">\n  <Reason>ifconfig: %s\n  "
                    "</Reason>\n</IfConfigResult>\n</XmlDoc>\n",
                    reason);
        else
            con_out(co, "ifconfig: %s\n", reason);
        return COM_RESULT_OK;
    }
    network_print_interfaces(co, list, xml);
    freeifaddrs(list);
    return COM_RESULT_OK;
}

int interface_statistics(console_output* co, const char* name)
{
    con_out(co, "Network interface statistics for %s:\n", name);
    if (strlen(name) >= IF_NAMESIZE || if_nametoindex(name) == 0) {
        con_puts(co, "  No such network interface\n");
        return COM_RESULT_OK;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    strncpy(request.ifr_name, name, IF_NAMESIZE - 1);
    auto ask = [&](void* data) {
        request.ifr_data = static_cast<char*>(data);
        return fd >= 0 && ioctl(fd, SIOCETHTOOL, &request) == 0;
    };
    // The answer's one length word follows the record.
    alignas(ethtool_sset_info) unsigned char sset_buffer[sizeof(ethtool_sset_info) + sizeof(uint32_t)] = {};
    auto* sset = reinterpret_cast<ethtool_sset_info*>(sset_buffer);
    sset->cmd = ETHTOOL_GSSET_INFO;
    sset->sset_mask = 1ULL << ETH_SS_STATS;
    bool ok = ask(sset) && (sset->sset_mask & (1ULL << ETH_SS_STATS));
    uint32_t count = 0;
    if (ok)
        memcpy(&count, sset_buffer + sizeof(ethtool_sset_info), sizeof count);
    ok = ok && count > 0;
    std::vector<unsigned char> strings(sizeof(ethtool_gstrings) + size_t{count} * ETH_GSTRING_LEN);
    std::vector<unsigned char> values(sizeof(ethtool_stats) + size_t{count} * sizeof(uint64_t));
    if (ok) {
        auto* s = reinterpret_cast<ethtool_gstrings*>(strings.data());
        s->cmd = ETHTOOL_GSTRINGS;
        s->string_set = ETH_SS_STATS;
        s->len = count;
        auto* v = reinterpret_cast<ethtool_stats*>(values.data());
        v->cmd = ETHTOOL_GSTATS;
        v->n_stats = count;
        ok = ask(s) && ask(v);
    }
    if (fd >= 0)
        close(fd);
    if (!ok) {
        con_puts(co, "  No statistics available\n");
        return COM_RESULT_OK;
    }
    const auto* s = reinterpret_cast<const ethtool_gstrings*>(strings.data());
    const auto* v = reinterpret_cast<const ethtool_stats*>(values.data());
    for (uint32_t i = 0; i < count; ++i) {
        char label[ETH_GSTRING_LEN + 1] = {};
        memcpy(label, s->data + size_t{i} * ETH_GSTRING_LEN, ETH_GSTRING_LEN);
        con_out(co, "  %s: %llu\n", label, static_cast<unsigned long long>(v->data[i]));
    }
    return COM_RESULT_OK;
}

} // namespace

extern "C" {

void network_print_interfaces(console_output* co, const ifaddrs* list, int xml)
{
    std::vector<const ifaddrs*> entries;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next)
        entries.push_back(entry);
    if (entries.size() > static_cast<size_t>(max_listed_addresses)) {
        con_out(co, "ifconfig: Too many addresses. Max is %d\n", max_listed_addresses);
        return;
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const ifaddrs* a, const ifaddrs* b) { return strcmp(a->ifa_name, b->ifa_name) < 0; });
    const char* eol = xml ? "&#xA;" : "\n";
    if (xml)
        con_puts(co, "<IfConfigResult status=\"Ok\">\n");
    const char* previous = nullptr;
    for (const ifaddrs* entry : entries) {
        if (!previous || strcmp(previous, entry->ifa_name) != 0) {
            if (previous)
                con_puts(co, eol);
            const std::string label = std::string(entry->ifa_name) + ":";
            con_out(co, "%-7s ", label.c_str());
            print_flags(co, entry->ifa_flags, xml);
            previous = entry->ifa_name;
        }
        print_entry(co, *entry, eol);
    }
    if (xml)
        con_puts(co, "</IfConfigResult>\n</XmlDoc>\n");
    con_puts(co, "\n");
}

int com_network(const command_arg* arg)
{
    com_session* session = comtarget_session(arg);
    console_output* co = com_getco(session);
    if (com_isHelp(arg->argc, arg->argv)) {
        com_usage(session, usage_lines);
        return COM_RESULT_USAGE;
    }
    if (arg->argc < 2) {
        com_usage(session, usage_lines);
        return COM_RESULT_BAD_ARGUMENTS;
    }
    const char* sub = arg->argv[1];
    const char* operand = arg->argc >= 3 ? arg->argv[2] : nullptr;
    if (strcmp(sub, "ping") == 0 && operand)
        return ping(operand, co) ? COM_RESULT_OK : COM_RESULT_FAILED;
    if (strcmp(sub, "traceroute") == 0 && operand) {
        traceroute(operand, co, traceroute_hops);
        return COM_RESULT_OK;
    }
    if (strcmp(sub, "netstat") == 0) {
        netstat_connection* connections = netstat_get_connections();
        if (!connections)
            return COM_RESULT_FAILED;
        netstat_dump_connections(co, connections);
        netstat_free_connections(connections);
        return COM_RESULT_OK;
    }
    if (strcmp(sub, "addrs") == 0)
        return addresses(co);
    if (strcmp(sub, "ifconfig") == 0)
        return interfaces(co, operand && strcmp(operand, "--xml") == 0);
    if (strcmp(sub, "ifstats") == 0 && operand)
        return interface_statistics(co, operand);
    return COM_RESULT_BAD_ARGUMENTS;
}

} // extern "C"
