#include "ifaddrs/kv_ifaddrs.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/netns_fixture.h"

namespace {

using testsupport::NetNamespace;

TEST(KvGetifaddrs, OneElementPerAddressAsIpListsThem)
{
    KV_SKIP_WITHOUT_NETNS();
    NetNamespace ns("kvifa");
    ASSERT_TRUE(ns.add_camera_link("02:00:00:00:00:02"));
    ASSERT_TRUE(ns.run("ip addr add 169.254.77.7/16 dev eth0 && ip addr add fd00:5::5/64 dev peer0 nodad && "
                       "ip link add bare0 type veth peer name bare1"));

    // "<name> <address>" of every address, as ip prints them.
    std::set<std::string> expected;
    std::istringstream lines(ns.output("ip -o addr show"));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string index, name, family, address;
        words >> index >> name >> family >> address;
        expected.insert(name + " " + address.substr(0, address.find('/')));
    }

    std::set<std::string> ours;
    std::set<std::string> names;
    {
        NetNamespace::Inside inside(ns);
        ifaddrs* list = nullptr;
        ASSERT_EQ(kv_getifaddrs(&list), 0);
        for (const ifaddrs* a = list; a; a = a->ifa_next) {
            char text[INET6_ADDRSTRLEN] = "";
            ASSERT_NE(a->ifa_addr, nullptr);
            EXPECT_EQ(a->ifa_netmask, nullptr);
            EXPECT_EQ(a->ifa_flags, 0u);
            if (a->ifa_addr->sa_family == AF_INET) {
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
            } else {
                ASSERT_EQ(a->ifa_addr->sa_family, AF_INET6);
                auto* in6 = reinterpret_cast<sockaddr_in6*>(a->ifa_addr);
                inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
                const bool link_local = IN6_IS_ADDR_LINKLOCAL(&in6->sin6_addr);
                EXPECT_EQ(in6->sin6_scope_id, link_local ? if_nametoindex(a->ifa_name) : 0u) << text;
            }
            ours.insert(std::string(a->ifa_name) + " " + text);
            names.insert(a->ifa_name);
        }
        kv_freeifaddrs(list);
    }
    EXPECT_EQ(ours, expected);
    EXPECT_TRUE(ours.count("eth0 169.254.77.7"));
    EXPECT_TRUE(ours.count("lo ::1"));
    EXPECT_EQ(names.count("bare0"), 0u);
}

TEST(KvGetifaddrs, ReplacesNothingOfTheLibrary)
{
    // The library's own function still answers, with its netmasks.
    ifaddrs* list = nullptr;
    ASSERT_EQ(getifaddrs(&list), 0);
    bool netmask = false;
    for (const ifaddrs* a = list; a; a = a->ifa_next)
        netmask = netmask || (a->ifa_addr && a->ifa_addr->sa_family == AF_INET && a->ifa_netmask);
    freeifaddrs(list);
    EXPECT_TRUE(netmask);
}

} // namespace
