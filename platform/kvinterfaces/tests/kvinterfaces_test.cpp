#include "kvinterfaces/kvinterfaces.h"

#include <cstdio>
#include <net/if.h>
#include <string>

#include <gtest/gtest.h>

#include "eventlog/eventlog.h"
#include "testsupport/netns_fixture.h"
#include "testsupport/special_files.h"
#include "testsupport/sysroot_fixture.h"

namespace {

using testsupport::NetNamespace;

const bool sink_chosen = [] {
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    return true;
}();

class Interfaces : public testing::Test {
protected:
    Interfaces()
    {
        set_current_interface_name("");
        set_default_interface("");
    }
    ~Interfaces() override
    {
        set_current_interface_name("");
        set_default_interface("");
    }
    std::string current()
    {
        char name[IF_NAMESIZE] = "";
        const char* got = get_current_interface_name(name, sizeof name);
        return got ? got : "(none)";
    }

    testsupport::TempSysroot root;
};

struct EthCase {
    const char* file;
    int found;
    const char* name;
};

TEST_F(Interfaces, FirstDeviceOfTheEthernetSettings)
{
    const EthCase cases[] = {
        {"ETHDEVICES=\"eth0 eth1\"\n", 1, "eth0"},
        {"# devices\nETHDEVICES='eth1.5'\nETHDEVICES=eth2\n", 1, "eth1.5"},
        {"ETHDEVICES==\"'br@0 x\n", 1, "br@0"},
        {"ETHDEVICES =eth0\n", 0, nullptr},
        {"ETHDEVICES=\n", 0, nullptr},
        {"ETHDEVICES=\" eth0\"\n", 0, nullptr},
        {"ETHDEVICES=abcdefghijklmnop\n", 0, nullptr},
        {"OTHER=eth0\n", 0, nullptr},
    };
    for (const auto& c : cases) {
        root.write("/run/sysconfig.d/eth", c.file);
        char name[IF_NAMESIZE] = "";
        EXPECT_EQ(ethinfoGet(name, sizeof name), c.found) << c.file;
        if (c.found) {
            EXPECT_STREQ(name, c.name);
        }
    }
}

TEST_F(Interfaces, InternalInterfaceFromTheDhcpSettings)
{
    set_internal_interface();
    EXPECT_STREQ(get_internal_interface_name(), "");
    root.write("/run/sysconfig.d/dhcpd-interface", "DHCPD_INTERFACE=eth1\n");
    set_internal_interface();
    EXPECT_STREQ(get_internal_interface_name(), "eth1");
    root.write("/run/sysconfig.d/dhcpd-interface", "DHCPD_INTERFACE=averyveryverylongname\n");
    set_internal_interface();
    EXPECT_STREQ(get_internal_interface_name(), "averyveryverylo");
    root.write("/run/sysconfig.d/dhcpd-interface", "INTERFACE=eth1\n");
    set_internal_interface();
    EXPECT_STREQ(get_internal_interface_name(), "");
}

TEST_F(Interfaces, AFifoInPlaceOfTheSettingsIsNoSettingAtAll)
{
    testsupport::make_fifo(root, "/run/sysconfig.d/eth");
    testsupport::make_fifo(root, "/run/sysconfig.d/dhcpd-interface");
    const auto run = testsupport::result_unless_stuck([] {
        char name[IF_NAMESIZE] = "";
        const int found = ethinfoGet(name, sizeof name);
        set_internal_interface();
        std::printf("%d [%s]", found, get_internal_interface_name());
        return 0;
    });
    ASSERT_TRUE(run.has_value()) << "a read waited on a FIFO";
    EXPECT_EQ(run->out, "0 []");
}

TEST_F(Interfaces, SetNameWinsWithoutAQuery)
{
    set_current_interface_name("wlan7");
    EXPECT_EQ(current(), "wlan7");
    char name[IF_NAMESIZE];
    EXPECT_DEATH(set_current_interface_name("fifteen-chars-x"), "strlen\\(ifname\\) \\+ 1 < sizeof current_interface");
    EXPECT_DEATH(get_current_interface_name(name, 8), "ifnamesize >= IF_NAMESIZE");
}

TEST_F(Interfaces, RouteThenSettingsThenDefaultInANamespace)
{
    KV_SKIP_WITHOUT_NETNS();
    NetNamespace ns("kvif");
    ASSERT_TRUE(ns.add_camera_link("02:11:22:33:44:55"));
    // What ip says the default route's device is.
    ASSERT_NE(ns.output("ip route show default").find("dev eth0"), std::string::npos);
    NetNamespace::Inside inside(ns);

    EXPECT_EQ(current(), "eth0");
    EXPECT_EQ(get_current_interface_scope_id(), if_nametoindex("eth0"));
    EXPECT_NE(get_current_interface_scope_id(), 0u);

    // Only link-scope routes left (IPv6 link-local routes are of universe
    // scope, so IPv6 goes too): the settings file decides.
    ASSERT_TRUE(ns.run("ip route del default && sysctl -qw net.ipv6.conf.all.disable_ipv6=1"));
    ASSERT_EQ(ns.output("ip route show scope global table main"), "");
    root.write("/run/sysconfig.d/eth", "ETHDEVICES=\"peer0 eth1\"\n");
    EXPECT_EQ(current(), "peer0");
    EXPECT_EQ(get_current_interface_scope_id(), if_nametoindex("peer0"));

    root.write("/run/sysconfig.d/eth", "\n");
    set_default_interface("eth0");
    EXPECT_EQ(current(), "eth0");
    EXPECT_STREQ(get_default_interface(), "eth0");
    set_default_interface("");
    EXPECT_EQ(current(), "(none)");
    EXPECT_EQ(get_current_interface_scope_id(), 0u);
}

} // namespace
