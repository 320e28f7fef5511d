// Timed actions, peripheral types, addresses and trigger files.
#include <arpa/inet.h>
#include <net/if.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "bare_instance.h"
#include "eventlog/capture.h"
#include "peripheral_pairing/pairingLog.h"
#include "peripheral_pairing/pairingProduct.h"
#include "peripheral_pairing/pairingUtil.h"
#include "peripheral_pairing/peripheral_pairing.h"

namespace {

int runs = 0;
void count(void*)
{
    ++runs;
}

struct PairingTimedActions : testing::Test {
    void SetUp() override
    {
        pairingtest::useTestEnvironment();
        runs = 0;
        b.common.instances = &b.instance;
    }
    void TearDown() override
    {
        polltableCommonFree(&b.common);
        pairingEnvironmentSet(nullptr);
    }
    pairingtest::BareInstance b;
};

TEST_F(PairingTimedActions, NothingArmedWaitsForEver)
{
    EXPECT_EQ(getPollTimeout(&b.common), 2147483647);
}

TEST_F(PairingTimedActions, ArmedActionRunsAfterItsIntervalAndAgainOneIntervalLater)
{
    polltableAddCommon(&b.common, 128, 6000, count);
    addCommonPoll(&b.common, 128);
    EXPECT_GT(getPollTimeout(&b.common), 5990);
    EXPECT_LE(getPollTimeout(&b.common), 6000);
    pairingtest::clockOffsetMs = 5999;
    handlePollAction(&b.common);
    EXPECT_EQ(runs, 0);
    pairingtest::clockOffsetMs = 6000;
    handlePollAction(&b.common);
    EXPECT_EQ(runs, 1);
    EXPECT_GT(getPollTimeout(&b.common), 5900);
    pairingtest::clockOffsetMs = 12000;
    handlePollAction(&b.common);
    EXPECT_EQ(runs, 2);
    removeCommonPoll(&b.common, 128);
    pairingtest::clockOffsetMs = 30000;
    handlePollAction(&b.common);
    EXPECT_EQ(runs, 2);
}

TEST_F(PairingTimedActions, ActionThatFellBehindCatchesUpOncePerCycle)
{
    polltableAddCommon(&b.common, 16, 1000, count);
    addCommonPoll(&b.common, 16);
    pairingtest::clockOffsetMs = 5000;
    for (int cycle = 1; cycle <= 5; ++cycle) {
        EXPECT_EQ(getPollTimeout(&b.common), 0);
        handlePollAction(&b.common);
        EXPECT_EQ(runs, cycle);
    }
    EXPECT_GT(getPollTimeout(&b.common), 0);
}

TEST_F(PairingTimedActions, SecondItemWithTheSameFlagIsRefused)
{
    evlog::Capture cap;
    polltableAddCommon(&b.common, 128, 5000, count);
    polltableAddCommon(&b.common, 128, 10, count);
    EXPECT_TRUE(cap.contains("peripheral_pairing: polltableAddItem already exists\n"));
    addCommonPoll(&b.common, 128);
    EXPECT_GT(getPollTimeout(&b.common), 4000);
}

TEST_F(PairingTimedActions, SetInstancePollArmsOnlyTheGivenItems)
{
    addInstancePoll(&b.instance, 2);
    setInstancePoll(&b.instance, 16);
    EXPECT_FALSE(isInstancePoll(&b.instance, 2));
    EXPECT_TRUE(isInstancePoll(&b.instance, 16));
    resetInstancePoll(&b.instance);
    EXPECT_FALSE(isInstancePoll(&b.instance, 2 | 16));
}

TEST(PairingPeripheralTypes, NamesAndLimits)
{
    evlog::Capture cap;
    EXPECT_STREQ(getPeripheralTypeString(6, false), "");
    EXPECT_TRUE(cap.contains("peripheral_pairing: Unknown peripheral device type 6\n"));
    EXPECT_STREQ(getPeripheralTypeString(6, true), "Unknown");
    EXPECT_STREQ(getPeripheralTypeString(4, false), "Camera");
    EXPECT_STREQ(getPeripheralTypeString(7, true), "");
    EXPECT_STREQ(peripheralType_as_str(1), "halvek");
    EXPECT_STREQ(peripheralType_as_str(6), "???");
    EXPECT_EQ(getPeripheralNumberLimit(3), 1);
    EXPECT_EQ(getPeripheralNumberLimit(4), -1);
    EXPECT_EQ(getPeripheralNumberLimit(9), 0);
    EXPECT_TRUE(getPeripheralIsPersistent(1));
    EXPECT_FALSE(getPeripheralIsPersistent(4));
}

struct PairingAddresses : testing::Test {
    void SetUp() override
    {
        pairingtest::useTestEnvironment();
        addressBoxReset(&box);
    }
    void TearDown() override { pairingEnvironmentSet(nullptr); }
    addressBox box;
    char text[64] = {};
};

TEST_F(PairingAddresses, MacAndLinkLocalConvertBothWays)
{
    ASSERT_TRUE(mac2Ipv6SS("00:11:22:33:44:55", text, sizeof text));
    EXPECT_STREQ(text, "fe80::0211:22ff:fe33:4455");
    ASSERT_TRUE(ipv62macSS(text, text, sizeof text, ':'));
    EXPECT_STREQ(text, "00:11:22:33:44:55");
    EXPECT_FALSE(mac2Ipv6SS("00:11:22:33:44", text, sizeof text));
    EXPECT_FALSE(ipv62macSS("192.0.2.1", text, sizeof text, ':'));
}

TEST_F(PairingAddresses, TextsFillTheSlotOfTheirKind)
{
    const unsigned lo = if_nametoindex("lo");
    ASSERT_TRUE(addressBoxSetAddressString(&box, "fe80::1%lo"));
    EXPECT_EQ(addressBoxGetScopeId(&box), int(lo));
    EXPECT_FALSE(box.followInterface);
    ASSERT_TRUE(addressBoxSetAddressString(&box, "2001:db8::1%lo"));
    ASSERT_TRUE(addressBoxGetIpv6GlobalString(&box, text, sizeof text));
    EXPECT_STREQ(text, "2001:db8::1");
    ASSERT_TRUE(addressBoxSetAddressString(&box, "192.0.2.1"));
    EXPECT_FALSE(addressBoxSetAddressString(&box, "not an address"));
    addressBox upper;
    addressBoxReset(&upper);
    ASSERT_TRUE(addressBoxSetAddressString(&upper, "FE80::1"));
    EXPECT_TRUE(addressBoxGotaddressType(&upper, ADDRESS_LINK_LOCAL));
    EXPECT_FALSE(addressBoxGotaddressType(&upper, ADDRESS_GLOBAL));
    EXPECT_TRUE(addressBoxCompareAA(&box, &upper));
    addressBox mac;
    addressBoxReset(&mac);
    ASSERT_TRUE(addressBoxSetAddressString(&mac, "00-11-22-33-44-55"));
    ASSERT_TRUE(addressBoxGetIpv6LocalString(&mac, text, sizeof text));
    EXPECT_STREQ(text, "fe80::211:22ff:fe33:4455");
}

TEST_F(PairingAddresses, MappedIpv4PeerIsStoredAndComparedAsIpv4)
{
    sockaddr_in6 mapped{};
    mapped.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "::ffff:192.0.2.1", &mapped.sin6_addr);
    ASSERT_TRUE(addressBoxSetAddressNet(&box, reinterpret_cast<sockaddr*>(&mapped)));
    ASSERT_TRUE(addressBoxGetIpv4String(&box, text, sizeof text));
    EXPECT_STREQ(text, "192.0.2.1");
    EXPECT_FALSE(addressBoxGotaddressType(&box, ADDRESS_GLOBAL));
    EXPECT_TRUE(addressBoxCompareAN(&box, reinterpret_cast<sockaddr*>(&mapped)));
    EXPECT_TRUE(addressBoxCompareAS(&box, "192.0.2.1"));
    EXPECT_FALSE(addressBoxCompareAS(&box, "192.0.2.2"));
}

