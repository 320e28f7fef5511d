#include "fpga/fpga_regs.h"
#include "fpga/fpgareg.h"

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "tumbel_testing/board_test.h"

namespace {

struct Field {
    const char* name;
    void* (*block)();
    unsigned offset;
    unsigned bit;
};

void* system_ctrl()
{
    return mempmap.system_ctrl;
}
void* system_status()
{
    return mempmap.system_status;
}
void* system_status2()
{
    return mempmap.system_status2;
}
void* sensor_spi()
{
    return mempmap.cam0_sensor_spi;
}
void* front_end()
{
    return mempmap.cam0.front_end;
}
void* dzoom()
{
    return mempmap.cam0.ipp.dzoom;
}

struct Writer {
    Field field;
    void (*fn)(void);
};

// Patterns around the bit: every other bit must come through unchanged.
const uint32_t patterns[] = {0x00000000u, 0xFFFFFFFFu, 0xA5A5A5A5u, 0x5A5A5A5Au};

using FpgaRegs = tumbeltest::BoardTest;

TEST_F(FpgaRegs, SettersSetOneBitAndKeepTheRest)
{
    ASSERT_EQ(fpgareg_init(), 0);
    const Writer setters[] = {
        {{"ddr3 reset", system_ctrl, 0, 3}, fpga_system_ctrl_ddr3_reset_enable},
        {{"hdmi", system_ctrl, 0, 5}, fpga_system_ctrl_hdmi_enable},
        {{"sdi", system_ctrl, 0, 7}, fpga_system_ctrl_sdi_enable},
        {{"dp test pattern", system_ctrl, 0, 22}, fpga_system_ctrl_dp_testpattern_enable},
        {{"zoom pwm low", system_ctrl, 0, 30}, fpga_system_ctrl_zoom_pwm_forcelow},
        {{"fe sensor", front_end, 0, 0}, fpga_frontend_sensor_enable},
        {{"fe 30p", front_end, 0, 4}, fpga_frontend_30p_enable},
        {{"fe imx172", front_end, 0, 5}, fpga_frontend_sensor_imx172_enable},
        {{"fe reset", front_end, 0, 31}, fpga_frontend_reset},
        {{"dzoom hsync count", dzoom, 0, 11}, ipp_dzoom_hsync_count_enable},
        {{"dzoom tilt interrupt", dzoom, 0, 7}, ipp_dzoom_tilt_interrupt_enable},
        // Sticky flags: the word read is written back with the flag's 1.
        {{"emif write error", system_status2, 8, 19}, fpga_system_status_emif_write_error_clear},
        {{"fe pll changed", front_end, 4, 4}, fpga_frontend_clear_pll_locked_changed},
        {{"fe crc changed", front_end, 4, 7}, fpga_frontend_clear_crc_signature_changed},
        {{"end of zoom", dzoom, 4, 2}, ipp_dzoom_end_of_zoom_clear},
        {{"end of tilt", dzoom, 4, 6}, ipp_dzoom_end_of_tilt_clear},
    };
    for (const Writer& w : setters)
        for (uint32_t pattern : patterns) {
            set_word(w.field.block(), w.field.offset, pattern);
            w.fn();
            EXPECT_EQ(word(w.field.block(), w.field.offset), pattern | (1u << w.field.bit))
                << w.field.name << std::hex << " from " << pattern;
        }
}

TEST_F(FpgaRegs, ClearersClearOneBitAndKeepTheRest)
{
    ASSERT_EQ(fpgareg_init(), 0);
    const Writer clearers[] = {
        {{"sdi hd", system_ctrl, 0, 6}, fpga_system_ctrl_sdi_hd_enable},
        {{"hdmi", system_ctrl, 0, 5}, fpga_system_ctrl_hdmi_disable},
        {{"480p", system_ctrl, 0, 23}, fpga_system_ctrl_hdmi_480p_testpattern_disable},
        {{"zoom pwm release", system_ctrl, 0, 30}, fpga_system_ctrl_zoom_pwm_release},
        {{"fe imx121", front_end, 0, 5}, fpga_frontend_sensor_imx121_enable},
        {{"fe output", front_end, 0, 2}, fpga_frontend_output_disable},
        {{"dzoom bypass", dzoom, 0, 4}, ipp_dzoom_bypass_disable},
        {{"dzoom vsync count", dzoom, 0, 10}, ipp_dzoom_vsync_count_disable},
    };
    for (const Writer& w : clearers)
        for (uint32_t pattern : patterns) {
            set_word(w.field.block(), w.field.offset, pattern);
            w.fn();
            EXPECT_EQ(word(w.field.block(), w.field.offset), pattern & ~(1u << w.field.bit))
                << w.field.name << std::hex << " from " << pattern;
        }
}

TEST_F(FpgaRegs, TestsReadOneBit)
{
    ASSERT_EQ(fpgareg_init(), 0);
    struct Reader {
        Field field;
        int (*fn)(void);
    };
    const Reader readers[] = {
        {{"hdmi", system_ctrl, 0, 5}, fpga_system_ctrl_hdmi_enabled},
        {{"dsp pattern", system_ctrl, 0, 19}, fpga_system_ctrl_dsp_testpattern_enabled},
        {{"iris pi", system_status, 0, 4}, fpga_system_status_iris_pi},
        {{"sensor pll", system_status, 0, 10}, fpga_system_status_pll_sensor_master_locked},
        {{"ddr3 afi reset", system_status2, 0, 3}, fpga_system_status_ddr3_afi_reset},
        {{"nf wr 1 error", system_status2, 0, 8}, fpga_system_status_noisefilter_wr_1_error},
        {{"emif read error", system_status2, 8, 20}, fpga_system_status_emif_read_error},
        {{"spi idle", sensor_spi, 8, 9}, sensorspi_idle},
        {{"fe 30p", front_end, 0, 4}, fpga_frontend_30p_enabled},
        {{"fe dpa", front_end, 4, 2}, fpga_frontend_dpa_locked},
        {{"fe fifo empty", front_end, 4, 9}, fpga_frontend_fifo_read_while_empty},
        {{"dzoom end of tilt", dzoom, 4, 6}, ipp_dzoom_end_of_tilt},
    };
    for (const Reader& r : readers) {
        set_word(r.field.block(), r.field.offset, 1u << r.field.bit);
        EXPECT_EQ(r.fn(), 1) << r.field.name;
        set_word(r.field.block(), r.field.offset, ~(1u << r.field.bit));
        EXPECT_EQ(r.fn(), 0) << r.field.name;
    }
}

TEST_F(FpgaRegs, ValuesAndInterruptMasks)
{
    ASSERT_EQ(fpgareg_init(), 0);
    fpga_frontend_set_hor_ignore_start(116);
    EXPECT_EQ(word(mempmap.cam0.front_end, 0x20), 116u);
    ipp_dzoom_set_acc_factor_tilt(3);
    EXPECT_EQ(word(mempmap.cam0.ipp.dzoom, 0x64), 3u);
    set_word(mempmap.cam0.ipp.dzoom, 0x54, 1234);
    EXPECT_EQ(ipp_dzoom_get_current_pan(), 1234);
    set_word(mempmap.sysid, 4, 0x5F000000);
    EXPECT_EQ(fpga_get_hw_timestamp(), 0x5F000000);

    set_word(mempmap.cam0.front_end, 0x04, 0x0000F0F3);
    EXPECT_EQ(fpga_frontend_clear_interrupt(0xFFFFF000u), 0x0000F0F3u);
    EXPECT_EQ(word(mempmap.cam0.front_end, 0x04), 0x0000F0F3u);
    EXPECT_EQ(fpga_frontend_get_interrupt(), 0x0F3u);
    set_word(mempmap.cam0.front_end, 0x08, 0x80000001);
    EXPECT_EQ(fpga_frontend_set_interrupt_enable(0x370), 0x80000371u);
    EXPECT_EQ(fpga_frontend_clear_interrupt_enable(0x1), 0x80000370u);
    EXPECT_EQ(fpga_frontend_get_interrupt_enabled(), 0x370u);

    const int masks[][2] = {{0, 0x1},       {1, 0x800}, {2, 0x8000000}, {3, 0x800000},
                            {4, 0x1000000}, {5, 0x600}, {6, 0},         {-1, 0}};
    for (auto [type, mask] : masks)
        EXPECT_EQ(fpga_system_status_get_interrupt_mask(type), mask) << type;
}

TEST_F(FpgaRegs, DzoomRawAccessStaysInTheBlock)
{
    ASSERT_EQ(fpgareg_init(), 0);
    EXPECT_EQ(ipp_dzoom_write_reg(0x80, 77), 0);
    int value = 0;
    EXPECT_EQ(ipp_dzoom_read_reg(0x80, &value), 0);
    EXPECT_EQ(value, 77);
    evlog::Capture log;
    value = -5;
    for (int offset : {0x84, 0x02, -4})
        EXPECT_EQ(ipp_dzoom_read_reg(offset, &value), -1) << offset;
    EXPECT_EQ(ipp_dzoom_write_reg(0x81, 1), -1);
    EXPECT_EQ(value, -5);
    EXPECT_EQ(word(mempmap.cam0.ipp.dzoom, 0x84), 0u);
    EXPECT_EQ(log.lines().front(), "ipp_dzoom: register offset 0x84 is not in the block\n");
}

} // namespace
