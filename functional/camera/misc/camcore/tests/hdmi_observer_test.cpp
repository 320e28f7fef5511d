#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "board/board.h"
#include "boardtest/board_test.h"
#include "camcore/KorvaneHdmiObserver.h"
#include "devops/devops.h"
#include "reactor/Listener.h"
#include "reactor_testing/SimulatedTimers.h"
#include "recording_logger.h"

namespace {

using Address = Velka::SourcePhysicalAddress;
using Report = std::pair<Address, Address>;

const Address NONE{15, 15, 15, 15};

void fix_checksum(uint8_t* block)
{
    uint8_t sum = 0;
    for (int i = 0; i < 127; ++i)
        sum = static_cast<uint8_t>(sum + block[i]);
    block[127] = static_cast<uint8_t>(0x100 - sum);
}

// A sink's EDID: a digital base block and, unless `extension` is false, a
// CEA-861 block whose HDMI vendor block gives the physical address a.b.c.d.
std::vector<uint8_t> sink_edid(int a, int b = 0, int c = 0, int d = 0, bool extension = true)
{
    std::vector<uint8_t> edid(extension ? 256 : 128, 0);
    const uint8_t header[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    std::copy(header, header + 8, edid.begin());
    edid[8] = 0x10;
    edid[9] = 0xAC;
    edid[18] = 1;
    edid[19] = 3;
    edid[20] = 0x80;
    for (int i = 38; i < 54; ++i)
        edid[i] = 0x01;
    for (int i = 0; i < 4; ++i)
        edid[54 + 18 * i + 3] = 0x10;
    edid[126] = extension ? 1 : 0;
    fix_checksum(edid.data());
    if (extension) {
        uint8_t* cea = edid.data() + 128;
        const uint8_t vsdb[] = {
            0x65, 0x03, 0x0C, 0x00, static_cast<uint8_t>(a << 4 | b), static_cast<uint8_t>(c << 4 | d)};
        cea[0] = 0x02;
        cea[1] = 3;
        cea[2] = static_cast<uint8_t>(4 + sizeof vsdb);
        std::copy(vsdb, vsdb + sizeof vsdb, cea + 4);
        fix_checksum(cea);
    }
    return edid;
}

class HdmiObserver : public boardtest::BoardTest {
protected:
    void SetUp() override
    {
        boardtest::BoardTest::SetUp();
        kv_devops_install(KV_DEVCLASS_HDMI, board().hdmi_tx().ops());
    }
    void TearDown() override
    {
        observer.stop();
        EXPECT_EQ(board().hdmi_tx().open_descriptors(), 0u);
        kv_devops_install(KV_DEVCLASS_HDMI, nullptr);
        boardtest::BoardTest::TearDown();
    }
    void start()
    {
        observer.start([this](Address tx1, Address tx2) { reports.emplace_back(tx1, tx2); });
        reactortest::drain(reactor);
    }
    board::HdmiTransmitters& hdmi() { return board().hdmi_tx(); }
    // Lets the reactor hand every pending event to the observer.
    void settle() { reactortest::drain(reactor); }

    socklib::Listener reactor{-1};
    camcoretest::RecordingLogger logger;
    KorvaneHdmiObserver observer{reactor, logger};
    std::vector<Report> reports;
};

TEST_F(HdmiObserver, EachTransmitterReportsTheFirstDigitOfItsSinksAddressAtStart)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> edid;
        Address expected;
        const char* error;
    };
    std::vector<uint8_t> corrupt = sink_edid(2);
    corrupt[20] ^= 0xFF; // checksum no longer matches
    for (const Case& c : {
             Case{"address 2.0.0.0", sink_edid(2), {2, 0, 0, 0}, nullptr},
             Case{"address 14.1.0.0", sink_edid(14, 1), {14, 0, 0, 0}, nullptr},
             Case{"root 0.0.0.0", sink_edid(0), NONE, nullptr},
             Case{"invalid F.F.F.F", sink_edid(15, 15, 15, 15), NONE, nullptr},
             Case{"DVI sink", sink_edid(2, 0, 0, 0, false), NONE,
                  "E: KorvaneHdmiObserver::parseEdid no EDID extention block available\n"},
             Case{"corrupt base block", corrupt, NONE, "E: KorvaneHdmiObserver::parseEdid can't parse edid\n"},
         }) {
        SCOPED_TRACE(c.name);
        logger.lines.clear();
        reports.clear();
        hdmi().plug(1, c.edid);
        hdmi().unplug(2);
        start();
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), Report(c.expected, NONE));
        if (c.error) {
            EXPECT_TRUE(logger.has(c.error));
        }
        observer.stop();
    }
}

