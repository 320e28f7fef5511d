#include "netstat/netstat.h"

#include <arpa/inet.h>
#include <cstdarg>
#include <cstdio>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "comcore/console_output.h"
#include "testsupport/netns_fixture.h"
#include "testsupport/sysroot_fixture.h"

namespace {

using testsupport::NetNamespace;

const char heading[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

std::string table_line(int n, const char* local, const char* remote, const char* state)
{
    char line[256];
    snprintf(line, sizeof line,
             "%4d: %s %s %s 00000000:00000000 00:00000000 00000000     0        0 %d 1 0000000000000000 100 0 0 10 0\n",
             n, local, remote, state, 1000 + n);
    return line;
}

std::string dump(const netstat_connection* list)
{
    std::string text;
    console_output channel{[](console_output* c, const char* format, va_list args) {
                               char line[512];
                               vsnprintf(line, sizeof line, format, args);
                               *reinterpret_cast<std::string*>(c->context) += line;
                               return 0;
                           },
                           nullptr, nullptr, reinterpret_cast<uintptr_t>(&text), 0};
    netstat_dump_connections(&channel, list);
    return text;
}

TEST(Netstat, OneListeningSocketOnePrintedRow)
{
    testsupport::TempSysroot root;
    root.write("/tcp", std::string(heading) + table_line(0, "0100007F:0016", "00000000:0000", "0A"));
    netstat_connection* list =
        netstat_get_connections_from_file(root.path("/tcp").c_str(), AF_INET, IPPROTO_TCP, nullptr);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(netstat_get_next_connection(list), nullptr);
    char local[INET_ADDRSTRLEN + 6];
    EXPECT_STREQ(netstat_connection_local_addr_to_string(local, sizeof local, list), "127.0.0.1:22");
    EXPECT_STREQ(netstat_connection_remote_addr_to_string(local, sizeof local, list), "0.0.0.0:0");
    EXPECT_STREQ(netstat_connection_state_to_string(list), "LISTEN");
    EXPECT_STREQ(netstat_connection_proto_to_string(list), "tcp");
    EXPECT_EQ(dump(list), "Proto Local address               \tRemote address          \tState\n"
                          "tcp   127.0.0.1:22                \t0.0.0.0:0               \tLISTEN\n");
    EXPECT_EQ(netstat_free_connections(list), nullptr);
}

TEST(Netstat, FilesAreStackedInReverseAndUdpHasNoState)
{
    testsupport::TempSysroot root;
    root.write("/tcp", std::string(heading) + table_line(0, "0100007F:0016", "00000000:0000", "0A") +
                           table_line(1, "0100007F:1F90", "0100007F:C350", "01"));
    root.write("/udp6", std::string(heading) + table_line(0, "00000000000000000000000001000000:0035",
                                                          "00000000000000000000000000000000:0000", "07"));
    netstat_connection* list =
        netstat_get_connections_from_file(root.path("/tcp").c_str(), AF_INET, IPPROTO_TCP, nullptr);
    list = netstat_get_connections_from_file(root.path("/udp6").c_str(), AF_INET6, IPPROTO_UDP, list);
    list = netstat_get_connections_from_file(root.path("/missing").c_str(), AF_INET, IPPROTO_UDP, list);
    EXPECT_EQ(dump(list), "Proto Local address               \tRemote address          \tState\n"
                          "udp   ::1:53                      \t:::0                    \t\n"
                          "tcp   127.0.0.1:8080              \t127.0.0.1:50000         \tESTABLISHED\n"
                          "tcp   127.0.0.1:22                \t0.0.0.0:0               \tLISTEN\n");
    netstat_free_connections(list);
}

TEST(Netstat, StateNames)
{
    netstat_connection c{};
    c.protocol = IPPROTO_TCP;
    const char* names[] = {"",      "ESTABLISHED", "SYN_SENT", "SYN_RECV", "FIN_WAIT1", "FIN_WAIT2", "TIME_WAIT",
                           "CLOSE", "CLOSE_WAIT",  "LAST_ACK", "LISTEN",   "CLOSING",   ""};
    for (int state = 0; state < 13; ++state) {
        c.state = state;
        EXPECT_STREQ(netstat_connection_state_to_string(&c), names[state]) << state;
    }
}

// ss prints "[::1]:80" and "*" for an unset port or address; ours prints
// "::1:80" and 0.
std::string normalised(std::string address)
{
    size_t colon = address.rfind(':');
    std::string host = address.substr(0, colon);
    std::string port = address.substr(colon + 1);
    if (host.size() > 1 && host.front() == '[')
        host = host.substr(1, host.size() - 2);
    if (host == "*")
        host = "0.0.0.0";
    return host + ":" + (port == "*" ? "0" : port);
}

int listening(int family, const char* address, int type)
{
    int fd = socket(family, type, 0);
    // A dual-stack wildcard is shown by ss as "*", which says nothing of the
    // family.
    int v6only = 1;
    if (family == AF_INET6)
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
    sockaddr_storage storage{};
    socklen_t length;
    if (family == AF_INET) {
        auto& in = reinterpret_cast<sockaddr_in&>(storage);
        in.sin_family = AF_INET;
        inet_pton(AF_INET, address, &in.sin_addr);
        length = sizeof in;
    } else {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
        in6.sin6_family = AF_INET6;
        inet_pton(AF_INET6, address, &in6.sin6_addr);
        length = sizeof in6;
    }
    bind(fd, reinterpret_cast<sockaddr*>(&storage), length);
    if (type == SOCK_STREAM)
        listen(fd, 4);
    return fd;
}

TEST(Netstat, AgreesWithSsInANamespace)
{
    KV_SKIP_WITHOUT_NETNS();
    NetNamespace ns("kvnst");
    std::set<std::string> ours;
    std::set<int> fds;
    {
        NetNamespace::Inside inside(ns);
        int server = listening(AF_INET, "127.0.0.1", SOCK_STREAM);
        fds = {server, listening(AF_INET6, "::1", SOCK_STREAM), listening(AF_INET, "0.0.0.0", SOCK_DGRAM),
               listening(AF_INET6, "::", SOCK_DGRAM)};
        sockaddr_in address{};
        socklen_t length = sizeof address;
        getsockname(server, reinterpret_cast<sockaddr*>(&address), &length);
        int client = socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        fds.insert(client);
        fds.insert(accept(server, nullptr, nullptr));

        netstat_connection* list = netstat_get_connections();
        for (const netstat_connection* c = list; c; c = netstat_get_next_connection(c)) {
            char local[INET6_ADDRSTRLEN + 6];
            char remote[INET6_ADDRSTRLEN + 6];
            ours.insert(std::string(netstat_connection_proto_to_string(c)) + " " +
                        netstat_connection_local_addr_to_string(local, sizeof local, c) + " " +
                        netstat_connection_remote_addr_to_string(remote, sizeof remote, c) + " " +
                        netstat_connection_state_to_string(c));
        }
        netstat_free_connections(list);
    }
    std::set<std::string> theirs;
    std::istringstream lines(ns.output("ss -tuanH"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string proto, state, recv_q, send_q, local, peer;
        words >> proto >> state >> recv_q >> send_q >> local >> peer;
        if (state == "ESTAB")
            state = "ESTABLISHED";
        if (proto == "udp")
            state = "";
        theirs.insert(proto + " " + normalised(local) + " " + normalised(peer) + " " + state);
    }
    for (int fd : fds)
        close(fd);
    EXPECT_EQ(ours.size(), 6u);
    EXPECT_EQ(ours, theirs);
}

} // namespace
