#include "macaddr/macaddr.h"

#include <algorithm>
#include <cctype>
#include <string>

#include <gtest/gtest.h>

#include "eventlog/eventlog.h"
#include "testsupport/netns_fixture.h"

namespace {

using testsupport::NetNamespace;

const bool sink_chosen = [] {
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    return true;
}();

TEST(MacAddr, AddressOfTheCameraLinkMatchesSysfs)
{
    KV_SKIP_WITHOUT_NETNS();
    NetNamespace ns("kvmac");
    ASSERT_TRUE(ns.add_camera_link("02:1a:2b:3c:4d:5e"));
    std::string sysfs = ns.output("cat /sys/class/net/eth0/address");
    sysfs.erase(sysfs.find_last_not_of('\n') + 1);
    std::transform(sysfs.begin(), sysfs.end(), sysfs.begin(), ::toupper);
    ASSERT_EQ(sysfs, "02:1A:2B:3C:4D:5E");

    NetNamespace::Inside inside(ns);
    unsigned char bytes[6] = {};
    macaddr_get("eth0", bytes, sizeof bytes);
    EXPECT_EQ(bytes[0], 0x02);
    EXPECT_EQ(bytes[5], 0x5e);
    char text[18];
    EXPECT_STREQ(macaddr_get_string("eth0", text, sizeof text), sysfs.c_str());
    unsigned char looked_up[6] = {};
    EXPECT_EQ(macaddr_lookup("eth0", looked_up, sizeof looked_up), 1);
    EXPECT_EQ(std::string(looked_up, looked_up + 6), std::string(bytes, bytes + 6));
}

TEST(MacAddr, LookupReportsWhatGetWouldDieOf)
{
    unsigned char bytes[6];
    EXPECT_EQ(macaddr_lookup("nosuchif0", bytes, sizeof bytes), 0);
    EXPECT_EQ(macaddr_lookup("lo", bytes, sizeof bytes), 0);
    EXPECT_EQ(macaddr_lookup("lo", bytes, 5), 0);
    EXPECT_DEATH(macaddr_get("nosuchif0", bytes, sizeof bytes),
                 "kvnet: Failed to obtain mac address on nosuchif0: No such device");
    EXPECT_DEATH(macaddr_get("lo", bytes, sizeof bytes), "kvnet: Got unexpected hw address type: 772");
    char small[17];
    EXPECT_DEATH(macaddr_get_string("lo", small, sizeof small), "length >= 18");
}

} // namespace