TEST_F(HdmiObserver, HotPlugAndAddressChangesAreReportedWithTheOtherTransmittersLastAddress)
{
    hdmi().plug(1, sink_edid(1));
    hdmi().plug(2, sink_edid(3));
    start();
    ASSERT_EQ(reports.size(), 2u); // one initial event per transmitter
    EXPECT_EQ(reports.back(), Report({1, 0, 0, 0}, {3, 0, 0, 0}));

    hdmi().unplug(2);
    settle();
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports.back(), Report({1, 0, 0, 0}, NONE));

    hdmi().plug(2, sink_edid(4));
    settle();
    EXPECT_EQ(reports.back(), Report({1, 0, 0, 0}, {4, 0, 0, 0}));

    // The cable moved to another input of the display.
    hdmi().plug(1, sink_edid(2));
    settle();
    ASSERT_EQ(reports.size(), 5u);
    EXPECT_EQ(reports.back(), Report({2, 0, 0, 0}, {4, 0, 0, 0}));

    // A sink whose EDID cannot be read keeps the last valid digit.
    hdmi().tx(1).fail[VIDIOC_G_EDID] = EIO;
    hdmi().plug(1, sink_edid(5));
    settle();
    EXPECT_EQ(reports.back(), Report({2, 0, 0, 0}, {4, 0, 0, 0}));
}

TEST_F(HdmiObserver, StopEndsReportsAndAStartAgainBeginsFromNothingWithNoStaleDescriptors)
{
    hdmi().plug(1, sink_edid(2));
    hdmi().plug(2, sink_edid(3));
    start();
    // Starting again while watching reopens both devices: the old ones must
    // be out of the reactor before they are closed.
    start();
    EXPECT_EQ(hdmi().open_descriptors(), 2u);
    EXPECT_EQ(hdmi().subscribers(1), 1u);
    EXPECT_EQ(hdmi().subscribers(2), 1u);
    reports.clear();
    hdmi().unplug(1);
    settle();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back(), Report(NONE, {3, 0, 0, 0}));

    observer.stop();
    EXPECT_EQ(hdmi().open_descriptors(), 0u);
    hdmi().plug(1, sink_edid(6));
    settle();
    EXPECT_EQ(reports.size(), 1u);

    // Both digits start from 15 again; the initial events give the state.
    reports.clear();
    hdmi().unplug(2);
    start();
    EXPECT_EQ(reports.back(), Report({6, 0, 0, 0}, NONE));
}

TEST_F(HdmiObserver, DeviceFailuresAreLoggedAndLeaveTheOtherTransmitterWatched)
{
    hdmi().plug(1, sink_edid(2));
    hdmi().plug(2, sink_edid(3));
    hdmi().tx(2).fail[VIDIOC_QUERYCAP] = ENODEV;
    start();
    EXPECT_TRUE(logger.has("E: KorvaneHdmiObserver: Unable to open v4l2 device TX2 '/dev/video3'"));
    EXPECT_EQ(hdmi().open_descriptors(), 1u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back(), Report({2, 0, 0, 0}, NONE));
    observer.stop();

    hdmi().tx(2).fail.clear();
    hdmi().tx(1).fail[VIDIOC_SUBSCRIBE_EVENT] = EINVAL;
    reports.clear();
    start();
    EXPECT_TRUE(logger.has("E: KorvaneHdmiObserver: Could not subscribe to v4l2 TX1 edid events"));
    EXPECT_EQ(hdmi().open_descriptors(), 2u);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back(), Report(NONE, {3, 0, 0, 0}));
}

TEST_F(HdmiObserver, AFailedDequeueEndsTheWatchOfThatTransmitterOnly)
{
    hdmi().plug(1, sink_edid(2));
    hdmi().plug(2, sink_edid(3));
    start();
    hdmi().tx(1).fail[VIDIOC_DQEVENT] = EIO;
    hdmi().unplug(1);
    settle();
    EXPECT_TRUE(logger.has("E: KorvaneHdmiObserver::onEvent error 5 (Input/output error)"));
    hdmi().tx(1).fail.clear();
    reports.clear();
    hdmi().plug(1, sink_edid(7));
    hdmi().unplug(2);
    settle();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports.back(), Report({2, 0, 0, 0}, NONE));
}

} // namespace
