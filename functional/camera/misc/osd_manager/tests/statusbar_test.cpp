#include "osd_manager/statusbar.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>

#include <string>
#include <vector>

#include "boardtest/board_test.h"
#include "fpga/fpga.h"
#include "osd_simple/osd_display.h"
#include "osd_simple/osd_text.h"
#include "software-version/swinfo.h"

namespace {

constexpr int STRIDE = FPGA_OVERLAY_WIDTH;
const char* const VERSION_LINE = "jnc1.2.3.44 1f 2020-01-02\n";

// The status bar ticked by hand on the overlay framebuffer, read back from
// the simulator's own view of "/dev/fb0".
class StatusbarTest : public boardtest::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        auto& root = boardtest::shared_sysroot();
        root.write("/mnt/base/active/vcinfo.txt", "Revision: v9-17-gabc\n");
        root.write("/mnt/base/active/version", VERSION_LINE);
        swinfo_reset();
        swinfo_read_config_file("^jnn?c?", "/mnt/base/active/vcinfo.txt", "/mnt/base/active/version");
        ASSERT_EQ(osd_display_init(fpga_overlay_framebuffer(), FPGA_OVERLAY_WIDTH, FPGA_OVERLAY_HEIGHT, 4), 0);
    }
    void TearDown() override
    {
        osd_display_exit();
        BoardTest::TearDown();
    }
    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            int remove = 0;
            statusbar_updatetick(nullptr, &remove);
            ASSERT_EQ(remove, 0);
        }
    }
    // Rows [top, top + height) of the first 1920 columns of the overlay.
    std::vector<uint32_t> region(const uint32_t* pixels, int top, int height) const
    {
        std::vector<uint32_t> out;
        for (int y = top; y < top + height; ++y)
            out.insert(out.end(), pixels + y * STRIDE, pixels + y * STRIDE + 1920);
        return out;
    }
    std::vector<uint32_t> shown(int top, int height) const
    {
        return region(const_cast<StatusbarTest*>(this)->board().overlay().pixels(), top, height);
    }
    // eth0's first IPv4 address as the C library lists it.
    static std::string eth0_address()
    {
        std::string address = "<no-address>";
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0)
            return address;
        for (ifaddrs* e = list; e; e = e->ifa_next)
            if (e->ifa_name && strcmp(e->ifa_name, "eth0") == 0 && e->ifa_addr && e->ifa_addr->sa_family == AF_INET) {
                char text[INET_ADDRSTRLEN];
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(e->ifa_addr)->sin_addr, text, sizeof text);
                address = text;
                break;
            }
        freeifaddrs(list);
        return address;
    }
    // The main line as the bar must draw it, rendered apart.
    static std::vector<uint32_t> expected_main_line()
    {
        osd_window* window = osd_window_allocate(0, 0, 1920, 51);
        // The version file's line end is not part of the text.
        const std::string text = "IP-address: " + eth0_address() + "   Camera SW version: jnc1.2.3.44 1f 2020-01-02";
        osd_draw_text(window, 2, 2, text.c_str(), 34, 0xFFFFFFFF, 0);
        std::vector<uint32_t> out(window->data, window->data + 1920 * 51);
        osd_window_free(window);
        return out;
    }
    // The message area as the bar must draw it: a message box on a blank
    // display of the same size.
    std::vector<uint32_t> expected_message(const char* text) const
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
};

struct BarState {
    const char* name;
    unsigned message;
    bool paired;
    bool main_visible;
    const char* expected_text; // null: no box
};

class StatusbarStateTest : public StatusbarTest, public ::testing::WithParamInterface<BarState> {};

TEST_P(StatusbarStateTest, FramebufferShowsTheBarOfThisState)
{
    // Something on screen that the bar must either keep or replace.
    statusbar_set_message(1);
    statusbar_visibility(1);
    tick();

    const BarState& s = GetParam();
    statusbar_set_message(s.message);
    statusbar_visibility_paired(s.paired);
    statusbar_visibility_main(s.main_visible);
    tick();
    const std::vector<uint32_t> blank(1920 * 51, 0);
    const std::vector<uint32_t> main_line = shown(0, 50);
    const std::vector<uint32_t> expected_main = s.main_visible ? expected_main_line() : blank;
    EXPECT_TRUE(main_line == std::vector<uint32_t>(expected_main.begin(), expected_main.begin() + 1920 * 50));
    // Row 50 is shared by the main line and the box; compare below it.
    EXPECT_TRUE(shown(51, 49) == expected_message(s.expected_text));
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusbarStateTest,
    ::testing::Values(
        BarState{"not_connected", 1, true, true, "Camera is not connected to codec. Please check cabling."},
        BarState{"software", 2, true, true, "Installed software is incompatible with codec. Upgrade required."},
        BarState{"hardware", 3, true, true,
                 "The camera hardware is incompatible with the codec software. Codec software "
                 "upgrade required."},
        BarState{"unknown_message_is_an_empty_box", 7, true, true, ""}, BarState{"no_message", 0, true, true, nullptr},
        BarState{"not_paired_hides_message", 2, false, true, nullptr},
        BarState{"main_line_hidden", 1, true, false, "Camera is not connected to codec. Please check cabling."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusbarTest, UnchangedBarRedrawsTheMainLineEvery51stTick)
{
    statusbar_visibility(1);
    statusbar_set_message(0);
    tick();
    const std::vector<uint32_t> drawn = shown(0, 50);
    uint32_t* framebuffer = fpga_overlay_framebuffer();
    auto scribble = [framebuffer] {
        for (int x = 0; x < 1920; ++x)
            framebuffer[10 * STRIDE + x] = 0xFF123456;
    };
    scribble();
    tick(49);
    EXPECT_EQ(framebuffer[10 * STRIDE + 5], 0xFF123456u);
    tick();
    EXPECT_TRUE(shown(0, 50) == drawn);
    // From a redraw to the next: 51 ticks.
    scribble();
    tick(50);
    EXPECT_EQ(framebuffer[10 * STRIDE + 5], 0xFF123456u);
    tick();
    EXPECT_TRUE(shown(0, 50) == drawn);
}

TEST_F(StatusbarTest, HiddenMainLineStaysBlankWhenTheMessageChanges)
{
    statusbar_visibility(1);
    tick();
    statusbar_visibility_main(0);
    statusbar_set_message(3);
    tick(60);
    EXPECT_TRUE(shown(0, 50) == std::vector<uint32_t>(1920 * 50, 0));
}

TEST_F(StatusbarTest, MessageWaitsForPairingAndIsClearedOnce)
{
    statusbar_visibility(1);
    statusbar_visibility_paired(0);
    statusbar_set_message(2);
    tick();
    const std::vector<uint32_t> none = expected_message(nullptr);
    EXPECT_TRUE(shown(51, 49) == none);
    statusbar_visibility_paired(1);
    tick();
    EXPECT_TRUE(shown(51, 49) == expected_message("Installed software is incompatible with codec. Upgrade required."));
    statusbar_set_message(0);
    tick();
    EXPECT_TRUE(shown(51, 49) == none);
    // Once cleared, the area is left alone.
    fpga_overlay_framebuffer()[60 * STRIDE] = 0xFF00FF00;
    statusbar_set_message(0);
    tick();
    EXPECT_EQ(fpga_overlay_framebuffer()[60 * STRIDE], 0xFF00FF00u);
}

} // namespace
