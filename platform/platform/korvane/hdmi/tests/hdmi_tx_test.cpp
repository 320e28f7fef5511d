// The kernel's presets leave the newer members to zero-initialisation.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <linux/v4l2-dv-timings.h>

#include <gtest/gtest.h>

#include "board/board.h"
#include "boardtest/board_test.h"
#include "devops/devops.h"
#include "eventlog/capture.h"
#include "fpga/fpga.h"
#include "hdmi/korvane_hdmi_tx.h"
#include "ipp/ipp.h"
#include "ipp/ipp_regs.h"

namespace {

// Runs the transmitter functions against the board's simulated video nodes. The transmitter code
// caches node paths for the whole process, so every test needs the same set of nodes, which is why
// they are added here and not in single tests.
class HdmiTx : public boardtest::BoardTest {
protected:
    void SetUp() override
    {
        boardtest::BoardTest::SetUp();
        // A capture device and a second transmitter named like TX 1 lie
        // around; the scan takes the lower node of a name.
        board().hdmi_tx().add_node("/dev/video0", "hdmi-rx");
        board().hdmi_tx().add_node("/dev/video5", "HDMI TX 1");
        kv_devops_install(KV_DEVCLASS_HDMI, board().hdmi_tx().ops());
    }
    void TearDown() override
    {
        // Each transmitter call opens and closes its own descriptor, so none may be left, after
        // failed calls as well. The count is taken before the device table is removed.
        EXPECT_EQ(board().hdmi_tx().open_descriptors(), 0u);
        kv_devops_install(KV_DEVCLASS_HDMI, nullptr);
        boardtest::BoardTest::TearDown();
    }
    // The read enable is bit 1 of the control register: a value of 2 reads as on, a value of 1 as
    // off.
    static bool reader_on(int ipp) { return (ioread32(get_ipp(ipp)[IPP_FRAMEBUFFER], FB_CONTROL) >> 1) & 1; }
};

// b is the kernel's preset, taken by value because it is trimmed before the comparison. a is not
// trimmed, so a table entry that gained a VIC number or aspect would fail.
bool same_timings(const v4l2_dv_timings& a, v4l2_dv_timings b)
{
    // The table leaves out the VIC numbers and picture aspect.
    b.bt.flags &= ~(V4L2_DV_FL_HAS_CEA861_VIC | V4L2_DV_FL_HAS_HDMI_VIC | V4L2_DV_FL_HAS_PICTURE_ASPECT);
    b.bt.cea861_vic = 0;
    b.bt.hdmi_vic = 0;
    b.bt.picture_aspect = {0, 0};
    return a.type == b.type && a.bt.width == b.bt.width && a.bt.height == b.bt.height &&
           a.bt.interlaced == b.bt.interlaced && a.bt.polarities == b.bt.polarities &&
           a.bt.pixelclock == b.bt.pixelclock && a.bt.hfrontporch == b.bt.hfrontporch && a.bt.hsync == b.bt.hsync &&
           a.bt.hbackporch == b.bt.hbackporch && a.bt.vfrontporch == b.bt.vfrontporch && a.bt.vsync == b.bt.vsync &&
           a.bt.vbackporch == b.bt.vbackporch && a.bt.il_vfrontporch == b.bt.il_vfrontporch &&
           a.bt.il_vsync == b.bt.il_vsync && a.bt.il_vbackporch == b.bt.il_vbackporch &&
           a.bt.standards == b.bt.standards && a.bt.flags == b.bt.flags && a.bt.cea861_vic == b.bt.cea861_vic &&
           a.bt.hdmi_vic == b.bt.hdmi_vic && a.bt.picture_aspect.numerator == 0;
}

TEST_F(HdmiTx, EveryFormatSendsTheKernelPreset)
{
    // Same order as the format numbers. The first preset is the 59.94 Hz one although its format
    // is named 640x480p60: 25175000 Hz over 800 by 525 is 59.94.
    const v4l2_dv_timings presets[KORVANE_HDMI_FORMATS] = {
        V4L2_DV_BT_CEA_640X480P59_94, V4L2_DV_BT_CEA_1280X720P30,  V4L2_DV_BT_CEA_1280X720P50,
        V4L2_DV_BT_CEA_1280X720P60,   V4L2_DV_BT_CEA_1920X1080P30, V4L2_DV_BT_CEA_1920X1080P50,
        V4L2_DV_BT_CEA_1920X1080P60,  V4L2_DV_BT_CEA_3840X2160P30, V4L2_DV_BT_CEA_3840X2160P50,
        V4L2_DV_BT_CEA_3840X2160P60,
    };
    for (int i = 0; i < KORVANE_HDMI_FORMATS; ++i) {
        ASSERT_EQ(korvane_hdmi_tx_enable(1, i), 0);
        EXPECT_TRUE(same_timings(board().hdmi_tx().tx(1).timings, presets[i])) << korvane_format_name(i);
    }
    // 10 is the first number past the formats and 4 the first past the sources, so the upper
    // bounds are tested at their edge.
    EXPECT_STREQ(korvane_format_name(10), "Invalid");
    EXPECT_STREQ(korvane_source_name(3), "pattern-gradient-moving-bar");
    EXPECT_STREQ(korvane_source_name(4), "Invalid");
    EXPECT_STREQ(korvane_output_name(2), "HDMI TX 2");
    EXPECT_STREQ(korvane_output_name(0), "Invalid");
}

TEST_F(HdmiTx, DevicesAreFoundByOutputName)
{
    // /dev/video5 carries the same output name, and the lower node is the one kept.
    EXPECT_STREQ(korvane_tx_devname(1), "/dev/video2");
    EXPECT_STREQ(korvane_tx_devname(2), "/dev/video3");
    evlog::Capture log;
    EXPECT_EQ(korvane_tx_devname(3), nullptr);
    // Id 0 leaves a single line, because open_tx turns it away before korvane_tx_devname could log
    // its own.
    EXPECT_EQ(korvane_hdmi_tx_power(0, 1), -1);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"korvane_tx_devname: invalid TX id 3\n",
                                                     "korvane_hdmi_tx_power: failed to get device\n"}));
}

