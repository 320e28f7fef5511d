/*
 * Checks the HDMI CEC functions against the board's simulated CEC adapters. The fixture installs
 * the simulated device table, and most tests open both transmitters, drain the events of the
 * address claims, inject a received message, let one process_event call handle it and compare the
 * transmitted bytes with a message built by the kernel's helpers. Other tests make chosen ioctls
 * fail, or talk to a simulated adapter directly to pin down how it treats claims. The ARC listener
 * records its calls in globals that are reset before each test.
 */
#include <fcntl.h>
#include <linux/cec-funcs.h>
#include <linux/cec.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/board.h"
#include "boardtest/board_test.h"
#include "devops/devops.h"
#include "hdmi/korvane_hdmi_cec.h"

namespace {

// One number per call, index * 10 + on: 1 is transmitter 0 switched on, 0 is transmitter 0
// switched off, and 11 would be transmitter 1 switched on.
std::vector<int> listener_calls;
// What the listener returns; a test sets it non-zero to have an ARC request turned down.
int listener_answer = 0;

int record_listener(int index, int on)
{
    listener_calls.push_back(index * 10 + on);
    return listener_answer;
}

// Keeps the len bytes that go on the wire. Timestamps, status and the reply field are left out, so
// a test that cares about reply checks it separately.
std::vector<uint8_t> bytes(const cec_msg& msg)
{
    return std::vector<uint8_t>(msg.msg, msg.msg + msg.len);
}

class Cec : public boardtest::BoardTest {
protected:
    void SetUp() override
    {
        boardtest::BoardTest::SetUp();
        kv_devops_install(KV_DEVCLASS_CEC, board().cec().ops());
        // These globals outlive the fixture, so a record from the test before would otherwise leak
        // in.
        listener_calls.clear();
        listener_answer = 0;
    }
    void TearDown() override
    {
        // Order matters: listeners go while their descriptors can still be looked up, close comes
        // next, then the descriptor count, and the device table is removed last because close
        // works through it. Results are ignored, since a test may have closed already or never
        // opened.
        for (int i = 0; i < 2; ++i)
            korvane_hdmi_cec_remove_arc_listener(korvane_hdmi_cec_get_fd(i));
        korvane_hdmi_cec_close();
        EXPECT_EQ(board().cec().open_descriptors(), 0u);
        kv_devops_install(KV_DEVCLASS_CEC, nullptr);
        boardtest::BoardTest::TearDown();
    }

    // Opens both adapters and takes the state changes of the claims.
    void open_all()
    {
        // A failed ASSERT in this helper ends the helper, not the test that called it.
        ASSERT_EQ(korvane_hdmi_cec_open(), 0);
        for (int i = 0; i < 2; ++i)
            take_events(i);
    }
    // Loops until the adapter's queue is empty, so each call must consume an event. Without this
    // the claim's state changes would still be queued when a test injects its first message.
    void take_events(int index)
    {
        while (!board().cec().adapter(index).events.empty())
            ASSERT_EQ(korvane_hdmi_cec_process_event(korvane_hdmi_cec_get_fd(index)), 0);
    }
    // Whether transmitter `index` holds the claim of a playback device named
    // after it.
    ::testing::AssertionResult claimed(int index)
    {
        const board::CecAdapter& adapter = board().cec().adapter(index);
        // Indexes start at 0 and names at 1, so adapter 0 must carry the suffix 1.
        const std::string name = "Orvel Camera-" + std::to_string(index + 1);
        if (!adapter.configured || adapter.log_addrs.num_log_addrs != 1 || adapter.log_addrs.osd_name != name)
            return ::testing::AssertionFailure() << "adapter " << index << " holds no claim of " << name;
        return ::testing::AssertionSuccess();
    }

    // What transmitter 0 sends in answer to `received`.
    std::vector<cec_msg> answer_to(std::vector<uint8_t> received, int expected_result = 0)
    {
        board::CecAdapter& adapter = board().cec().adapter(0);
        // Dropping earlier transmissions means the result holds just what this one message caused.
        // It is returned as a copy, so the next call does not disturb it.
        adapter.transmitted.clear();
        board().cec().receive(0, std::move(received));
        EXPECT_EQ(korvane_hdmi_cec_process_event(korvane_hdmi_cec_get_fd(0)), expected_result);
        return adapter.transmitted;
    }