TEST_F(PairingAddresses, PeerFileLineRoundTrips)
{
    testsupport::TempSysroot root;
    addressBoxSetAddressString(&box, "fe80::211:22ff:fe33:4455");
    addressBoxSetAddressString(&box, "192.0.2.9");
    const std::string path = root.path("/peer.txt");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    addressBoxWriteAddress(&box, fd);
    EXPECT_EQ(root.read("/peer.txt"), "[fe80::0211:22ff:fe33:4455][192.0.2.9]\n");
    addressBox back;
    addressBoxReset(&back);
    long offset = 0;
    EXPECT_EQ(addressBoxReadAddress(&back, fd, &offset), 1);
    close(fd);
    EXPECT_TRUE(addressBoxGetIpv6LocalString(&back, text, sizeof text));
    EXPECT_STREQ(text, "fe80::211:22ff:fe33:4455");
    EXPECT_TRUE(addressBoxGetIpv4String(&back, text, sizeof text));
    EXPECT_STREQ(text, "192.0.2.9");
}

TEST_F(PairingAddresses, PairedAddressComesFromThePeerFile)
{
    testsupport::TempSysroot root;
    EXPECT_STREQ(peripheral_pairing_get_paired_ip(), "");
    root.write("/config/peripheral/peripheral.txt", "[unpaired]\n");
    EXPECT_STREQ(peripheral_pairing_get_paired_ip(), "");
    root.write("/config/peripheral/peripheral.txt", "[fe80::0211:22ff:fe33:4455][192.0.2.9]\n");
    EXPECT_STREQ(peripheral_pairing_get_paired_ip(), "fe80::211:22ff:fe33:4455");
}