TEST_F(HdmiTx, FrontEndSetUpAndTearDown)
{
    // Sensor source (0) and 1920x1080p60 (6), the pair that turns the framebuffer readers on.
    m00541_hdmi_tx_front_end_enable(1, 0, 6);
    const board::HdmiTxState& tx = board().hdmi_tx().tx(1);
    EXPECT_TRUE(tx.powered);
    EXPECT_TRUE(tx.streaming);
    EXPECT_EQ(tx.output, 0);
    EXPECT_TRUE(same_timings(tx.timings, V4L2_DV_BT_CEA_1920X1080P60));
    EXPECT_TRUE(reader_on(0));
    EXPECT_TRUE(reader_on(1));

    // Each pair misses one half of the condition. Both run on transmitter 2, yet the readers that
    // transmitter 1 had switched on go off, since they are shared.
    for (auto [source, format] : {std::pair{1, 6}, std::pair{0, 3}}) {
        m00541_hdmi_tx_front_end_enable(2, source, format);
        EXPECT_FALSE(reader_on(0)) << source << "/" << format;
        EXPECT_FALSE(reader_on(1)) << source << "/" << format;
    }
    // The state left by the last pair, source 0 with format 3.
    EXPECT_EQ(board().hdmi_tx().tx(2).output, 0);
    EXPECT_TRUE(same_timings(board().hdmi_tx().tx(2).timings, V4L2_DV_BT_CEA_1280X720P60));

    EXPECT_EQ(m00541_hdmi_tx_front_end_disable(1), 0);
    // tx is a reference to the board's state, so it shows the change made by the disable call.
    EXPECT_FALSE(tx.powered);
    EXPECT_FALSE(tx.streaming);
}

TEST_F(HdmiTx, FormatsSourcesRangesAndClock)
{
    evlog::Capture log;
    EXPECT_EQ(korvane_hdmi_tx_enable(1, 10), -1);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"korvane_hdmi_tx_enable: Invalid format 10\n"}));
    EXPECT_EQ(korvane_hdmi_tx_enable(1, 9), 0);
    // 594000000 * 1000 / 1001, rounded down. The width check below shows that the rest of the
    // timings was kept.
    EXPECT_EQ(korvane_hdmi_tx_override_pixelclock(1, 593406593), 0);
    EXPECT_EQ(board().hdmi_tx().tx(1).timings.bt.pixelclock, 593406593u);
    EXPECT_EQ(board().hdmi_tx().tx(1).timings.bt.width, 3840u);

    EXPECT_EQ(korvane_hdmi_tx_set_rgb_quant_range(1, 2), 0);
    EXPECT_EQ(board().hdmi_tx().tx(1).rgb_range, 2);
    // 5 is not a known range and is sent as 0. The value 2 set just before proves that it was
    // really written.
    EXPECT_EQ(korvane_hdmi_tx_set_rgb_quant_range(1, 5), 0);
    EXPECT_EQ(board().hdmi_tx().tx(1).rgb_range, 0);

    log.clear();
    // The function does not check the source itself, so the error 22 in the log comes from the
    // simulated driver.
    EXPECT_EQ(korvane_hdmi_tx_select_source(1, 7), -1);
    // The timings are accepted and the failure comes in the second step, which must still give -1
    // and close the node.
    board().hdmi_tx().tx(2).fail[VIDIOC_STREAMON] = EIO;
    EXPECT_EQ(korvane_hdmi_tx_enable(2, 6), -1);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "korvane_hdmi_tx_select_source: set source output failed, error 22, Invalid argument\n",
                               "korvane_hdmi_tx_dv_timings_enable: set streamon failed, error 5, Input/output error\n",
                           }));
}

TEST_F(HdmiTx, ControlPolls)
{
    EXPECT_EQ(korvane_hdmi_tx_has_hotplug(1), 1);
    board().hdmi_tx().tx(1).rxsense = 2; // bit 0 clear
    evlog::Capture log;
    // The bit does not appear, so the poll goes through all 20 reads before it answers 0, and a
    // quiet signal logs nothing but the final line.
    EXPECT_EQ(korvane_hdmi_tx_has_rxsense(1), 0);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"korvane_hdmi_tx_has_rxsense: no rx-sense (TMDS termination) detected\n"}));
    log.clear();
    // The first failed read ends the poll, which is why one "get ctrl" line is expected and not
    // twenty.
    board().hdmi_tx().tx(2).fail[VIDIOC_G_CTRL] = EIO;
    EXPECT_EQ(korvane_hdmi_tx_has_edid(2), 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"korvane_hdmi_tx_has_ctrl: get ctrl " +
                                                         std::to_string(V4L2_CID_DV_TX_EDID_PRESENT) +
                                                         " failed, error 5, Input/output error\n",
                                                     "korvane_hdmi_tx_has_edid: no edid detected\n"}));
    // A transmitter that cannot be reached counts as present, with a log line.
    log.clear();
    EXPECT_EQ(korvane_hdmi_tx_has_hotplug(0), 1);
    // One line, because the answer is "present" and korvane_hdmi_tx_has_hotplug then has nothing
    // to report.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"korvane_hdmi_tx_has_ctrl: failed to get device\n"}));
}

} // namespace
