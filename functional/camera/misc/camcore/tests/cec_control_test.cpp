/*
 * Drives the CEC control against simulated HDMI adapters and a simulated audio receiver chip, and
 * checks who gets the audio return channel (ARC). A sink's message enters through an adapter, the
 * reactor is drained so the control can handle it, and the outcome is read back from the adapter's
 * reply, the receiver's source register and the log. That register is the shared state: 0 means TX
 * 1 holds the channel, 1 means TX 2 does, and 2 means it is free. Transmitter indexes count from 0
 * while the log counts from 1, so index 1 is "TX 2".
 */
#include <linux/cec.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/audio_chips.h"
#include "board/board.h"
#include "boardtest/board_test.h"
#include "camcore/KorvaneCecControl.h"
#include "devops/devops.h"
#include "eventlog/capture.h"
#include "reactor/Listener.h"
#include "reactor_testing/SimulatedTimers.h"
#include "recording_logger.h"

namespace {

using board::AudioChips;

constexpr uint8_t TV_TO_CAMERA = 0x04; // logical address 0 to playback device 1
constexpr uint8_t REQUEST_ARC_INITIATION = 0xC3;
constexpr uint8_t REPORT_ARC_TERMINATED = 0xC2;
constexpr uint8_t INITIATE_ARC = 0xC0;
constexpr uint8_t FEATURE_ABORT = 0x00;

class CecControl : public boardtest::BoardTest {
protected:
    // The drivers must be in place before make(), because the control opens the adapters as it is
    // constructed. The marker is removed since it would keep CEC off, and the register starts out
    // free.
    void SetUp() override
    {
        boardtest::BoardTest::SetUp();
        kv_devops_install(KV_DEVCLASS_CEC, board().cec().ops());
        kv_devops_install(KV_DEVCLASS_I2C, board().audio_chips().ops());
        std::filesystem::remove(boardtest::shared_sysroot().path("/config/nocec"));
        set_arc_source(2);
    }
    void TearDown() override
    {
        // The control goes first, while the simulated CEC driver is still installed, so that the
        // next line can check that it closed every descriptor.
        control.reset();
        EXPECT_EQ(board().cec().open_descriptors(), 0u);
        kv_devops_install(KV_DEVCLASS_CEC, nullptr);
        kv_devops_install(KV_DEVCLASS_I2C, nullptr);
        boardtest::BoardTest::TearDown();
    }
    void make()
    {
        control = std::make_unique<KorvaneCecControl>(reactor, logger);
        reactortest::drain(reactor);
    }
    board::I2cChip& receiver() { return board().audio_chips().chip(AudioChips::PCM9211); }
    int arc_source() { return receiver().get(0, KorvaneCecControl::ARC_SOURCE_REGISTER); }
    // Writes the simulated chip's page 0 directly, so a test can set up an owner without any CEC
    // traffic.
    void set_arc_source(int value)
    {
        receiver().pages[0][KorvaneCecControl::ARC_SOURCE_REGISTER] = static_cast<uint8_t>(value);
    }
    // What transmitter `index`'s sink got back after it sent `opcode`.
    std::vector<uint8_t> sink_sends(int index, uint8_t opcode)
    {
        board::CecAdapter& adapter = board().cec().adapter(index);
        // Dropping earlier traffic ensures that a reply found below was sent after this request;
        // no reply gives an empty vector.
        adapter.transmitted.clear();
        board().cec().receive(index, {TV_TO_CAMERA, opcode});
        reactortest::drain(reactor);
        if (adapter.transmitted.empty())
            return {};
        const cec_msg& msg = adapter.transmitted.back();
        // Skips byte 0, the CEC header with the two addresses, so a two-byte Initiate ARC message
        // comes back as just {0xC0}.
        return std::vector<uint8_t>(msg.msg + 1, msg.msg + msg.len);
    }

    socklib::Listener reactor{-1};
    camcoretest::RecordingLogger logger;
    // Declared after the reactor and the logger it is given, so it would be destroyed before them
    // even without the reset in TearDown().
    std::unique_ptr<KorvaneCecControl> control;
};

TEST_F(CecControl, TheSinksReturnChannelRequestsAreRoutedAndReported)
{
    // Capturing starts before make(), so the exact comparison after the first request also shows
    // that set-up logged nothing here.
    evlog::Capture log;
    make();
    EXPECT_EQ(board().cec().open_descriptors(), 2u);

    // The sink on TX 2 asks for the return channel.
    EXPECT_EQ(sink_sends(1, REQUEST_ARC_INITIATION), std::vector<uint8_t>{INITIATE_ARC});
    EXPECT_EQ(arc_source(), 1);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KorvaneCecControl: ARC on HDMI TX 2 set to on\n"});

    // TX 1 may not take it away.
    log.clear();
    // A CEC Feature Abort carries the opcode it rejects and a reason; reason 4 is "refused".
    EXPECT_EQ(sink_sends(0, REQUEST_ARC_INITIATION), (std::vector<uint8_t>{FEATURE_ABORT, REQUEST_ARC_INITIATION, 4}));
    EXPECT_EQ(arc_source(), 1);
    EXPECT_TRUE(log.lines().empty());

    // TX 2's sink ends it.
    EXPECT_EQ(sink_sends(1, REPORT_ARC_TERMINATED), std::vector<uint8_t>{});
    EXPECT_EQ(arc_source(), 2);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"KorvaneCecControl: ARC on HDMI TX 2 set to off\n"});

    // TX 1 routes it; then its physical address becomes invalid, and the
    // channel is released.
    EXPECT_EQ(sink_sends(0, REQUEST_ARC_INITIATION), std::vector<uint8_t>{INITIATE_ARC});
    EXPECT_EQ(arc_source(), 0);
    board().cec().state_change(0, 0xFFFF);
    reactortest::drain(reactor);
    EXPECT_EQ(arc_source(), 2);
    EXPECT_EQ(log.lines().back(), "KorvaneCecControl: ARC on HDMI TX 1 set to off\n");
    // The routing lines went to the event log; the logger handed to the control stays empty when
    // nothing fails.
    EXPECT_TRUE(logger.lines.empty());
}

