#include "focus_osd/focus_osd.h"

#include <gtest/gtest.h>

#include "boardtest/board_test.h"
#include "fpga/fpga.h"
#include "ipp/ipp.h"
#include "osd_manager/osdmanager.h"
#include "osd_simple/osd_display.h"
#include "testsupport/refresh_witness.h"

namespace {

TEST(FocusOsdLayout, FollowsTheZoomOfTheCrop)
{
    const struct {
        float cx, cy, width;
        int first_row, first_col, x_offset, y_offset, cols, rows;
        float cell;
    } cases[] = {
        // The whole sensor: every cell, 24.38 display pixels each.
        {0, 0, 2, 1, 0, 9, 21, 78, 45, 24.38f},
        // Zoom 2 in the middle: numbered from the first cell inside.
        {0, 0, 1, 12, 20, 33, 38, 39, 22, 48.76f},
    };
    for (const auto& c : cases) {
        const focus_osd_grid g = focus_osd_layout(c.cx, c.cy, c.width);
        EXPECT_EQ(g.first_row, c.first_row) << c.width;
        EXPECT_EQ(g.first_col, c.first_col) << c.width;
        EXPECT_EQ(g.x_offset, c.x_offset) << c.width;
        EXPECT_EQ(g.y_offset, c.y_offset) << c.width;
        EXPECT_EQ(g.cols, c.cols) << c.width;
        EXPECT_EQ(g.rows, c.rows) << c.width;
        EXPECT_NEAR(g.cell_width, c.cell, 0.01) << c.width;
        EXPECT_EQ(g.colour, 0x807F7FFFu);
    }
}

// The grid drawn by the OSD manager's task into the simulated overlay.
class FocusOsdGrid : public boardtest::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        osd_manager_init();
        ASSERT_EQ(osd_manager_start("OSD manager", 0x40000), 0);
        ipp_sensor_select(0, 2);
        const ipp_crop_params full{0, 0, 2, 0};
        ipp_crop(0, 0, &full);
        ipp_update_regs(0);
        step_frames(2);
    }
    void TearDown() override
    {
        focus_osd_status_hide();
        osd_manager_stop();
        osd_manager_exit();
        BoardTest::TearDown();
    }
    uint32_t pixel(int x, int y) { return fpga_overlay_framebuffer()[y * FPGA_OVERLAY_WIDTH + x]; }
    // Lets the manager's task refresh every window at least once more.
    void refresh() { ASSERT_TRUE(testsupport::wait_for_refresh_passes(osd_manager_add_window)); }
};

TEST_F(FocusOsdGrid, CellsInsideTheWindowAreOutlined)
{
    focus_osd_status_show();
    refresh();
    // Cell (row 4, column 1) of the full crop starts at display (34, 119):
    // outlined 22 x 22, empty inside. Cells above the window are not drawn.
    EXPECT_EQ(pixel(34, 119), 0x807F7FFFu);
    EXPECT_EQ(pixel(55, 119), 0x807F7FFFu);
    EXPECT_EQ(pixel(34, 140), 0x807F7FFFu);
    EXPECT_EQ(pixel(40, 125), 0u);
    EXPECT_EQ(pixel(34, 95), 0u);

    focus_osd_status_hide();
    EXPECT_EQ(pixel(34, 119), 0u); // the window's area is erased
    focus_osd_status_hide();       // nothing shown: nothing happens
}

} // namespace
