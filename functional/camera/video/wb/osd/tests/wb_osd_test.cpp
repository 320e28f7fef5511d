/*
 * Tests the overlay views by drawing them through the running OSD manager and reading single
 * pixels back from the simulated framebuffer. The fixture starts the manager and the white-balance
 * state, and each test shows a view, waits for refresh passes and compares pixels at positions
 * worked out from the layout. The picture loader and the point plotter are also called directly,
 * the latter on a window of its own without the manager.
 */
#include "wb_osd/wb_osd.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aaatest/stats_board_test.h"
#include "boardtest/board_test.h"
#include "fpga/fpga.h"
#include "osd_manager/osdmanager.h"
#include "osd_simple/osd_window.h"
#include "testsupport/refresh_witness.h"
#include "testsupport/special_files.h"
#include "wb/wb.h"
#include "wb_korvane/wb_korvane.h"

namespace {

constexpr uint32_t WHITE = 0xFFFFFFFF;
constexpr uint32_t BACKGROUND = 0x7F000000;

// The views drawn by the OSD manager's task into the simulated overlay.
class WbOsd : public aaatest::StatsBoardTest {
protected:
    void SetUp() override
    {
        StatsBoardTest::SetUp();
        boardtest::shared_sysroot().mkdir("/bin");
        ::unlink(boardtest::shared_sysroot().path("/bin/cie.bin").c_str());
        osd_manager_init();
        ASSERT_EQ(osd_manager_start("OSD manager", 0x40000), 0);
        ASSERT_NE(wb_korvane_init(), nullptr);
    }
    void TearDown() override
    {
        // The views go first, while the manager and the white-balance state they use still exist.
        wb_osd_status_hide();
        osd_manager_stop();
        osd_manager_exit();
        wb_korvane_exit();
        ::unlink(boardtest::shared_sysroot().path("/bin/cie.bin").c_str());
        StatsBoardTest::TearDown();
    }
    // The framebuffer runs row by row, so a pixel lies at y * width + x.
    uint32_t pixel(int x, int y) { return fpga_overlay_framebuffer()[y * FPGA_OVERLAY_WIDTH + x]; }
    // Drawing happens in the manager's task, so a pixel may be checked only after refresh passes
    // have gone by.
    void refresh() { ASSERT_TRUE(testsupport::wait_for_refresh_passes(osd_manager_add_window)); }
    // A picture file: header `width` x `height`, then `words` pixels of
    // `colour`.
    static void writePicture(int32_t width, int32_t height, size_t words, uint32_t colour)
    {
        // `words` is independent of the header, which lets a test write a file that is too long or
        // too short for its stated size.
        std::string bytes(8 + words * 4, '\0');
        std::memcpy(&bytes[0], &width, 4);
        std::memcpy(&bytes[4], &height, 4);
        for (size_t i = 0; i < words; ++i)
            std::memcpy(&bytes[8 + i * 4], &colour, 4);
        boardtest::shared_sysroot().write("/bin/cie.bin", bytes);
    }
};

TEST_F(WbOsd, DiagramsWithoutAPictureTakeTheDefaultSize)
{
    // One large diagram: 1000 x 1000 at (460, 40), scale 1500; four small:
    // 1700 x 425 at (110, 32), scale 500.
    const struct {
        int type;
        int x, y, height, scale;
    } cases[] = {{2, 460, 40, 1000, 1500}, {3, 110, 32, 425, 500}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        wb_osd_status_show(c.type, 4);
        refresh();
        EXPECT_EQ(pixel(c.x + 1, c.y + 1), BACKGROUND);
        // One pixel left of the window nothing may be drawn, which pins down the window's edge.
        EXPECT_EQ(pixel(c.x - 1, c.y + 1), 0u);
        // The red corner of the sRGB triangle.
        const int px = static_cast<int>(c.scale * 0.64f);
        // For the large diagram the corner is 960 across and 1000 - 495 = 505 down, so screen
        // pixel (1420, 545).
        const int py = c.height - static_cast<int>(c.scale * 0.33f);
        EXPECT_EQ(pixel(c.x + px, c.y + py), WHITE);
        wb_osd_status_hide();
        EXPECT_EQ(pixel(c.x + 1, c.y + 1), 0u);
    }
}

TEST_F(WbOsd, PictureFilesAreCheckedBeforeUse)
{
    // In order: an exact fit, one word too many, a zero width, a width just over the 1080 limit,
    // and one word too few.
    const struct {
        int32_t width, height;
        size_t words;
        int result;
    } cases[] = {
        {850, 850, 850 * 850, 1}, {4, 3, 13, -1}, {0, 3, 0, -1}, {1081, 1, 1081, -1}, {4, 3, 11, -1},
    };
    for (const auto& c : cases) {
        writePicture(c.width, c.height, c.words, 0xFF102030);
        cie_picture p{1, 1, 1, 1, nullptr};
        EXPECT_EQ(loadCIE(&p), c.result) << c.width << "x" << c.height << " " << c.words;
        if (c.result == 1) {
            // The scale follows from the width: 850 * 1000 / 850 = 1000.
            EXPECT_EQ(p.scale, 1000);
            ASSERT_NE(p.pixels, nullptr);
            EXPECT_EQ(p.pixels[c.words - 1], 0xFF102030u);
        }
        std::free(p.pixels);
    }
    // The accepted picture is centred and drawn behind the diagram.
    writePicture(850, 850, 850 * 850, 0xFF102030);
    wb_osd_status_show(2, 4);
    refresh();
    // The window starts at (1920 - 850 + 1) / 2 = 535 and (1080 - 850 + 1) / 2 = 115 in whole
    // numbers, so this is the picture's first pixel and the one to its left is empty.
    EXPECT_EQ(pixel(535, 115), 0xFF102030u);
    EXPECT_EQ(pixel(534, 115), 0u);
}

TEST_F(WbOsd, AFifoInPlaceOfThePictureIsNoPicture)
{
    testsupport::make_fifo(boardtest::shared_sysroot(), "/bin/cie.bin");
    // Opening a FIFO that has no writer can block for good, so the call runs under a guard that
    // gives up on it.
    const auto run = testsupport::result_unless_stuck([] {
        cie_picture p{1, 1, 1, 1, nullptr};
        return loadCIE(&p) == -1 && p.pixels == nullptr ? 0 : 1;
    });
    ASSERT_TRUE(run.has_value()) << "the picture's open waited on the FIFO";
    EXPECT_EQ(run->exit_status, 0);
}

TEST_F(WbOsd, AnUnknownViewRegistersNothingButLeavesDiagnosticsOn)
{
    // Diagnostics are switched on before the type is looked at, so they stay on until the hide
    // call.
    wb_osd_status_show(5, 4);
    EXPECT_EQ(wb_korvane_is_diagnostics_on(), 1);
    refresh();
    EXPECT_EQ(pixel(461, 41), 0u);
    wb_osd_status_hide();
    EXPECT_EQ(wb_korvane_is_diagnostics_on(), 0);
}

TEST_F(WbOsd, GridAndScopeDrawTheirBarsAndBins)
{
    wb_state* wb = wb_korvane_get_obj();
    // Bin (row 30, column 5) of sensor 0 counted 10 times: intensity 40 in
    // the channel its masks give.
    const int bin = 30 * WB_RATIO_BINS + 5;
    // Set by hand after init, so the expected colour doesn't depend on the statistics. Mask 2 puts
    // the intensity of 4 * 10 = 40 into bits 16 to 23.
    wb->sensors[0]->ratio_hist[bin] = 10;
    wb->sensors[0]->max_mask[bin] = 2;
    wb_osd_status_show(0, 4);
    wb_osd_status_show(1, 4);
    refresh();
    EXPECT_EQ(pixel(32 + 6 * 5 + 2, 32 + 6 * 30 + 2), BACKGROUND | (40u << 16));
    // The next column has an empty bin, so just the background is left.
    EXPECT_EQ(pixel(32 + 6 * 6 + 2, 32 + 6 * 30 + 2), BACKGROUND);
    // The grid's text bar along the bottom.
    EXPECT_EQ(pixel(24 + 1860, 1075), 0x40FFFFFFu);
}

TEST(WbOsdPoint, LargeScalesPlotPlusesSmallOnesPixels)
{
    osd_window* window = osd_window_allocate(0, 0, 1100, 1100);
    ASSERT_NE(window, nullptr);
    const float xyz[3] = {0.3f, 0.4f, 0.3f};
    cie_picture large{1, 1000, 1000, 1500, nullptr};
    cie_plot_point(window, &large, xyz, 2, false);
    // (0.3, 0.4) at scale 1500 is 450 across and 1000 - 600 = 400 down. The arms of the plus are
    // coloured, the diagonal neighbour isn't.
    EXPECT_EQ(osd_window_get_pixel(window, 450, 400), 0xFFFF0000u);
    EXPECT_EQ(osd_window_get_pixel(window, 451, 400), 0xFFFF0000u);
    EXPECT_EQ(osd_window_get_pixel(window, 450, 399), 0xFFFF0000u);
    EXPECT_EQ(osd_window_get_pixel(window, 451, 401), 0u);
    osd_window_clear(window);
    cie_picture small{4, 250, 250, 500, nullptr};
    cie_plot_point(window, &small, xyz, 1, true);
    // Diagram 1 begins 250 pixels in, so the point is at 250 + 150 across and 250 - 200 = 50 down,
    // in grey because it is dim.
    EXPECT_EQ(osd_window_get_pixel(window, 250 + 150, 50), 0xFF7F7F7Fu);
    EXPECT_EQ(osd_window_get_pixel(window, 250 + 151, 50), 0u);
    osd_window_free(window);
}

} // namespace
