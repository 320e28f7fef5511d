#include "camcore/KorvaneOverlayControl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "aaatest/stats_board_test.h"
#include "fpga/fpga.h"
#include "ipp/ipp.h"
#include "osd_manager/statusbar.h"
#include "osd_simple/osd_display.h"
#include "osd_simple/osd_text.h"
#include "wb_korvane/wb_korvane.h"

namespace {

constexpr int STRIDE = FPGA_OVERLAY_WIDTH;
const char* const NOT_CONNECTED = "Camera is not connected to codec. Please check cabling.";
const char* const SOFTWARE = "Installed software is incompatible with codec. Upgrade required.";
const char* const HARDWARE =
    "The camera hardware is incompatible with the codec software. Codec software upgrade required.";

// The control drives the pipeline's overlay mode and the status bar, which
// the OSD manager's tick (called by hand here) draws into the simulated
// overlay framebuffer. The statistics run for white balance.
class OverlayControlTest : public aaatest::StatsBoardTest {
protected:
    void SetUp() override
    {
        StatsBoardTest::SetUp();
        ASSERT_EQ(osd_display_init(fpga_overlay_framebuffer(), FPGA_OVERLAY_WIDTH, FPGA_OVERLAY_HEIGHT, 4), 0);
        // Whatever an earlier test left: a bar shown with another message.
        statusbar_set_message(3);
        statusbar_visibility(1);
        tick();
        set_overlay_mode(0);
    }
    void TearDown() override
    {
        wb_korvane_exit();
        osd_display_exit();
        StatsBoardTest::TearDown();
    }
    void tick()
    {
        int remove = 0;
        statusbar_updatetick(nullptr, &remove);
    }
    std::vector<uint32_t> region(const uint32_t* pixels, int top, int height) const
    {
        std::vector<uint32_t> out;
        for (int y = top; y < top + height; ++y)
            out.insert(out.end(), pixels + y * STRIDE, pixels + y * STRIDE + 1920);
        return out;
    }
    // The message rows below the main line, as the board shows them.
    std::vector<uint32_t> message_rows()
    {
        tick();
        return region(board().overlay().pixels(), 51, 49);
    }
    // The same rows with only this message box drawn.
    std::vector<uint32_t> expected(const char* text)
    {
        osd_display_exit();
        std::vector<uint32_t> scratch(STRIDE * FPGA_OVERLAY_HEIGHT, 0);
        osd_display_init(scratch.data(), FPGA_OVERLAY_WIDTH, FPGA_OVERLAY_HEIGHT, 4);
        if (text)
            osd_draw_message_window(2, 50, text, 34, 0xFFFFFFFF);
        osd_display_exit();
        osd_display_init(fpga_overlay_framebuffer(), FPGA_OVERLAY_WIDTH, FPGA_OVERLAY_HEIGHT, 4);
        return region(scratch.data(), 51, 49);
    }
    // The whole bar, main line included, is blank.
    bool bar_hidden()
    {
        tick();
        const std::vector<uint32_t> rows = region(board().overlay().pixels(), 0, 100);
        return std::ranges::all_of(rows, [](uint32_t pixel) { return pixel == 0; });
    }
    KorvaneOverlayControl control;
};

TEST_F(OverlayControlTest, ConstructionChangesNothing)
{
    set_overlay_mode(1);
    KorvaneOverlayControl fresh;
    EXPECT_EQ(get_overlay_mode(), 1);
    // No codec has offered its interfaces yet: the first link event settles it.
    EXPECT_EQ(fresh.current_message(), 2u);
    EXPECT_FALSE(fresh.is_pairing_up());
    fresh.pairing_down();
    EXPECT_EQ(fresh.current_message(), 1u);
}

TEST_F(OverlayControlTest, StatusBarFollowsTheLinkAndTheCompatibility)
{
    // The codec server starts listening: not connected.
    control.pairing_down();
    EXPECT_EQ(get_overlay_mode(), 1);
    EXPECT_EQ(message_rows(), expected(NOT_CONNECTED));

    control.pairing_up();
    EXPECT_EQ(get_overlay_mode(), 0);
    EXPECT_TRUE(bar_hidden());

    control.software_incompatible();
    EXPECT_EQ(get_overlay_mode(), 1);
    EXPECT_EQ(message_rows(), expected(SOFTWARE));
    // A new link forgets the old codec's interfaces.
    control.pairing_down();
    EXPECT_EQ(message_rows(), expected(NOT_CONNECTED));

    control.software_incompatible();
    control.hardware_incompatible();
    EXPECT_EQ(message_rows(), expected(HARDWARE));
    control.hardware_compatible();
    EXPECT_EQ(message_rows(), expected(SOFTWARE));
    control.pairing_up();
    control.hardware_incompatible();
    EXPECT_EQ(message_rows(), expected(HARDWARE));
    control.hardware_compatible();
    EXPECT_TRUE(bar_hidden());
    EXPECT_EQ(get_overlay_mode(), 0);
}

TEST_F(OverlayControlTest, DirectorDiagnosticsHideTheBarAndKeepTheOverlayOn)
{
    control.pairing_down();
    control.director_diagnostics_on();
    EXPECT_EQ(get_overlay_mode(), 1);
    EXPECT_TRUE(bar_hidden());
    // A repeated event makes no update: a direct switch stays as it was.
    control.disable_overlay();
    control.director_diagnostics_on();
    EXPECT_EQ(get_overlay_mode(), 0);
    control.director_diagnostics_off();
    EXPECT_EQ(get_overlay_mode(), 1);
    EXPECT_EQ(message_rows(), expected(NOT_CONNECTED));
    control.hide_status_bar();
    control.director_diagnostics_off();
    EXPECT_TRUE(bar_hidden());
}

TEST_F(OverlayControlTest, AnInstallHidesTheBarForGood)
{
    control.pairing_down();
    control.software_install_started();
    EXPECT_EQ(get_overlay_mode(), 0);
    EXPECT_TRUE(bar_hidden());
    control.software_incompatible();
    control.pairing_down();
    control.hardware_incompatible();
    EXPECT_TRUE(bar_hidden());
    EXPECT_EQ(get_overlay_mode(), 0);
    control.director_diagnostics_on();
    EXPECT_EQ(get_overlay_mode(), 1);
}

TEST_F(OverlayControlTest, WhiteBalanceDiagnosticsKeepTheOverlayOn)
{
    ASSERT_NE(wb_korvane_init(), nullptr);
    wb_korvane_show_diagnostics(1);
    control.pairing_up();
    EXPECT_EQ(get_overlay_mode(), 1);
    EXPECT_TRUE(bar_hidden());
    control.software_install_started();
    control.pairing_down();
    EXPECT_EQ(get_overlay_mode(), 1);
    EXPECT_TRUE(bar_hidden());
}

} // namespace
