#include "fpga/fpga_regs.h"

#include <cstdint>

#include "eventlog/eventlog.h"
#include "fpga/fpgareg.h"

namespace {

volatile uint32_t& reg(void* block, unsigned offset)
{
    return *reinterpret_cast<volatile uint32_t*>(static_cast<char*>(block) + offset);
}

void set_bit(void* block, unsigned offset, unsigned bit)
{
    reg(block, offset) = reg(block, offset) | (1u << bit);
}

void clear_bit(void* block, unsigned offset, unsigned bit)
{
    reg(block, offset) = reg(block, offset) & ~(1u << bit);
}

int test_bit(void* block, unsigned offset, unsigned bit)
{
    return (reg(block, offset) >> bit) & 1u;
}

// Status registers clear a flag written as 1; the other flags read as 1 are
// written back as 1 too, as the hardware expects.
void clear_flag(void* block, unsigned offset, unsigned bit)
{
    set_bit(block, offset, bit);
}

constexpr unsigned fe_status = 0x04;
constexpr unsigned fe_interrupt_en = 0x08;
constexpr int dzoom_last_register = 0x80;

bool dzoom_offset_valid(int offset)
{
    if (offset >= 0 && offset <= dzoom_last_register && offset % 4 == 0)
        return true;
    eventlog("ipp_dzoom: register offset 0x%x is not in the block\n", static_cast<unsigned>(offset));
    return false;
}

} // namespace

#define SET_BIT(name, block, offset, bit)                                                                              \
    void name(void)                                                                                                    \
    {                                                                                                                  \
        set_bit(block, offset, bit);                                                                                   \
    }
#define CLEAR_BIT(name, block, offset, bit)                                                                            \
    void name(void)                                                                                                    \
    {                                                                                                                  \
        clear_bit(block, offset, bit);                                                                                 \
    }
#define CLEAR_FLAG(name, block, offset, bit)                                                                           \
    void name(void)                                                                                                    \
    {                                                                                                                  \
        clear_flag(block, offset, bit);                                                                                \
    }
#define TEST_BIT(name, block, offset, bit)                                                                             \
    int name(void)                                                                                                     \
    {                                                                                                                  \
        return test_bit(block, offset, bit);                                                                           \
    }
#define GET_VALUE(name, block, offset)                                                                                 \
    int name(void)                                                                                                     \
    {                                                                                                                  \
        return static_cast<int>(reg(block, offset));                                                                   \
    }
#define SET_VALUE(name, block, offset)                                                                                 \
    void name(int value)                                                                                               \
    {                                                                                                                  \
        reg(block, offset) = static_cast<uint32_t>(value);                                                             \
    }