TEST_F(PairingAddresses, TriggerFileIsRewrittenWhole)
{
    testsupport::TempSysroot root;
    root.mkdir("/config/sysconfig");
    const std::string path = getFullPath("peripheral", PAIRING_PATH_SYSCONFIG);
    EXPECT_EQ(path, "/config/sysconfig/peripheral");
    ASSERT_TRUE(writeTriggerFile(path.c_str(), "ADVERTISING", "start", "EXTRA", "1"));
    EXPECT_EQ(root.read("/config/sysconfig/peripheral"),
              "#This file is generated from PeripheralPairing\nADVERTISING=start\nEXTRA=1\n");
    ASSERT_TRUE(writeTriggerFile(path.c_str(), "ADVERTISING", "stop", nullptr, nullptr));
    EXPECT_EQ(root.read("/config/sysconfig/peripheral"),
              "#This file is generated from PeripheralPairing\nADVERTISING=stop\n");
    EXPECT_FALSE(root.exists("/config/sysconfig/peripheral.tmp"));
}

// The peer file is replaced, never truncated and rewritten in place: a link
// planted at its name is replaced, and what it pointed to stays as it was.
TEST_F(PairingAddresses, PeerFileIsRewrittenWhole)
{
    testsupport::TempSysroot root;
    root.mkdir("/config/peripheral");
    root.write("/config/elsewhere", "keep\n");
    ASSERT_EQ(symlink(root.path("/config/elsewhere").c_str(), root.path("/config/peripheral/peripheral.txt").c_str()),
              0);
    const std::string path = getFullPath("peripheral.txt", PAIRING_PATH_PERIPHERAL);
    addressBox box;
    addressBoxReset(&box);
    addressBoxSetAddressString(&box, "192.0.2.9");
    ASSERT_TRUE(writePeerAddressFile(path.c_str(), &box));
    EXPECT_EQ(root.read("/config/peripheral/peripheral.txt"), "[192.0.2.9]\n");
    EXPECT_EQ(root.read("/config/elsewhere"), "keep\n");
    ASSERT_TRUE(writePeerAddressFile(path.c_str(), nullptr));
    EXPECT_EQ(root.read("/config/peripheral/peripheral.txt"), "[unpaired]\n");
}

} // namespace

namespace {

TEST(PairingPushInfo, PulledCableShowsNoLanOnTheNextLinkCheck)
{
    pairingtest::useTestEnvironment();
    pairingtest::BareInstance b;
    addressBoxReset(&b.common.ownAddresses);
    addressBoxSetAddressString(&b.common.ownAddresses, "192.0.2.44");
    b.instance.pushInfoEnabled = true;
    pairingtest::linkUp = 1;
    updateEthernetLinkStatus(&b.common);
    EXPECT_STREQ(pairingPushInfoLastText(), "192.0.2.44");
    pairingtest::linkUp = 0;
    updateEthernetLinkStatus(&b.common);
    EXPECT_STREQ(pairingPushInfoLastText(), "No LAN");
    pairingEnvironmentSet(nullptr);
}

} // namespace
