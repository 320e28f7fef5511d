// The pairing wire format as the camera reads and writes it.
#include <gtest/gtest.h>

#include "bare_instance.h"
#include "eventlog/capture.h"
#include "logging/log.h"
#include "peripheral_pairing/pairingLog.h"

namespace {

using pairingtest::BareInstance;
using pairingtest::header;

struct Read {
    int result;
    int type;
    std::string payload;
};

Read readOnce(BareInstance& b)
{
    int type;
    char* payload;
    int length;
    const int result = readPeripheralMessage(&b.instance, &type, &payload, &length);
    return {result, type, payload ? std::string(payload, size_t(length)) : std::string()};
}

TEST(PairingMessageFormat, HeadersThatNoSoundPeerSendsAreDroppedAndTheNextMessageStillReads)
{
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"length above 2048", "VPPMF;2049;02;008;"}, {"length below 18", "VPPMF;0017;02;008;"},
        {"length zero", "VPPMF;0000;02;008;"},       {"negative length", "VPPMF;-018;02;008;"},
        {"wrong magic", "VPPMX;0018;02;008;"},       {"version zero", "VPPMF;0018;00;008;"},
        {"negative version", "VPPMF;0018;-1;008;"},  {"negative type", "VPPMF;0018;02;-08;"},
        {"type not a number", "VPPMF;0018;02;0x8;"}, {"missing tokens", "VPPMF;0018;;;;;;;;"},
        {"no separators", "VPPMF00180200800;;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BareInstance b;
        b.peerWrites(c.bytes);
        EXPECT_EQ(readOnce(b).result, 0);
        EXPECT_EQ(b.instance.protocolVersion, 2);
        b.peerWrites(header(21, 2, 12) + "a=b");
        const Read next = readOnce(b);
        EXPECT_EQ(next.result, 1);
        EXPECT_EQ(next.type, 12);
        EXPECT_EQ(next.payload, "a=b");
    }
}

TEST(PairingMessageFormat, MessageArrivingByteByByteIsAssembled)
{
    BareInstance b;
    const std::string message = header(23, 2, 11) + std::string("name\0", 5);
    for (size_t i = 0; i + 1 < message.size(); ++i) {
        b.peerWrites(message.substr(i, 1));
        EXPECT_EQ(readOnce(b).result, 0) << i;
    }
    b.peerWrites(message.substr(message.size() - 1));
    const Read r = readOnce(b);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.type, 11);
    EXPECT_EQ(r.payload, std::string("name\0", 5));
}

TEST(PairingMessageFormat, TwoMessagesInOneSegmentAreReadOneAtATime)
{
    BareInstance b;
    b.peerWrites(header(18, 2, 8) + header(20, 2, 12) + "xy");
    EXPECT_EQ(readOnce(b).type, 8);
    const Read second = readOnce(b);
    EXPECT_EQ(second.result, 1);
    EXPECT_EQ(second.type, 12);
    EXPECT_EQ(second.payload, "xy");
}

TEST(PairingMessageFormat, ClosedPeerReadsAsFailure)
{
    BareInstance b;
    shutdown(b.peer, SHUT_WR);
    EXPECT_EQ(readOnce(b).result, -1);
}

TEST(PairingMessageFormat, OlderPeerLowersTheVersionAndNewerPeerIsToldOurs)
{
    {
        BareInstance b;
        b.peerWrites(header(18, 1, 8));
        EXPECT_EQ(readOnce(b).result, 1);
        EXPECT_EQ(b.instance.protocolVersion, 1);
        sendPeripheralMessage(&b.instance, 9, nullptr, 0);
        const auto sent = b.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].version, 1);
        // Version 1 re-arms the ping timeout with every message.
        EXPECT_TRUE(isInstancePoll(&b.instance, 2));
    }
    {
        BareInstance b;
        b.peerWrites(header(18, 3, 8));
        EXPECT_EQ(readOnce(b).result, 1);
        EXPECT_EQ(b.instance.protocolVersion, 2);
        EXPECT_EQ(
            b.pending +
                [&] {
                    char buffer[64] = {};
                    const ssize_t n = read(b.peer, buffer, sizeof buffer);
                    return std::string(buffer, n > 0 ? size_t(n) : 0);
                }(),
            "VPPMF;018;002;022;");
    }
}

TEST(PairingMessageFormat, RawDeviceBusyIsOneBareHeader)
{
    BareInstance b;
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_EQ(sendRawPeripheralMessage(fds[0], 19, nullptr), 18);
    char buffer[64] = {};
    EXPECT_EQ(read(fds[1], buffer, sizeof buffer), 18);
    EXPECT_STREQ(buffer, "VPPMF;0018;02;019;");
    close(fds[0]);
    close(fds[1]);
}

TEST(PairingMessageFormat, NamesOfTypesAndErrors)
{
    EXPECT_STREQ(getMessageTypeString(27), "Certificate");
    EXPECT_STREQ(getMessageTypeString(31), "");
    EXPECT_STREQ(getMessageTypeString(37), "Long ping");
    EXPECT_STREQ(getMessageTypeString(38), "");
    EXPECT_STREQ(getMessageTypeString(-1), "");
    EXPECT_STREQ(peripheralError_as_str(9), "file_transfer_halted");
    EXPECT_STREQ(peripheralError_as_str(22), "server_hangup");
    EXPECT_STREQ(peripheralError_as_str(23), "???");
}

} // namespace

namespace {

TEST(PairingMessageTrace, LevelsChooseWhichMessagesAreTracedAndBinaryPayloadsShowAsHex)
{
    pairingtest::environment();
    log_ctx* context = pairingLogContext();
    ASSERT_NE(context, nullptr);
    const std::string certificate = header(20, 2, 27) + "\x01\xab";
    const std::string ping = header(18, 2, 8);
    const struct {
        int level;
        bool certificateTraced;
        bool pingTraced;
    } cases[] = {{0, false, false}, {1, true, false}, {4, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        Log_enableDebugLevel(context, c.level);
        evlog::Capture cap;
        BareInstance b;
        b.peerWrites(certificate + ping);
        EXPECT_EQ(readOnce(b).type, 27);
        EXPECT_EQ(readOnce(b).type, 8);
        EXPECT_EQ(cap.contains("Read(") && cap.contains("Camera: Certificate=[01AB]"), c.certificateTraced)
            << cap.text();
        EXPECT_EQ(cap.contains("Camera: Ping"), c.pingTraced) << cap.text();
    }
    Log_enableDebugLevel(context, 0);
}

} // namespace