    // cec_msg_init writes the header byte, sender in the high half and receiver in the low half:
    // from 4 to 0 gives 0x40. The cec_msg_* builders then append opcode and operands.
    static cec_msg expected(uint8_t from, uint8_t to)
    {
        cec_msg msg{};
        cec_msg_init(&msg, from, to);
        return msg;
    }
};

// Node numbers do not follow transmitter numbers on this board: /dev/cec1 belongs to TX 1 and
// /dev/cec0 to TX 2, so finding the right one depends on the adapter's name.
TEST_F(Cec, AdaptersAreFoundByNameAndConfiguredAsPlaybackDevices)
{
    open_all();
    const board::CecAdapter& tx1 = board().cec().adapter(0);
    EXPECT_EQ(tx1.mode, static_cast<uint32_t>(CEC_MODE_INITIATOR | CEC_MODE_FOLLOWER));
    EXPECT_STREQ(tx1.log_addrs.osd_name, "Orvel Camera-1");
    EXPECT_STREQ(board().cec().adapter(1).log_addrs.osd_name, "Orvel Camera-2");
    EXPECT_EQ(tx1.log_addrs.cec_version, CEC_OP_CEC_VERSION_2_0);
    EXPECT_EQ(tx1.log_addrs.num_log_addrs, 1);
    EXPECT_EQ(tx1.log_addrs.log_addr_type[0], CEC_LOG_ADDR_TYPE_PLAYBACK);
    EXPECT_EQ(tx1.log_addrs.primary_device_type[0], CEC_OP_PRIM_DEVTYPE_PLAYBACK);
    EXPECT_EQ(tx1.log_addrs.all_device_types[0], CEC_OP_ALL_DEVTYPE_PLAYBACK);
    // Byte 0 of the features is the remote control profile and byte 1 the device features, where
    // ARC support is announced.
    EXPECT_EQ(tx1.log_addrs.features[0][1], CEC_OP_FEAT_DEV_SOURCE_HAS_ARC_RX);
    EXPECT_EQ(korvane_hdmi_cec_get_fd(2), -22);
}

TEST_F(Cec, SetStreamPathToOurAddressMakesUsActiveSource)
{
    open_all();
    cec_msg active = expected(4, CEC_LOG_ADDR_BROADCAST);
    cec_msg_active_source(&active, 0x1000);
    const auto sent = answer_to({0x0F, 0x86, 0x10, 0x00});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(bytes(sent[0]), bytes(active));

    EXPECT_TRUE(answer_to({0x0F, 0x86, 0x20, 0x00}).empty());
    // Cut short: the address is not there to compare.
    EXPECT_TRUE(answer_to({0x0F, 0x86, 0x10}).empty());
    EXPECT_TRUE(answer_to({0x0F, 0x86}).empty());
}

TEST_F(Cec, AnswersToTheTelevision)
{
    open_all();
    cec_msg power = expected(4, 0);
    cec_msg_report_power_status(&power, CEC_OP_POWER_STATUS_ON);
    // 0x04 is from the television (0) to us (4), and 0x8F asks for the power status.
    auto sent = answer_to({0x04, 0x8F});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(bytes(sent[0]), bytes(power));
    // Zero means the transmit does not wait for an answer.
    EXPECT_EQ(sent[0].reply, 0);

    // A message that is a bare header has no opcode, so its abort names 0x00. The ARC requests
    // 0xC3 and 0xC4 end in "incorrect mode" because no listener is registered in this test; with
    // one they are answered as in AudioReturnChannelHandshake.
    struct Case {
        std::vector<uint8_t> received;
        uint8_t aborted;
        uint8_t reason;
    } aborts[] = {
        {{0x04}, 0x00, CEC_OP_ABORT_UNRECOGNIZED_OP},       {{0x04, 0x44, 0x41}, 0x44, CEC_OP_ABORT_REFUSED},
        {{0x04, 0x9F}, 0x9F, CEC_OP_ABORT_UNRECOGNIZED_OP}, {{0x04, 0xC3}, 0xC3, CEC_OP_ABORT_INCORRECT_MODE},
        {{0x04, 0xC4}, 0xC4, CEC_OP_ABORT_INCORRECT_MODE},
    };
    for (const auto& c : aborts) {
        cec_msg abort = expected(4, 0);
        cec_msg_feature_abort(&abort, c.aborted, c.reason);
        sent = answer_to(c.received);
        ASSERT_EQ(sent.size(), 1u) << int(c.aborted);
        EXPECT_EQ(bytes(sent[0]), bytes(abort)) << int(c.aborted);
    }
    // Opcodes that call for no answer. The last entry is the power question again, but sent to
    // address 5, so it is not ours to answer.
    for (std::vector<uint8_t> quiet :
         {std::vector<uint8_t>{0x04, 0x36}, {0x04, 0x45}, {0x04, 0xC1}, {0x04, 0xC2}, {0x05, 0x8F}})
        EXPECT_TRUE(answer_to(quiet).empty()) << int(quiet[1]);
}

TEST_F(Cec, AudioReturnChannelHandshake)
{
    open_all();
    const int fd = korvane_hdmi_cec_get_fd(0);
    ASSERT_EQ(korvane_hdmi_cec_add_arc_listener(fd, record_listener), 0);
    // One listener per transmitter: a second is refused with -16 (EBUSY) until the first is
    // removed.
    EXPECT_EQ(korvane_hdmi_cec_add_arc_listener(fd, record_listener), -16);

    // The listener is asked before anything is sent, and its refusal turns the answer into a
    // feature abort.
    listener_answer = -16;
    cec_msg refused = expected(4, 5);
    cec_msg_feature_abort(&refused, CEC_MSG_REQUEST_ARC_INITIATION, CEC_OP_ABORT_REFUSED);
    // 0x54 is from the audio system (5) to us (4).
    auto sent = answer_to({0x54, 0xC3});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(bytes(sent[0]), bytes(refused));

    listener_answer = 0;
    cec_msg initiate = expected(4, 5);
    // The second argument makes the helper also fill in the reply to wait for. bytes() leaves that
    // field out, hence the separate check on reply below.
    cec_msg_initiate_arc(&initiate, 1);
    sent = answer_to({0x54, 0xC3});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(bytes(sent[0]), bytes(initiate));
    EXPECT_EQ(sent[0].reply, initiate.reply);

    cec_msg terminate = expected(4, 5);
    cec_msg_terminate_arc(&terminate, 1);
    sent = answer_to({0x54, 0xC4});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(bytes(sent[0]), bytes(terminate));
    EXPECT_EQ(sent[0].reply, terminate.reply);
    EXPECT_TRUE(answer_to({0x54, 0xC2}).empty());
    // The refused request, the accepted one and the termination. The closing report 0xC2 reaches
    // no listener.
    EXPECT_EQ(listener_calls, (std::vector<int>{1, 1, 0}));

    // The sink goes away.
    board().cec().state_change(0, 0xFFFF);
    // 0xFFFF is the invalid physical address f.f.f.f. Losing the address tells the listener "off"
    // again although ARC was terminated before, which makes the fourth call.
    EXPECT_EQ(korvane_hdmi_cec_process_event(fd), 0);
    EXPECT_EQ(listener_calls.back(), 0);
    EXPECT_EQ(listener_calls.size(), 4u);

    EXPECT_EQ(korvane_hdmi_cec_remove_arc_listener(fd), 0);
    EXPECT_EQ(korvane_hdmi_cec_add_arc_listener(fd, record_listener), 0);
    EXPECT_EQ(korvane_hdmi_cec_add_arc_listener(12345, record_listener), -22);
}

TEST_F(Cec, BadStatusesAreRefusedAndNothingIsSent)
{
    open_all();
    board::CecAdapter& adapter = board().cec().adapter(0);
    cec_msg msg{};
    // The power question that is normally answered, so silence below is due to the status fields
    // alone.
    msg.len = 2;
    msg.msg[0] = 0x04;
    msg.msg[1] = 0x8F;
    msg.tx_status = CEC_TX_STATUS_NACK;
    // Put straight into the queue instead of going through receive(), so that the test decides the
    // status fields.
    adapter.received.push_back(msg);
    EXPECT_EQ(korvane_hdmi_cec_process_event(korvane_hdmi_cec_get_fd(0)), -42);
    msg.tx_status = 0;
    msg.rx_status = CEC_RX_STATUS_OK | CEC_RX_STATUS_FEATURE_ABORT;
    adapter.received.push_back(msg);
    EXPECT_EQ(korvane_hdmi_cec_process_event(korvane_hdmi_cec_get_fd(0)), -42);
    // With neither status set, the message is not marked as received and is refused as well.
    msg.rx_status = 0;
    adapter.received.push_back(msg);
    EXPECT_EQ(korvane_hdmi_cec_process_event(korvane_hdmi_cec_get_fd(0)), -42);
    EXPECT_TRUE(adapter.transmitted.empty());
    // Nothing pending.
    EXPECT_EQ(korvane_hdmi_cec_process_event(korvane_hdmi_cec_get_fd(0)), 0);
    // An unknown descriptor gives -2 here, while registering a listener on one gives -22.
    EXPECT_EQ(korvane_hdmi_cec_process_event(999), -2);
}

TEST_F(Cec, CloseAndListenersBeforeOpen)
{
    // With nothing open, both calls answer -2 before the descriptor matters; 3 is an arbitrary
    // number.
    EXPECT_EQ(korvane_hdmi_cec_close(), -2);
    EXPECT_EQ(korvane_hdmi_cec_add_arc_listener(3, record_listener), -2);
    open_all();
    EXPECT_EQ(korvane_hdmi_cec_close(), 0);
    EXPECT_EQ(korvane_hdmi_cec_close(), -2);
}

// The kernel keeps a claim when its descriptor is closed, and refuses a new
// one on a configured adapter until it is cleared with no addresses.
TEST_F(Cec, TheStandInKeepsAClaimAcrossDescriptorsAsTheKernelDoes)
{
    // Works on the simulated adapter through its device table, bypassing the CEC functions,
    // because the restart tests rest on this behaviour.
    const kv_devops* ops = board().cec().ops();
    board::CecAdapter& tx1 = board().cec().adapter(0);
    cec_log_addrs addrs{};
    addrs.num_log_addrs = 1;
    addrs.log_addr_type[0] = CEC_LOG_ADDR_TYPE_PLAYBACK;
    int fd = kv_dev_open(ops, "/dev/cec1", O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // The ioctl writes its outcome into the structure it is given, so each claim uses a fresh copy
    // and addrs stays a plain request.
    cec_log_addrs request = addrs;
    ASSERT_EQ(kv_dev_ioctl(ops, fd, CEC_ADAP_S_LOG_ADDRS, &request), 0);
    ASSERT_EQ(kv_dev_close(ops, fd), 0);

    fd = kv_dev_open(ops, "/dev/cec1", O_RDWR | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    cec_log_addrs seen{};
    ASSERT_EQ(kv_dev_ioctl(ops, fd, CEC_ADAP_G_LOG_ADDRS, &seen), 0);
    EXPECT_EQ(seen.num_log_addrs, 1);
    EXPECT_EQ(seen.log_addr[0], tx1.claims);
    request = addrs;
    // Cleared so that the EBUSY checked below must come from this call.
    errno = 0;
    EXPECT_EQ(kv_dev_ioctl(ops, fd, CEC_ADAP_S_LOG_ADDRS, &request), -1);
    EXPECT_EQ(errno, EBUSY);

    // Clearing reports the loss of the address, and then a claim is taken.
    tx1.events.clear();
    // A request with zero addresses is how a claim is given up.
    cec_log_addrs none{};
    ASSERT_EQ(kv_dev_ioctl(ops, fd, CEC_ADAP_S_LOG_ADDRS, &none), 0);
    ASSERT_EQ(kv_dev_ioctl(ops, fd, CEC_ADAP_G_LOG_ADDRS, &seen), 0);
    EXPECT_EQ(seen.num_log_addrs, 0);
    EXPECT_EQ(seen.log_addr[0], CEC_LOG_ADDR_INVALID);
    // Exactly one event, with an empty address mask: the loss is reported once.
    ASSERT_EQ(tx1.events.size(), 1u);
    EXPECT_EQ(tx1.events.front().state_change.log_addr_mask, 0);
    request = addrs;
    EXPECT_EQ(kv_dev_ioctl(ops, fd, CEC_ADAP_S_LOG_ADDRS, &request), 0);
    EXPECT_TRUE(tx1.configured);
    // Clearing an adapter without a claim changes nothing.
    ASSERT_EQ(kv_dev_close(ops, fd), 0);
    board::CecAdapter& tx2 = board().cec().adapter(1);
    fd = kv_dev_open(ops, "/dev/cec0", O_RDWR | O_NONBLOCK);
    ASSERT_EQ(kv_dev_ioctl(ops, fd, CEC_ADAP_S_LOG_ADDRS, &none), 0);
    EXPECT_FALSE(tx2.configured);
    EXPECT_TRUE(tx2.events.empty());
    ASSERT_EQ(kv_dev_close(ops, fd), 0);
}

// A restart of the application that is not a reboot finds both adapters
// still configured by the run before.
TEST_F(Cec, ARestartClearsTheEarlierClaimsAndClaimsBothAdaptersAgain)
{
    open_all();
    ASSERT_EQ(korvane_hdmi_cec_close(), 0);
    // Closing leaves the claim in place, which is the state an earlier run leaves behind.
    ASSERT_TRUE(board().cec().adapter(0).configured);

    // Succeeds only if open clears the old claims first, since a configured adapter answers a new
    // claim with EBUSY.
    open_all();
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(claimed(i));
        EXPECT_EQ(korvane_hdmi_cec_add_arc_listener(korvane_hdmi_cec_get_fd(i), record_listener), 0) << i;
    }
    // The sink's address came back with the new claim.
    cec_msg active = expected(4, CEC_LOG_ADDR_BROADCAST);
    cec_msg_active_source(&active, 0x1000);
    const auto sent = answer_to({0x0F, 0x86, 0x10, 0x00});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(bytes(sent[0]), bytes(active));

    // A claim that is refused only at the request (the query did not show
    // it) is cleared and made again as well.
    ASSERT_EQ(korvane_hdmi_cec_close(), 0);
    // With the query failing, the claim left by the close above cannot be seen beforehand, and
    // EBUSY on the new claim is the remaining sign of it.
    board().cec().adapter(1).fail[CEC_ADAP_G_LOG_ADDRS] = EIO;
    ASSERT_EQ(korvane_hdmi_cec_open(), 0);
    EXPECT_TRUE(claimed(1));
}

TEST_F(Cec, AFailingAdapterLeavesTheOtherOpenAndClaimed)
{
    // result is what the whole open returns. first_open tells whether transmitter 0 still has a
    // descriptor: it does when the mode or claim is refused, and does not when no adapter bears
    // its name.
    struct Case {
        const char* kind;
        std::function<void(board::CecAdapter&)> spoil;
        int result;
        bool first_open;
    } cases[] = {
        {"mode refused", [](board::CecAdapter& a) { a.fail[CEC_S_MODE] = EIO; }, -EIO, true},
        {"claim refused", [](board::CecAdapter& a) { a.fail[CEC_ADAP_S_LOG_ADDRS] = EINVAL; }, -EINVAL, true},
        {"adapter missing", [](board::CecAdapter& a) { a.name = "another"; }, -ENOENT, false},
    };
    for (const auto& c : cases) {
        // Each case starts from power_on(), and the device table is installed after it, before the
        // failure is planted.
        power_on();
        kv_devops_install(KV_DEVCLASS_CEC, board().cec().ops());
        c.spoil(board().cec().adapter(0));
        EXPECT_EQ(korvane_hdmi_cec_open(), c.result) << c.kind;
        EXPECT_EQ(korvane_hdmi_cec_get_fd(0) >= 0, c.first_open) << c.kind;
        EXPECT_TRUE(claimed(1)) << c.kind;
        const int fd = korvane_hdmi_cec_get_fd(1);
        // Registering a listener shows that transmitter 1 can really be used, beyond its claim
        // being recorded.
        EXPECT_EQ(korvane_hdmi_cec_add_arc_listener(fd, record_listener), 0) << c.kind;
        EXPECT_EQ(korvane_hdmi_cec_remove_arc_listener(fd), 0) << c.kind;
        korvane_hdmi_cec_close();
        EXPECT_EQ(board().cec().open_descriptors(), 0u) << c.kind;
    }
}

// The kernel numbers the adapters in probe order: TX 2's node, tried first,
// may fail to open or to answer, and must not hide TX 1's behind it.
TEST_F(Cec, AFirstNodeThatFailsHidesNoAdapterBehindIt)
{
    // A node that cannot be opened is reported as -ENXIO, not as the EACCES behind it, while a
    // failed capability query passes its own error on.
    struct Case {
        const char* kind;
        std::function<void(board::CecAdapter&)> spoil;
        int result; // TX 2's
    } cases[] = {
        {"open refused", [](board::CecAdapter& a) { a.open_error = EACCES; }, -ENXIO},
        {"capabilities refused", [](board::CecAdapter& a) { a.fail[CEC_ADAP_G_CAPS] = EIO; }, -EIO},
    };
    for (const auto& c : cases) {
        power_on();
        kv_devops_install(KV_DEVCLASS_CEC, board().cec().ops());
        c.spoil(board().cec().adapter(1)); // /dev/cec0
        EXPECT_EQ(korvane_hdmi_cec_open(), c.result) << c.kind;
        EXPECT_LT(korvane_hdmi_cec_get_fd(1), 0) << c.kind;
        EXPECT_TRUE(claimed(0)) << c.kind;
        const int fd = korvane_hdmi_cec_get_fd(0);
        EXPECT_EQ(korvane_hdmi_cec_add_arc_listener(fd, record_listener), 0) << c.kind;
        EXPECT_EQ(korvane_hdmi_cec_remove_arc_listener(fd), 0) << c.kind;
        korvane_hdmi_cec_close();
        // The ping works after close, so it must find TX 1 behind the failing node by itself; the
        // descriptor count that follows covers it too.
        EXPECT_EQ(korvane_hdmi_cec_ping_tv(0), 0) << c.kind;
        EXPECT_EQ(board().cec().open_descriptors(), 0u) << c.kind;
    }
}

// No open comes first: the ping takes its own descriptor.
TEST_F(Cec, PingTheTelevision)
{
    EXPECT_EQ(korvane_hdmi_cec_ping_tv(0), 0);
    const board::CecAdapter& adapter = board().cec().adapter(0);
    // Exclusive modes keep other users of the adapter out while the ping runs.
    EXPECT_EQ(adapter.mode, static_cast<uint32_t>(CEC_MODE_EXCL_INITIATOR | CEC_MODE_EXCL_FOLLOWER));
    ASSERT_EQ(adapter.transmitted.size(), 2u);
    // A poll: the header alone, from 15 (unregistered) to 0 (the television). It is the second of
    // the two transmissions.
    EXPECT_EQ(bytes(adapter.transmitted[1]), (std::vector<uint8_t>{0xF0}));
    // Failures stay apart: a poll that is not acknowledged gives -5, a transmit ioctl that fails
    // gives -64, and a mode that cannot be taken gives -16.
    board().cec().adapter(1).tx_status = CEC_TX_STATUS_NACK;
    EXPECT_EQ(korvane_hdmi_cec_ping_tv(1), -5);
    board().cec().adapter(1).fail[CEC_TRANSMIT] = EIO;
    EXPECT_EQ(korvane_hdmi_cec_ping_tv(1), -64);
    board().cec().adapter(0).fail[CEC_S_MODE] = EBUSY;
    EXPECT_EQ(korvane_hdmi_cec_ping_tv(0), -16);
    EXPECT_EQ(korvane_hdmi_cec_ping_tv(2), -2);
    EXPECT_EQ(korvane_hdmi_cec_ping_tv(3), -22);
}

} // namespace