// Calls the static callback directly, with no control constructed, so each decision can depend
// only on the register value set beforehand. For example, with 0 in the register a request from
// index 1 returns -16 (-EBUSY) and leaves 0, while a release from index 0 returns 0 and writes 2.
TEST_F(CecControl, ReturnChannelDecisionsFollowTheReceiversRegister)
{
    struct Case {
        const char* name;
        int before;
        int tx, on;
        int result, after;
        // Null when the call must log nothing, as in both rejected cases.
        const char* line;
    };
    for (const Case& c : {
             Case{"TX 2 asks while free", 2, 1, 1, 0, 1, "KorvaneCecControl: ARC on HDMI TX 2 set to on\n"},
             Case{"TX 2 asks while TX 1 has it", 0, 1, 1, -16, 0, nullptr},
             Case{"TX 1 releases its own", 0, 0, 0, 0, 2, "KorvaneCecControl: ARC on HDMI TX 1 set to off\n"},
             Case{"TX 1 releases TX 2's", 1, 0, 0, -5, 1, nullptr},
             Case{"TX 1 asks again", 0, 0, 1, 0, 0, "KorvaneCecControl: ARC on HDMI TX 1 set to on\n"},
         }) {
        SCOPED_TRACE(c.name);
        evlog::Capture log;
        set_arc_source(c.before);
        EXPECT_EQ(KorvaneCecControl::arc_event_cb(c.tx, c.on), c.result);
        EXPECT_EQ(arc_source(), c.after);
        EXPECT_EQ(log.lines(), c.line ? std::vector<std::string>{c.line} : std::vector<std::string>{});
    }

    evlog::Capture log;
    // With the receiver gone from the bus its register cannot be accessed, so the request must
    // fail rather than report success.
    board().audio_chips().remove(AudioChips::PCM9211);
    EXPECT_LT(KorvaneCecControl::arc_event_cb(0, 1), 0);
}

TEST_F(CecControl, TheMarkerKeepsCecOffAndARestartRegistersAgain)
{
    boardtest::shared_sysroot().write("/config/nocec", "");
    make();
    // With the marker present the control is still constructed, but it opens neither adapter.
    EXPECT_EQ(board().cec().open_descriptors(), 0u);
    control.reset();
    std::filesystem::remove(boardtest::shared_sysroot().path("/config/nocec"));

    // A second control in the same process finds the driver free again, and
    // the adapters still configured by the first one (as after a restart of
    // the application on the same board) are claimed again.
    make();
    control.reset();
    EXPECT_EQ(board().cec().open_descriptors(), 0u);
    make();
    EXPECT_TRUE(logger.lines.empty()) << logger.lines.front();
    set_arc_source(2);
    EXPECT_EQ(sink_sends(0, REQUEST_ARC_INITIATION), std::vector<uint8_t>{INITIATE_ARC});
    // Freed again because the request just granted left TX 1 as owner, and TX 2 would otherwise be
    // refused.
    set_arc_source(2);
    EXPECT_EQ(sink_sends(1, REQUEST_ARC_INITIATION), std::vector<uint8_t>{INITIATE_ARC});
}

// TX 1 fails in each of its set-up steps: a missing adapter leaves it no
// descriptor at all, the later steps leave it one that is not claimed.
TEST_F(CecControl, ASetUpFailureIsLoggedAndTheOtherAdapterIsServed)
{
    const std::string failed = "E: KorvaneCecControl: Failed to open CEC devices, error ";
    // Each case pairs a way to break adapter 0 with the exact lines expected. The injected errno
    // shows up negated, so EIO is logged as -5.
    const struct {
        const char* kind;
        std::function<void(board::CecAdapter&)> spoil;
        std::vector<std::string> logged;
    } cases[] = {
        {"mode refused", [](board::CecAdapter& a) { a.fail[CEC_S_MODE] = EIO; }, {failed + "-5 (Input/output error)"}},
        {"claim refused",
         [](board::CecAdapter& a) { a.fail[CEC_ADAP_S_LOG_ADDRS] = EINVAL; },
         {failed + "-22 (Invalid argument)"}},
        {"adapter missing",
         [](board::CecAdapter& a) { a.name = "another"; },
         {failed + "-2 (No such file or directory)",
          "E: KorvaneCecControl: CEC 0 file descriptor error -2 (No such file or directory)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // The previous case's control is destroyed before the board is powered on again. The
        // drivers and the free register value are then set up anew, and the fault is planted last,
        // just before make() runs the set-up it has to break.
        control.reset();
        logger.lines.clear();
        power_on();
        kv_devops_install(KV_DEVCLASS_CEC, board().cec().ops());
        kv_devops_install(KV_DEVCLASS_I2C, board().audio_chips().ops());
        set_arc_source(2);
        c.spoil(board().cec().adapter(0));
        make();
        EXPECT_EQ(logger.lines, c.logged);
        // Only adapter 0 was spoiled, so a request on TX 2 must still be answered and routed.
        EXPECT_EQ(sink_sends(1, REQUEST_ARC_INITIATION), std::vector<uint8_t>{INITIATE_ARC});
        EXPECT_EQ(arc_source(), 1);
    }
}

} // namespace
