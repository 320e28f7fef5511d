// Parameters exchanged with the peer and files sent to it.
#include <gtest/gtest.h>

#include "bare_instance.h"
#include "eventlog/capture.h"
#include "peripheral_pairing/pairingUtil.h"
#include "software-version/swinfo.h"

namespace {

using pairingtest::BareInstance;

struct PairingParameters : testing::Test {
    void SetUp() override
    {
        pairingtest::useTestEnvironment();
        parameterRegisterAll(&b.instance);
        addressBoxReset(&b.instance.peerAddress);
    }
    void TearDown() override { pairingEnvironmentSet(nullptr); }
    int receive(std::string wire)
    {
        wire.push_back('\0');
        return parameterSet(&b.instance, wire.data(), false, nullptr);
    }
    void converse()
    {
        b.instance.paired = true;
        b.instance.inConversation = true;
    }
    BareInstance b;
};

TEST_F(PairingParameters, PeerAddressIsStoredOnceAndSetsThePeerAddress)
{
    EXPECT_EQ(receive("1:endp:ipv4:address=192.0.2.7"), 1);
    EXPECT_STREQ(b.common.clientAddresses.ipv4, "192.0.2.7");
    EXPECT_TRUE(addressBoxCompareAS(&b.instance.peerAddress, "192.0.2.7"));
    EXPECT_EQ(receive("1:endp:ipv4:address=192.0.2.7"), 0);
    // A shorter value that is a prefix of the stored one is a change.
    EXPECT_EQ(receive("1:endp:ipv4:address=192.0.2.77"), 1);
    EXPECT_EQ(receive("1:endp:ipv4:address=192.0.2.7"), 1);
}

TEST_F(PairingParameters, ValuesAreCutAtTheSecondEqualsAndAtTheBuffer)
{
    EXPECT_EQ(receive("1:endp:ipv6:address:local=fe80::1=junk"), 1);
    EXPECT_STREQ(b.common.clientAddresses.ipv6Local, "fe80::1");
    EXPECT_EQ(receive("1:endp:ipv6:address:local"), 1);
    EXPECT_STREQ(b.common.clientAddresses.ipv6Local, "");
    EXPECT_EQ(receive("1:endp:ipv4:address=" + std::string(100, '9')), 1);
    EXPECT_EQ(std::string(b.common.clientAddresses.ipv4), std::string(15, '9'));
    EXPECT_EQ(receive("1:nosuchname=1"), 0);
    EXPECT_EQ(receive("no colon"), 0);
    EXPECT_EQ(receive("1:=value"), 0);
}

TEST_F(PairingParameters, OwnValuesAreAnsweredOnlyInAPairedConversation)
{
    parameterSend(&b.instance, "link:swver");
    EXPECT_TRUE(b.sent().empty());
    converse();
    parameterSend(&b.instance, "link:swver");
    parameterSend(&b.instance, "endp:ipv4:address");
    parameterSend(&b.instance, "link:unknown");
    const auto sent = b.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].type, 12);
    EXPECT_EQ(sent[0].payload, std::string("1:link:swver=9.1.2\0", 19));
}

TEST_F(PairingParameters, RegisteredValuesAndTheRequestForThePeersValues)
{
    EXPECT_STREQ(b.instance.linkIpv6Local, "fe80::0211:22ff:fe33:4455");
    EXPECT_STREQ(b.instance.swver, "9.1.2");
    EXPECT_EQ(parameterAddLocal(&b.instance, "link:swver", nullptr, 0), nullptr);
    converse();
    parametersRequestInstance(&b.instance);
    std::vector<std::string> names;
    for (const auto& m : b.sent()) {
        EXPECT_EQ(m.type, 11);
        names.push_back(m.payload.c_str());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"endp:iscrypto", "endp:ipv6:address:local", "endp:ipv6:address:global",
                                               "endp:ipv4:address"}));
}

TEST_F(PairingParameters, LocalChangeReachesThePeer)
{
    converse();
    std::string wire("0:link:hwver=rev-b");
    EXPECT_EQ(parameterSet(&b.instance, wire.data(), true, nullptr), 1);
    const auto sent = b.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, std::string("1:link:hwver=rev-b\0", 19));
}

TEST(PairingSoftwareVersion, PeerIsToldTheVersionTextOfTheRunningSoftware)
{
    testsupport::TempSysroot root;
    root.write("/mnt/base/active/vcinfo.txt", "Revision: v9-17-gabc\n");
    root.write("/mnt/base/active/version", "jnc1.2.3.44 1f 2020-01-02\n");
    swinfo_reset();
    swinfo_read_config_file("^jnn?c?", "/mnt/base/active/vcinfo.txt", "/mnt/base/active/version");
    pairingtest::useTestEnvironment();
    pairingEnvironment shipped = pairingtest::environment();
    shipped.softwareVersion = pairingEnvironmentDefault()->softwareVersion;
    pairingEnvironmentSet(&shipped);
    {
        BareInstance b;
        parameterRegisterAll(&b.instance);
        EXPECT_STREQ(b.instance.swver, "jnc1.2.3.44.1f");
        b.instance.paired = true;
        b.instance.inConversation = true;
        parameterSend(&b.instance, "link:swver");
        const auto sent = b.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].payload, std::string("1:link:swver=jnc1.2.3.44.1f\0", 28));
    }
    pairingEnvironmentSet(nullptr);
    swinfo_reset();
}