extern "C" {

SET_BIT(fpga_system_ctrl_ddr3_reset_enable, mempmap.system_ctrl, 0x00, 3)
CLEAR_BIT(fpga_system_ctrl_ddr3_reset_disable, mempmap.system_ctrl, 0x00, 3)
SET_BIT(fpga_system_ctrl_hdmi_enable, mempmap.system_ctrl, 0x00, 5)
CLEAR_BIT(fpga_system_ctrl_hdmi_disable, mempmap.system_ctrl, 0x00, 5)
TEST_BIT(fpga_system_ctrl_hdmi_enabled, mempmap.system_ctrl, 0x00, 5)
SET_BIT(fpga_system_ctrl_sdi_enable, mempmap.system_ctrl, 0x00, 7)
CLEAR_BIT(fpga_system_ctrl_sdi_disable, mempmap.system_ctrl, 0x00, 7)
TEST_BIT(fpga_system_ctrl_sdi_enabled, mempmap.system_ctrl, 0x00, 7)
SET_BIT(fpga_system_ctrl_videoport_enable, mempmap.system_ctrl, 0x00, 8)
CLEAR_BIT(fpga_system_ctrl_videoport_disable, mempmap.system_ctrl, 0x00, 8)
TEST_BIT(fpga_system_ctrl_videoport_enabled, mempmap.system_ctrl, 0x00, 8)
SET_BIT(fpga_system_ctrl_hdmi_testpattern_enable, mempmap.system_ctrl, 0x00, 17)
CLEAR_BIT(fpga_system_ctrl_hdmi_testpattern_disable, mempmap.system_ctrl, 0x00, 17)
TEST_BIT(fpga_system_ctrl_hdmi_testpattern_enabled, mempmap.system_ctrl, 0x00, 17)
SET_BIT(fpga_system_ctrl_sdi_testpattern_enable, mempmap.system_ctrl, 0x00, 18)
CLEAR_BIT(fpga_system_ctrl_sdi_testpattern_disable, mempmap.system_ctrl, 0x00, 18)
TEST_BIT(fpga_system_ctrl_sdi_testpattern_enabled, mempmap.system_ctrl, 0x00, 18)
SET_BIT(fpga_system_ctrl_dsp_testpattern_enable, mempmap.system_ctrl, 0x00, 19)
CLEAR_BIT(fpga_system_ctrl_dsp_testpattern_disable, mempmap.system_ctrl, 0x00, 19)
TEST_BIT(fpga_system_ctrl_dsp_testpattern_enabled, mempmap.system_ctrl, 0x00, 19)
SET_BIT(fpga_system_ctrl_dp_redriver_enable, mempmap.system_ctrl, 0x00, 21)
CLEAR_BIT(fpga_system_ctrl_dp_redriver_disable, mempmap.system_ctrl, 0x00, 21)
TEST_BIT(fpga_system_ctrl_dp_redriver_enabled, mempmap.system_ctrl, 0x00, 21)
SET_BIT(fpga_system_ctrl_dp_testpattern_enable, mempmap.system_ctrl, 0x00, 22)
CLEAR_BIT(fpga_system_ctrl_dp_testpattern_disable, mempmap.system_ctrl, 0x00, 22)
TEST_BIT(fpga_system_ctrl_dp_testpattern_enabled, mempmap.system_ctrl, 0x00, 22)
SET_BIT(fpga_system_ctrl_hdmi_480p_testpattern_enable, mempmap.system_ctrl, 0x00, 23)
CLEAR_BIT(fpga_system_ctrl_hdmi_480p_testpattern_disable, mempmap.system_ctrl, 0x00, 23)
TEST_BIT(fpga_system_ctrl_hdmi_480p_testpattern_enabled, mempmap.system_ctrl, 0x00, 23)
CLEAR_BIT(fpga_system_ctrl_sdi_hd_enable, mempmap.system_ctrl, 0x00, 6)
SET_BIT(fpga_system_ctrl_zoom_pwm_forcelow, mempmap.system_ctrl, 0x00, 30)
CLEAR_BIT(fpga_system_ctrl_zoom_pwm_release, mempmap.system_ctrl, 0x00, 30)
TEST_BIT(fpga_system_status_iris_pi, mempmap.system_status, 0x00, 4)
TEST_BIT(fpga_system_status_zoom_pi_wide, mempmap.system_status, 0x00, 5)
TEST_BIT(fpga_system_status_focus_pi, mempmap.system_status, 0x00, 8)
TEST_BIT(fpga_system_status_pll_video_locked, mempmap.system_status, 0x00, 9)
TEST_BIT(fpga_system_status_pll_sensor_master_locked, mempmap.system_status, 0x00, 10)
TEST_BIT(fpga_system_status_ddr3_init_done, mempmap.system_status2, 0x00, 0)
TEST_BIT(fpga_system_status_ddr3_calibration_success, mempmap.system_status2, 0x00, 1)
TEST_BIT(fpga_system_status_ddr3_calibration_fail, mempmap.system_status2, 0x00, 2)
TEST_BIT(fpga_system_status_ddr3_afi_reset, mempmap.system_status2, 0x00, 3)
TEST_BIT(fpga_system_status_framebuffer_0_error, mempmap.system_status2, 0x00, 4)
TEST_BIT(fpga_system_status_noisefilter_rd_0_error, mempmap.system_status2, 0x00, 5)
TEST_BIT(fpga_system_status_noisefilter_rd_1_error, mempmap.system_status2, 0x00, 6)
TEST_BIT(fpga_system_status_noisefilter_wr_0_error, mempmap.system_status2, 0x00, 7)
TEST_BIT(fpga_system_status_noisefilter_wr_1_error, mempmap.system_status2, 0x00, 8)
TEST_BIT(fpga_system_status_emif_request_end_error, mempmap.system_status2, 0x08, 18)
CLEAR_FLAG(fpga_system_status_emif_request_end_error_clear, mempmap.system_status2, 0x08, 18)
TEST_BIT(fpga_system_status_emif_write_error, mempmap.system_status2, 0x08, 19)
CLEAR_FLAG(fpga_system_status_emif_write_error_clear, mempmap.system_status2, 0x08, 19)
TEST_BIT(fpga_system_status_emif_read_error, mempmap.system_status2, 0x08, 20)
CLEAR_FLAG(fpga_system_status_emif_read_error_clear, mempmap.system_status2, 0x08, 20)
TEST_BIT(sensorspi_idle, mempmap.cam0_sensor_spi, 0x08, 9)
SET_BIT(fpga_frontend_sensor_enable, mempmap.cam0.front_end, 0x00, 0)
CLEAR_BIT(fpga_frontend_sensor_disable, mempmap.cam0.front_end, 0x00, 0)
SET_BIT(fpga_frontend_input_decoder_enable, mempmap.cam0.front_end, 0x00, 1)
CLEAR_BIT(fpga_frontend_input_decoder_disable, mempmap.cam0.front_end, 0x00, 1)
SET_BIT(fpga_frontend_output_enable, mempmap.cam0.front_end, 0x00, 2)
CLEAR_BIT(fpga_frontend_output_disable, mempmap.cam0.front_end, 0x00, 2)
SET_BIT(fpga_frontend_testpattern_enable, mempmap.cam0.front_end, 0x00, 3)
CLEAR_BIT(fpga_frontend_testpattern_disable, mempmap.cam0.front_end, 0x00, 3)
SET_BIT(fpga_frontend_30p_enable, mempmap.cam0.front_end, 0x00, 4)
CLEAR_BIT(fpga_frontend_30p_disable, mempmap.cam0.front_end, 0x00, 4)
TEST_BIT(fpga_frontend_30p_enabled, mempmap.cam0.front_end, 0x00, 4)
CLEAR_BIT(fpga_frontend_sensor_imx121_enable, mempmap.cam0.front_end, 0x00, 5)
SET_BIT(fpga_frontend_sensor_imx172_enable, mempmap.cam0.front_end, 0x00, 5)
SET_BIT(fpga_frontend_reset, mempmap.cam0.front_end, 0x00, 31)
TEST_BIT(fpga_frontend_sensor_enabled, mempmap.cam0.front_end, 0x04, 0)
TEST_BIT(fpga_frontend_pll_locked, mempmap.cam0.front_end, 0x04, 1)
TEST_BIT(fpga_frontend_dpa_locked, mempmap.cam0.front_end, 0x04, 2)
TEST_BIT(fpga_frontend_data_aligned, mempmap.cam0.front_end, 0x04, 3)
TEST_BIT(fpga_frontend_pll_locked_changed, mempmap.cam0.front_end, 0x04, 4)
TEST_BIT(fpga_frontend_dpa_locked_changed, mempmap.cam0.front_end, 0x04, 5)
TEST_BIT(fpga_frontend_data_aligned_changed, mempmap.cam0.front_end, 0x04, 6)
TEST_BIT(fpga_frontend_crc_signature_changed, mempmap.cam0.front_end, 0x04, 7)
TEST_BIT(fpga_frontend_fifo_write_while_full, mempmap.cam0.front_end, 0x04, 8)
TEST_BIT(fpga_frontend_fifo_read_while_empty, mempmap.cam0.front_end, 0x04, 9)
CLEAR_FLAG(fpga_frontend_clear_pll_locked_changed, mempmap.cam0.front_end, 0x04, 4)
CLEAR_FLAG(fpga_frontend_clear_dpa_locked_changed, mempmap.cam0.front_end, 0x04, 5)
CLEAR_FLAG(fpga_frontend_clear_data_aligned_changed, mempmap.cam0.front_end, 0x04, 6)
CLEAR_FLAG(fpga_frontend_clear_crc_signature_changed, mempmap.cam0.front_end, 0x04, 7)
GET_VALUE(fpga_frontend_get_status, mempmap.cam0.front_end, 0x04)
SET_VALUE(fpga_frontend_set_ver_total, mempmap.cam0.front_end, 0x0C)
SET_VALUE(fpga_frontend_set_ver_backporch, mempmap.cam0.front_end, 0x10)
SET_VALUE(fpga_frontend_set_ver_active, mempmap.cam0.front_end, 0x14)
SET_VALUE(fpga_frontend_set_hor_total, mempmap.cam0.front_end, 0x18)
SET_VALUE(fpga_frontend_set_hor_backporch, mempmap.cam0.front_end, 0x1C)
SET_VALUE(fpga_frontend_set_hor_ignore_start, mempmap.cam0.front_end, 0x20)
SET_VALUE(fpga_frontend_set_hor_active, mempmap.cam0.front_end, 0x24)
GET_VALUE(fpga_frontend_get_crc_signature, mempmap.cam0.front_end, 0x2C)
SET_BIT(ipp_dzoom_output_enable, mempmap.cam0.ipp.dzoom, 0x00, 0)
CLEAR_BIT(ipp_dzoom_output_disable, mempmap.cam0.ipp.dzoom, 0x00, 0)
SET_BIT(ipp_dzoom_zoom_enable, mempmap.cam0.ipp.dzoom, 0x00, 1)
CLEAR_BIT(ipp_dzoom_zoom_disable, mempmap.cam0.ipp.dzoom, 0x00, 1)
SET_BIT(ipp_dzoom_pan_enable, mempmap.cam0.ipp.dzoom, 0x00, 2)
CLEAR_BIT(ipp_dzoom_pan_disable, mempmap.cam0.ipp.dzoom, 0x00, 2)
SET_BIT(ipp_dzoom_tilt_enable, mempmap.cam0.ipp.dzoom, 0x00, 3)
CLEAR_BIT(ipp_dzoom_tilt_disable, mempmap.cam0.ipp.dzoom, 0x00, 3)
SET_BIT(ipp_dzoom_bypass_enable, mempmap.cam0.ipp.dzoom, 0x00, 4)
CLEAR_BIT(ipp_dzoom_bypass_disable, mempmap.cam0.ipp.dzoom, 0x00, 4)
SET_BIT(ipp_dzoom_zoom_interrupt_enable, mempmap.cam0.ipp.dzoom, 0x00, 5)
CLEAR_BIT(ipp_dzoom_zoom_interrupt_disable, mempmap.cam0.ipp.dzoom, 0x00, 5)
SET_BIT(ipp_dzoom_pan_interrupt_enable, mempmap.cam0.ipp.dzoom, 0x00, 6)
CLEAR_BIT(ipp_dzoom_pan_interrupt_disable, mempmap.cam0.ipp.dzoom, 0x00, 6)
SET_BIT(ipp_dzoom_tilt_interrupt_enable, mempmap.cam0.ipp.dzoom, 0x00, 7)
CLEAR_BIT(ipp_dzoom_tilt_interrupt_disable, mempmap.cam0.ipp.dzoom, 0x00, 7)
SET_BIT(ipp_dzoom_vsync_count_enable, mempmap.cam0.ipp.dzoom, 0x00, 10)
CLEAR_BIT(ipp_dzoom_vsync_count_disable, mempmap.cam0.ipp.dzoom, 0x00, 10)
SET_BIT(ipp_dzoom_hsync_count_enable, mempmap.cam0.ipp.dzoom, 0x00, 11)
CLEAR_BIT(ipp_dzoom_hsync_count_disable, mempmap.cam0.ipp.dzoom, 0x00, 11)
TEST_BIT(ipp_dzoom_output_enabled, mempmap.cam0.ipp.dzoom, 0x04, 0)
TEST_BIT(ipp_dzoom_zoom_ongoing, mempmap.cam0.ipp.dzoom, 0x04, 1)
TEST_BIT(ipp_dzoom_end_of_zoom, mempmap.cam0.ipp.dzoom, 0x04, 2)
TEST_BIT(ipp_dzoom_pan_ongoing, mempmap.cam0.ipp.dzoom, 0x04, 3)
TEST_BIT(ipp_dzoom_end_of_pan, mempmap.cam0.ipp.dzoom, 0x04, 4)
TEST_BIT(ipp_dzoom_tilt_ongoing, mempmap.cam0.ipp.dzoom, 0x04, 5)
TEST_BIT(ipp_dzoom_end_of_tilt, mempmap.cam0.ipp.dzoom, 0x04, 6)
CLEAR_FLAG(ipp_dzoom_end_of_zoom_clear, mempmap.cam0.ipp.dzoom, 0x04, 2)
CLEAR_FLAG(ipp_dzoom_end_of_pan_clear, mempmap.cam0.ipp.dzoom, 0x04, 4)
CLEAR_FLAG(ipp_dzoom_end_of_tilt_clear, mempmap.cam0.ipp.dzoom, 0x04, 6)
GET_VALUE(ipp_dzoom_get_active_width, mempmap.cam0.ipp.dzoom, 0x08)
GET_VALUE(ipp_dzoom_get_active_height, mempmap.cam0.ipp.dzoom, 0x0C)
GET_VALUE(ipp_dzoom_get_current_stride, mempmap.cam0.ipp.dzoom, 0x38)
GET_VALUE(ipp_dzoom_get_current_pan, mempmap.cam0.ipp.dzoom, 0x54)
GET_VALUE(ipp_dzoom_get_current_tilt, mempmap.cam0.ipp.dzoom, 0x6C)
GET_VALUE(ipp_dzoom_get_vsync_counter_west, mempmap.cam0.ipp.dzoom, 0x74)
GET_VALUE(ipp_dzoom_get_vsync_counter_east, mempmap.cam0.ipp.dzoom, 0x78)
GET_VALUE(ipp_dzoom_get_hsync_counter_west, mempmap.cam0.ipp.dzoom, 0x7C)
GET_VALUE(ipp_dzoom_get_hsync_counter_east, mempmap.cam0.ipp.dzoom, 0x80)
SET_VALUE(ipp_dzoom_set_target_stride, mempmap.cam0.ipp.dzoom, 0x20)
SET_VALUE(ipp_dzoom_set_stride_corr_fact_ch0, mempmap.cam0.ipp.dzoom, 0x24)
SET_VALUE(ipp_dzoom_set_stride_corr_fact_ch2, mempmap.cam0.ipp.dzoom, 0x28)
SET_VALUE(ipp_dzoom_set_delta_stride, mempmap.cam0.ipp.dzoom, 0x2C)
SET_VALUE(ipp_dzoom_set_acc_factor_stride, mempmap.cam0.ipp.dzoom, 0x30)
SET_VALUE(ipp_dzoom_set_target_pan, mempmap.cam0.ipp.dzoom, 0x44)
SET_VALUE(ipp_dzoom_set_delta_pan, mempmap.cam0.ipp.dzoom, 0x48)
SET_VALUE(ipp_dzoom_set_acc_factor_pan, mempmap.cam0.ipp.dzoom, 0x4C)
SET_VALUE(ipp_dzoom_set_target_tilt, mempmap.cam0.ipp.dzoom, 0x5C)
SET_VALUE(ipp_dzoom_set_delta_tilt, mempmap.cam0.ipp.dzoom, 0x60)
SET_VALUE(ipp_dzoom_set_acc_factor_tilt, mempmap.cam0.ipp.dzoom, 0x64)

int fpga_system_status_get_interrupt_mask(int type)
{
    static const int masks[] = {0x1, 0x800, 0x8000000, 0x800000, 0x1000000, 0x600};
    if (type < 0 || type >= static_cast<int>(sizeof masks / sizeof masks[0]))
        return 0;
    return masks[type];
}

int fpga_get_sysid(void)
{
    return static_cast<int>(reg(mempmap.sysid, 0x00));
}

int fpga_get_hw_timestamp(void)
{
    return static_cast<int>(reg(mempmap.sysid, 0x04));
}

int fpga_get_sw_timestamp(void)
{
    return 1390467394;
}

int fpga_get_system_frequency(void)
{
    return 85000000;
}

unsigned fpga_frontend_get_interrupt(void)
{
    return irq_conv_from_mask(reg(mempmap.cam0.front_end, fe_status));
}

unsigned fpga_frontend_clear_interrupt(unsigned mask)
{
    uint32_t value = reg(mempmap.cam0.front_end, fe_status) | irq_conv_to_mask(mask);
    reg(mempmap.cam0.front_end, fe_status) = value;
    return value;
}

unsigned fpga_frontend_set_interrupt_enable(unsigned mask)
{
    uint32_t value = reg(mempmap.cam0.front_end, fe_interrupt_en) | irq_conv_to_mask(mask);
    reg(mempmap.cam0.front_end, fe_interrupt_en) = value;
    return value;
}

unsigned fpga_frontend_clear_interrupt_enable(unsigned mask)
{
    uint32_t value = reg(mempmap.cam0.front_end, fe_interrupt_en) & ~irq_conv_to_mask(mask);
    reg(mempmap.cam0.front_end, fe_interrupt_en) = value;
    return value;
}

unsigned fpga_frontend_get_interrupt_enabled(void)
{
    return irq_conv_from_mask(reg(mempmap.cam0.front_end, fe_interrupt_en));
}

int ipp_dzoom_write_reg(int offset, int value)
{
    if (!dzoom_offset_valid(offset))
        return -1;
    reg(mempmap.cam0.ipp.dzoom, static_cast<unsigned>(offset)) = static_cast<uint32_t>(value);
    return 0;
}

int ipp_dzoom_read_reg(int offset, int* value)
{
    if (value == nullptr || !dzoom_offset_valid(offset))
        return -1;
    *value = static_cast<int>(reg(mempmap.cam0.ipp.dzoom, static_cast<unsigned>(offset)));
    return 0;
}
}
