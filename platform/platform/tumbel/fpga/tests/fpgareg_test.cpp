#include "fpga/fpgareg.h"
#include "fpga/regmaps.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "board/sysroot_file.h"
#include "description.h"
#include "eventlog/capture.h"
#include "testsupport/special_files.h"
#include "tumbel_testing/board_test.h"

namespace {

using FpgaWindow = tumbeltest::BoardTest;
using tumbeltest::sysroot;

TEST_F(FpgaWindow, TableFindsEveryBlockByName)
{
    EXPECT_EQ(mempmap_get_max_index(), -1);
    ASSERT_EQ(fpgareg_init(), 0);
    void* mapped = vaddr;
    EXPECT_EQ(fpgareg_init(), 0);
    EXPECT_EQ(vaddr, mapped);

    EXPECT_EQ(mempmap_get_max_index(), 80);
    EXPECT_STREQ(mempmap_get_ptr_name(36), "cam0.ipp.dzoom");
    EXPECT_STREQ(mempmap_get_ptr_name(3), "hdmi_i2c");
    EXPECT_EQ(mempmap_get_offset(36), 0x4A0000u);
    EXPECT_EQ(mempmap_get_name(200), nullptr);
    EXPECT_EQ(mempmap_get_name(-1), nullptr);
    EXPECT_EQ(mempmap_get_name(81), nullptr);
    EXPECT_EQ(mempmap_get_ptr_name(81), nullptr);
    EXPECT_EQ(mempmap_get_offset(81), 0u);
    EXPECT_EQ(mempmap_get_reg_addrp(0x1FFFFFC), static_cast<char*>(vaddr) + 0x1FFFFFC);
    EXPECT_EQ(mempmap_get_reg_addrp(0x2000000), nullptr);

    struct Case {
        const char* name;
        void* member;
        unsigned offset;
        int bus;
        int is_bus;
        const char* module;
    };
    const Case cases[] = {
        {"mempmap.system_ctrl", mempmap.system_ctrl, 0x20, 1, 0, "m00yyy_system_ctrl"},
        {"mempmap.cam0_sensor_spi", mempmap.cam0_sensor_spi, 0x60, 1, 0, "m00292_sensorspi"},
        {"mempmap.cam0.front_end", mempmap.cam0.front_end, 0x500000, 2, 0, "m00252_front_end"},
        {"mempmap.cam0.ipp.bus", mempmap.cam0.ipp.bus, 0x400000, 3, 1, "BUS_CAM0"},
        {"mempmap.cam0.ipp.main_ipp.osd_overlay", mempmap.cam0.ipp.main_ipp.osd_overlay, 0x4D2000, 4, 0,
         "m00457_osd_overlay"},
        {"mempmap.cam0.ipp.west_front_ipp.bus", mempmap.cam0.ipp.west_front_ipp.bus, 0x440000, 5, 1,
         "BUS_CAM0_WEST_FRONT"},
        {"mempmap.cam0.ipp.east_front_ipp.noise_est", mempmap.cam0.ipp.east_front_ipp.noise_est, 0x468000, 6, 0,
         "m00316_noise_estimator"},
        {"mempmap.cam0.ipp.both_front_ipp.wb_stats", mempmap.cam0.ipp.both_front_ipp.wb_stats, 0x490000, 7, 0,
         "m00350_white_balance_statistics"},
    };
    for (const Case& c : cases) {
        int n = mempmap_find(c.name);
        ASSERT_GE(n, 0) << c.name;
        EXPECT_EQ(mempmap_get_void_ptr(n), c.member) << c.name;
        EXPECT_EQ(mempmap_get_offset(n), c.offset) << c.name;
        EXPECT_EQ(mempmap_get_bus(n), c.bus) << c.name;
        EXPECT_EQ(mempmap_is_bus(n), c.is_bus) << c.name;
        EXPECT_STREQ(mempmap_get_name(n), c.module) << c.name;
    }
    EXPECT_EQ(mempmap_find("mempmap.cam0.ipp.east_front_ipp.noise_est"), 51 + 3 * 9 + 1);
}

TEST_F(FpgaWindow, EveryModuleDefaultIsWrittenAndReadBack)
{
    ASSERT_EQ(fpgareg_init(), 0);
    int checked = 0;
    for (int n = 0; n <= mempmap_get_max_index(); ++n) {
        if (fpga_items[n].init == nullptr || fpga_items[n].is_bus)
            continue;
        const fpga_regmap_entry* entry = nullptr;
        for (int i = 0; i < fpga_regmap_count; ++i)
            if (fpga_regmap_index[i].init == fpga_items[n].init)
                entry = &fpga_regmap_index[i];
        ASSERT_NE(entry, nullptr) << fpga_items[n].name;
        board().window().clear();
        EXPECT_EQ(mempmap_set_default(fpga_items[n].name), 1);
        for (const regmap_test::Register& reg : regmap_test::read_description(entry->ident).registers) {
            uint32_t expected = reg.default_text ? regmap_test::default_value(*reg.default_text) : 0;
            EXPECT_EQ(word(fpga_items[n].addr, reg.offset), expected) << fpga_items[n].name << " " << reg.name;
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

TEST_F(FpgaWindow, DefaultSettersNeedTheWindow)
{
    EXPECT_EQ(fpgareg_set_default(), -1);
    EXPECT_EQ(fpgareg_ipp_set_default(), -1);
    EXPECT_EQ(fpgareg_frontend_set_default(), -1);

    ASSERT_EQ(fpgareg_init(), 0);
    EXPECT_EQ(fpgareg_frontend_set_default(), 0);
    EXPECT_EQ(word(mempmap.cam0.front_end, 0x0C), 0x898u);
    EXPECT_EQ(fpgareg_ipp_set_default(), 0);
    EXPECT_EQ(word(mempmap.cam0.ipp.dzoom, 0x20), 0x4000u);
    EXPECT_EQ(fpgareg_set_default(), 0);
    EXPECT_EQ(word(mempmap.cam0.map_ddr3, 0x10), 0x400u);
}

TEST_F(FpgaWindow, UnknownNamesAreRefusedWithTheirName)
{
    ASSERT_EQ(fpgareg_init(), 0);
    evlog::Capture log;
    EXPECT_EQ(mempmap_set_default("mempmap.cam0.bus"), 1); // a bus without an initialiser
    for (uint32_t offset = 0x400000; offset < 0x400100; offset += 4)
        EXPECT_EQ(board().window().read(offset), 0u);
    EXPECT_EQ(mempmap_set_default("mempmap.cam1.front_end"), 0);
    EXPECT_EQ(mempmap_set_default(nullptr), 0);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"mempmap: no partition named mempmap.cam1.front_end\n"});
}

TEST_F(FpgaWindow, InfoOfARow)
{
    ASSERT_EQ(fpgareg_init(), 0);
    std::vector<char> buffer(4096, 'x');
    mempmap_sprint_info(0, buffer.data(), static_cast<int>(buffer.size()));
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string(buffer.size(), '\0'));
    mempmap_sprint_info(36, buffer.data(), static_cast<int>(buffer.size()));
    EXPECT_EQ(std::string(buffer.data()),
              regmap_test::expected_listing(regmap_test::read_description("m00287_dzoom"),
                                            reinterpret_cast<uintptr_t>(mempmap.cam0.ipp.dzoom)));
    buffer.assign(16, 'x');
    mempmap_sprint_info(200, buffer.data(), 16);
    EXPECT_EQ(buffer[0], 'x');
}

TEST_F(FpgaWindow, MissingDeviceOrWrongSizeFails)
{
    sysroot().write("/sys/class/uio/uio0/name", "something_else\n");
    testing::internal::CaptureStdout();
    EXPECT_EQ(fpgareg_init(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to obtain uionum for fpga_emif_registers\n");
    EXPECT_EQ(vaddr, nullptr);

    tumbel_sim::describe_uio(0, tumbel_sim::UioWindow::NAME, 0x1000000);
    int probe = open("/dev/null", O_RDONLY); // the next free descriptor
    close(probe);
    evlog::Capture log;
    EXPECT_EQ(fpgareg_init(), -1);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"fpgareg_init: Error fpgareg_uio_params.size is 0x01000000, "
                                                    "expected 0x2000000\n"});
    EXPECT_EQ(fpgareg_uio_params.fd, 0);
    int again = open("/dev/null", O_RDONLY);
    EXPECT_EQ(again, probe); // the device was closed
    close(again);
}

TEST(UioFiles, LinesAndNumbers)
{
    testsupport::TempSysroot& root = sysroot();
    root.write("/sys/class/uio/uio7/maps/map0/size", "0x2000000\n");
    root.write("/sys/class/uio/uio7/maps/map0/offset", "0x1000");
    root.write("/sys/class/uio/uio7/maps/map1/size", "12abc\n");
    root.write("/sys/class/uio/uio7/maps/map2/size", "0x100000000\n");
    EXPECT_EQ(uio_get_size(7, 0), 33554432);
    EXPECT_EQ(uio_get_offset(7, 0), -1); // no final newline
    EXPECT_EQ(uio_get_size(7, 1), -1);
    EXPECT_EQ(uio_get_size(7, 2), -1);
    EXPECT_EQ(uio_get_size(7, 3), -1);
    // On a board these are sysfs files, which report 4096 bytes and are made
    // up as they are read: a real one of this machine stands in. A FIFO in
    // their place must not hold the reader (its open waits for a writer).
    {
        const testsupport::RealAttributeLink real(root, "/sys/class/uio/uio7/maps/map3/size");
        EXPECT_EQ(uio_get_size(7, 3), std::stoi(real.value()));
    }
    testsupport::make_fifo(root, "/sys/class/uio/uio7/maps/map4/size");
    const auto run = testsupport::result_unless_stuck([] { return uio_get_size(7, 4) == -1 ? 0 : 1; });
    ASSERT_TRUE(run.has_value()) << "the read did not return";
    EXPECT_EQ(run->exit_status, 0);

    char buf[8];
    EXPECT_EQ(get_line_from_file("/sys/class/uio/uio7/maps/map0/size", nullptr, 8), -1);
    root.write("/empty", "");
    EXPECT_EQ(get_line_from_file("/empty", buf, sizeof buf), -2);
    EXPECT_EQ(uio_get_filename(12, buf, sizeof buf), nullptr); // "/dev/uio12" needs 11 bytes, buf has 8
    char name[16];
    EXPECT_STREQ(uio_get_filename(12, name, sizeof name), "/dev/uio12");
    EXPECT_EQ(irq_conv_to_mask(0xFFFFF000u), 0u);
    EXPECT_EQ(irq_conv_from_mask(0xFFFu), 0x7FFu);
}

} // namespace