struct PairingFileTransfer : testing::Test {
    void SetUp() override
    {
        pairingtest::useTestEnvironment();
        root.mkdir("/config/peripheral");
    }
    void TearDown() override { pairingEnvironmentSet(nullptr); }
    std::vector<pairingtest::Sent> step()
    {
        fileTransfer(&b.instance);
        return b.sent();
    }
    testsupport::TempSysroot root;
    BareInstance b;
    evlog::Capture cap;
};

TEST_F(PairingFileTransfer, FileIsAnnouncedAndSentInChunksOfTheVersionsSize)
{
    const struct {
        size_t size;
        int version;
        std::vector<size_t> chunks;
    } cases[] = {
        {0, 2, {}},
        {2026, 2, {2026}},
        {2027, 2, {2026, 1}},
        {491, 1, {490, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        b.instance.protocolVersion = c.version;
        std::string content(c.size, '\0');
        for (size_t i = 0; i < c.size; ++i)
            content[i] = char(i * 7 + 3);
        root.write("/tmp/file.bin", content, 0640);
        ASSERT_EQ(fileTransferRequest(&b.instance, "/tmp/file.bin", "remote.bin", 0), 1);
        auto sent = step();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].type, 14);
        EXPECT_EQ(sent[0].payload, "N:remote.bin:" + std::to_string(c.size) + ":" + std::to_string(0100640));
        fileTransferHandleMessage(&b.instance, 15, nullptr, 0);
        std::string received;
        for (size_t i = 0; i < c.chunks.size(); ++i) {
            sent = b.sent();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].type, 17);
            ASSERT_EQ(sent[0].payload.size(), 4 + c.chunks[i]);
            EXPECT_EQ(sent[0].payload.substr(0, 4), std::string("\0\0\0", 3).insert(0, 1, char(i)));
            received += sent[0].payload.substr(4);
            fileTransferHandleMessage(&b.instance, 18, nullptr, 0);
        }
        EXPECT_EQ(received, content);
        EXPECT_FALSE(fileTransferIsInProgress(&b.instance));
        EXPECT_TRUE(b.sent().empty());
        b.instance.protocolVersion = 2;
    }
}

TEST_F(PairingFileTransfer, SameRequestIsQueuedOnce)
{
    EXPECT_EQ(fileTransferRequest(&b.instance, "/tmp/a", "a", 0), 1);
    EXPECT_EQ(fileTransferRequest(&b.instance, "/tmp/a", "a", 0), 0);
    EXPECT_EQ(fileTransferRequest(&b.instance, "/tmp/a", "b", 0), 1);
    EXPECT_EQ(fileTransferRequest2(&b.instance, "/tmp/c", 0), 0);
    EXPECT_EQ(fileTransferRequest2(&b.instance, "/tmp/c:", 0), 0);
}

TEST_F(PairingFileTransfer, MissingFileIsGivenUpAfterItsAttempts)
{
    ASSERT_EQ(fileTransferRequest(&b.instance, "/tmp/missing", "m", 3), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(fileTransfer(&b.instance), 1);
        EXPECT_TRUE(fileTransferIsInProgress(&b.instance));
    }
    EXPECT_EQ(fileTransfer(&b.instance), 0);
    EXPECT_FALSE(fileTransferIsInProgress(&b.instance));
    EXPECT_FALSE(isInstancePoll(&b.instance, 16));
    EXPECT_TRUE(b.sent().empty());
}

TEST_F(PairingFileTransfer, UnconfirmedAnnouncementIsRepeatedThenDropped)
{
    root.write("/tmp/f", "x");
    ASSERT_EQ(fileTransferRequest(&b.instance, "/tmp/f", "f", 2), 1);
    EXPECT_EQ(step()[0].payload.substr(0, 2), "N:");
    EXPECT_EQ(step()[0].payload.substr(0, 2), "Y:");
    EXPECT_EQ(step()[0].payload.substr(0, 2), "Y:");
    EXPECT_TRUE(step().empty());
    EXPECT_FALSE(fileTransferIsInProgress(&b.instance));
}

TEST_F(PairingFileTransfer, PeersTransfersAndBadMessagesAreRefused)
{
    const struct {
        const char* what;
        int type;
        std::string payload;
        int answer;
    } cases[] = {
        {"offer of a file", 14, "N:f:10:420", 16},
        {"offer with missing fields", 14, "N:f", 16},
        {"offer of empty fields", 14, ":::", 16},
        {"chunk without a number", 17, "ab", 16},
        {"chunk of an unknown file", 17, std::string("\1\0\0\0data", 8), 16},
        {"chunk already acknowledged", 17, std::string("\0\0\0\0", 4), 18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fileTransferHandleMessage(&b.instance, c.type, c.payload.data(), int(c.payload.size()));
        const auto sent = b.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].type, c.answer);
    }
}

TEST(PairingFileTransferScope, OnlyTheCertificateMayBeSent)
{
    EXPECT_TRUE(fileTransferIsSendable("/config/peripheral/cert.pem"));
    EXPECT_FALSE(fileTransferIsSendable("/config/peripheral/key.pem"));
    EXPECT_FALSE(fileTransferIsSendable("/config/peripheral/../peripheral/key.pem"));
    EXPECT_FALSE(fileTransferIsSendable("/etc/shadow"));
    EXPECT_FALSE(fileTransferIsSendable(nullptr));
}

} // namespace
