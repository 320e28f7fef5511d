#include "ethernet-tools/ethernet_tools.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "testsupport/netns_fixture.h"
#include "testsupport/poll_until.h"
#include "testsupport/special_files.h"
#include "testsupport/sysroot_fixture.h"

namespace {

using testsupport::NetNamespace;

TEST(EthernetTools, SpeedAndDuplexCodes)
{
    struct {
        uint32_t speed;
        uint8_t duplex;
        int code;
    } cases[] = {
        {10, 0, 1},   {10, 1, 2},   {100, 0, 3}, {100, 1, 4},   {1000, 0, 5},
        {1000, 7, 6}, {2500, 1, 8}, {0, 1, 8},   {10000, 1, 8},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ethtool_speed_code(c.speed, c.duplex), c.code) << c.speed;
}

class Statistics : public testing::Test {
protected:
    void counter(const char* name, const char* value)
    {
        root.write(std::string("/sys/class/net/eth1/statistics/") + name, value);
    }
    testsupport::TempSysroot root;
    evlog::Capture log;
};

TEST_F(Statistics, CountersAreSummedIntoTheRecord)
{
    const char* names[] = {"rx_packets",        "rx_errors",      "rx_frame_errors", "rx_length_errors",
                           "rx_crc_errors",     "tx_packets",     "tx_errors",       "tx_dropped",
                           "tx_carrier_errors", "rx_over_errors", "rx_dropped",      "rx_missed_errors"};
    int value = 1;
    for (const char* name : names)
        counter(name, (std::to_string(value++) + "\n").c_str());
    ethernet_statistics s{};
    s.reserved = 99;
    ASSERT_EQ(ethtool_get_statistics(1, &s), 1);
    EXPECT_EQ(s.rx_packets, 1u);
    EXPECT_EQ(s.rx_errors, 2u);
    EXPECT_EQ(s.rx_frame_errors, 3u + 4u + 5u);
    EXPECT_EQ(s.tx_packets, 6u);
    EXPECT_EQ(s.tx_errors, 7u);
    EXPECT_EQ(s.tx_dropped, 8u);
    EXPECT_EQ(s.tx_carrier_errors, 9u);
    EXPECT_EQ(s.rx_overruns, 10u);
    EXPECT_EQ(s.rx_dropped, 11u + 12u);
    EXPECT_EQ(s.reserved, 0u);
    EXPECT_TRUE(log.lines().empty()) << log.text();
}

// On a board the counters are sysfs files, which report 4096 bytes and are
// made up as they are read: a real one of this machine stands in. A FIFO in
// a counter's place is skipped instead of holding the reader.
TEST_F(Statistics, CountersAreReadFromRealAttributesAndAFifoIsSkipped)
{
    counter("tx_packets", "6\n");
    const testsupport::RealAttributeLink real(root, "/sys/class/net/eth1/statistics/rx_packets");
    testsupport::make_fifo(root, "/sys/class/net/eth1/statistics/rx_errors");
    const auto run = testsupport::result_unless_stuck([] {
        ethernet_statistics s{};
        const int result = ethtool_get_statistics(1, &s);
        std::printf("%d %u %u %u", result, s.rx_packets, s.rx_errors, s.tx_packets);
        return 0;
    });
    ASSERT_TRUE(run.has_value()) << "the read did not return";
    EXPECT_EQ(run->out, "1 " + real.value() + " 0 6");
}

TEST_F(Statistics, MissingDirectoryGivesZeros)
{
    ethernet_statistics s;
    s.rx_packets = 5;
    EXPECT_EQ(ethtool_get_statistics(3, &s), 0);
    EXPECT_EQ(s.rx_packets, 0u);
}

TEST(EthernetTools, WirelessByNameOrDirectory)
{
    testsupport::TempSysroot root;
    root.mkdir("/sys/class/net/wlp2s0/wireless");
    root.write("/sys/class/net/eth0/wireless", "");
    EXPECT_EQ(ethernet_is_wireless("wlan0"), 1);
    EXPECT_EQ(ethernet_is_wireless("wlp2s0"), 1);
    EXPECT_EQ(ethernet_is_wireless("eth0"), 0);
    EXPECT_EQ(ethernet_is_wireless("eth9"), 0);
    EXPECT_DEATH(ethernet_get_speed(), "ethernet-tools: get speed not implemented");
}

TEST(EthernetTools, LinkSpeedAndEepromOfAVethAgreeWithEthtool)
{
    KV_SKIP_WITHOUT_NETNS();
    NetNamespace ns("kveth");
    ASSERT_TRUE(ns.add_camera_link("02:00:00:00:00:01"));
    const std::string ethtool = ns.output("ethtool eth0");
    NetNamespace::Inside inside(ns);
    evlog::Capture log;

    EXPECT_EQ(ethtool_is_link_up("eth0"), 1);
    EXPECT_EQ(ethernet_is_link_up(), 1);
    // A veth reports 10000 Mb/s full duplex, outside the table.
    ASSERT_NE(ethtool.find("Speed: 10000Mb/s"), std::string::npos) << ethtool;
    ASSERT_NE(ethtool.find("Duplex: Full"), std::string::npos) << ethtool;
    EXPECT_EQ(ethtool_get_speed("eth0"), ETHTOOL_SPEED_OTHER);

    // Without carrier the link is down and no request is made. The kernel
    // takes the carrier's loss into the link's running flag from a work
    // queue of its own, a moment after the peer goes down.
    ASSERT_TRUE(ns.run("ip link set peer0 down"));
    EXPECT_TRUE(testsupport::waitUntil([] { return ethtool_is_link_up("eth0") == 0; }));
    log.clear();
    EXPECT_EQ(ethtool_get_speed("eth0"), ETHTOOL_SPEED_LINK_DOWN);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(ethtool_is_link_up("nosuch0"), 0);

    // A veth has an EEPROM of size 0: every offset past it is refused
    // before any length is computed, and writing past it is out of bounds.
    uint8_t buf[4] = {0xaa, 0xaa, 0xaa, 0xaa};
    EXPECT_EQ(ethtool_get_eeprom("eth0", buf, 1, 4), -1);
    EXPECT_EQ(ethtool_get_eeprom("eth0", buf, 0xfffffff0u, 0x20), -1);
    EXPECT_EQ(buf[0], 0xaa);
    log.clear();
    EXPECT_EQ(ethtool_set_eeprom("eth0", 0, buf, 0, 4), 1);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ethtool_set_eeprom: offset & length out of bounds"});
    log.clear();
    EXPECT_EQ(ethtool_get_eeprom("nosuch0", buf, 0, 4), -1);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ethtool: ioctl command failed: No such device\n",
                                                     "ethtool_get_eeprom: Cannot get driver information"}));
}

} // namespace
