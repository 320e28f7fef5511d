/*
 * Checks which time servers and which IP stack follow from the settings files. Each case writes a
 * file below a temporary root, loads it through NtpConfig or NetworkConfig and compares the
 * result. Server choice falls through in stages: DHCP servers in automatic mode, then the numbered
 * manual entries, then the built-in default, while Off yields none at all. The stack number passed
 * to getServers is the same one that getIpStack returns.
 */
#include "ntpconfd/ntp_config.h"

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "testsupport/sysroot_fixture.h"

namespace {

// Joins the servers with commas and adds "#" and the key id where there is one, as in
// "m1.example,m2.example#7", so one string checks order, addresses and keys.
std::string names(const std::vector<server>& servers)
{
    std::string out;
    for (const auto& s : servers)
        out += (out.empty() ? "" : ",") + s.address + (s.keyId.empty() ? "" : "#" + s.keyId);
    return out;
}

class NtpSettings : public ::testing::Test {
protected:
    std::vector<server> servers(const std::string& file, ip_stack_t stack = 0)
    {
        root_.write("/config/sysconfig/ntp", file);
        // The constructor already loads the file; getServers is called without a load() in
        // between.
        NtpConfig config("/config/sysconfig/ntp");
        return config.getServers(stack);
    }
    testsupport::TempSysroot root_;
    evlog::Capture log_;
};

const std::string manual = "NTPSERVER1=m1.example\nNTPSERVER2=\"m2.example\"\nNTPKEYID2=7\n";

TEST_F(NtpSettings, WhichServersAreUsed)
{
    const std::string def = KV_NTP_DEFAULT_SERVER;
    // Stack 0 admits both DHCP lists, 1 only the IPv4 one and 2 only the IPv6 one. An entry that
    // fails its checks is dropped whole: a bad key id removes its server too, not just the key. In
    // "auto, dhcp unusable" the value splits at the spaces into "d\1" and "bad%x"; both are
    // refused, so the manual servers take over.
    struct Case {
        const char* name;
        std::string file;
        ip_stack_t stack;
        std::string expected;
    } cases[] = {
        {"nothing set", "", 0, def},
        {"off", "NTPMODE=Off\n" + manual, 0, ""},
        {"auto with dhcp", "NTPMODE=Auto\nNTPSERVERSDHCPIPV4=\"d1 d2\"\nNTPSERVERSDHCPIPV6=d6\n" + manual, 0,
         "d1,d2,d6"},
        {"empty mode is auto", "NTPSERVERSDHCPIPV4=d1\n" + manual, 0, "d1"},
        {"auto, dhcp unusable", "NTPMODE=Auto\nNTPSERVERSDHCPIPV4=\"d\\1  bad%x\"\n" + manual, 0,
         "m1.example,m2.example#7"},
        {"manual", "NTPMODE=Manual\nNTPSERVERSDHCPIPV4=d1\n" + manual, 0, "m1.example,m2.example#7"},
        {"misspelt mode", "NTPMODE=auto\n" + manual, 0, "m1.example,m2.example#7"},
        {"misspelt mode, nothing valid", "NTPMODE=auto\nNTPSERVER1='q'\n", 0, def},
        {"ipv6 only", "NTPSERVERSDHCPIPV4=d4\nNTPSERVERSDHCPIPV6=d6\n", 2, "d6"},
        {"ipv4 only", "NTPSERVERSDHCPIPV4=d4\nNTPSERVERSDHCPIPV6=d6\n", 1, "d4"},
        {"tab is not a separator", "NTPSERVERSDHCPIPV4=\"a\tb\"\n", 0, def},
        {"repeated spaces", "NTPSERVERSDHCPIPV4=\" a  b \"\n", 0, "a,b"},
        {"key id must be digits",
         "NTPMODE=M\nNTPSERVER1=a\nNTPKEYID1=\"1 2\"\nNTPSERVER2=b\nNTPKEYID2=-3\nNTPSERVER3=c\nNTPKEYID3=12\n", 0,
         "c#12"},
        {"key id with shell text", "NTPMODE=M\nNTPSERVER1=a\nNTPKEYID1=\"1;reboot\"\n", 0, def},
        {"address lengths",
         "NTPMODE=M\nNTPSERVER1=" + std::string(127, 'a') + "\nNTPSERVER2=" + std::string(128, 'b') +
             "\nNTPSERVER3=fe80::1%eth0\n",
         0, std::string(127, 'a')},
        {"slash refused", "NTPMODE=M\nNTPSERVER1=a/b\n", 0, def},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(servers(c.file, c.stack)), c.expected) << c.name;
}

TEST_F(NtpSettings, ManualServersCarryTheirKeys)
{
    auto list = servers("NTPMODE=Manual\nNTPSERVER3=k.example\nNTPKEYID3=42\n"
                        "NTPKEYALGORITHM3=SHA1\nNTPKEY3=\"HEX:0011\"\n");
    // Entry 3 is used although 1 and 2 are unset, so gaps in the numbering do not end the list.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].keyId, "42");
    EXPECT_EQ(list[0].keyAlgorithm, "SHA1");
    EXPECT_EQ(list[0].key, "HEX:0011");
}

TEST_F(NtpSettings, UnreadableFileKeepsTheLastGoodValues)
{
    root_.write("/config/sysconfig/ntp", "NTPMODE=Off\n");
    NtpConfig config("/config/sysconfig/ntp");
    ASSERT_EQ(unlink(root_.path("/config/sysconfig/ntp").c_str()), 0);
    log_.clear();
    config.load();
    // An empty list shows that Off survived the failed load; settings reset to nothing would have
    // given the default server.
    EXPECT_TRUE(config.getServers(0).empty());
    EXPECT_TRUE(log_.contains("Failed to extract ntp config")) << log_.text();
}

TEST_F(NtpSettings, IpStackOfTheNetworkSettings)
{
    root_.write("/config/sysconfig/network", "IPSTACK=IPv6\n");
    NetworkConfig network("/config/sysconfig/network");
    EXPECT_EQ(network.getIpStack(), 2);
    // The comparison is exact: "ipv6" and an empty value both end up as 1. Only the first element
    // spells out std::pair, because the braced ones after it take their type from it.
    for (auto [text, stack] : {std::pair{"\"IPv4\"", 1}, {"ipv6", 1}, {"", 1}, {"Dual", 0}}) {
        root_.write("/config/sysconfig/network", std::string("IPSTACK=") + text + "\n");
        network.load();
        EXPECT_EQ(network.getIpStack(), stack) << text;
    }
    unlink(root_.path("/config/sysconfig/network").c_str());
    log_.clear();
    network.load();
    EXPECT_EQ(network.getIpStack(), 0);
    EXPECT_TRUE(log_.contains("Failed to extract network config"));
}

} // namespace
