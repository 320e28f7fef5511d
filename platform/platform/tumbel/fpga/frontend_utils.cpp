#include "fpga/frontend_utils.h"

#include <cstdint>

#include "fpga/fpga_regs.h"
#include "fpga/fpgareg.h"
#include "logging/hlog.h"
#include "sensor/sensor.h"
#include "tumbel_runtime/tumbel_clock.h"

namespace {

constexpr unsigned pll_settle_ms = 20;
constexpr int pll_attempts = 100;

void either(int flag, void (*on)(void), void (*off)(void))
{
    if (flag)
        on();
    else
        off();
}

} // namespace

extern "C" {

void frontend_sensor_enable(int flag)
{
    either(flag, fpga_frontend_sensor_enable, fpga_frontend_sensor_disable);
}

void frontend_input_decoder_enable(int flag)
{
    either(flag, fpga_frontend_input_decoder_enable, fpga_frontend_input_decoder_disable);
}

void frontend_output_enable(int flag)
{
    either(flag, fpga_frontend_output_enable, fpga_frontend_output_disable);
}

void frontend_test_pattern_enable(int flag)
{
    either(flag, fpga_frontend_testpattern_enable, fpga_frontend_testpattern_disable);
}

void frontend_30p_enable(int flag)
{
    either(flag, fpga_frontend_30p_enable, fpga_frontend_30p_disable);
}

void frontend_imx121_enable(int flag)
{
    either(flag, fpga_frontend_sensor_imx121_enable, fpga_frontend_sensor_imx172_enable);
}

int frontend_is_sensor_enable_ready(void)
{
    return fpga_frontend_sensor_enabled();
}
int is_frontend_30p_enabled(void)
{
    return fpga_frontend_30p_enabled();
}
int frontend_status(void)
{
    return fpga_frontend_get_status();
}
int frontend_is_pll_locked(void)
{
    return fpga_frontend_pll_locked();
}
int frontend_is_dpa_locked(void)
{
    return fpga_frontend_dpa_locked();
}
int frontend_is_data_aligned(void)
{
    return fpga_frontend_data_aligned();
}
int frontend_is_pll_locked_changed(void)
{
    return fpga_frontend_pll_locked_changed();
}
int frontend_is_dpa_locked_changed(void)
{
    return fpga_frontend_dpa_locked_changed();
}
int frontend_is_data_aligned_changed(void)
{
    return fpga_frontend_data_aligned_changed();
}
int frontend_is_signature_changed(void)
{
    return fpga_frontend_crc_signature_changed();
}
void frontend_clear_pll_locked_changed(void)
{
    fpga_frontend_clear_pll_locked_changed();
}
void frontend_clear_dpa_locked_changed(void)
{
    fpga_frontend_clear_dpa_locked_changed();
}
void frontend_clear_data_aligned_changed(void)
{
    fpga_frontend_clear_data_aligned_changed();
}
void frontend_clear_signature_changed(void)
{
    fpga_frontend_clear_crc_signature_changed();
}
int frontend_signature(void)
{
    return fpga_frontend_get_crc_signature();
}

void frontend_interrupt_enable(int flag)
{
    if (flag)
        fpga_frontend_set_interrupt_enable(FRONTEND_INTERRUPT_GROUP);
    else
        fpga_frontend_clear_interrupt_enable(FRONTEND_INTERRUPT_GROUP);
}

void frontend_interrupt_clear(void)
{
    fpga_frontend_clear_interrupt(FRONTEND_INTERRUPT_GROUP);
}

int frontend_is_interrupt_set(void)
{
    return (fpga_frontend_get_interrupt() & fpga_frontend_get_interrupt_enabled()) != 0 ? 1 : 0;
}

void frontend_set_sensor_timing(void)
{
    const sensor_frontend_timing* timing = sensor_get_frontend_timing();
    fpga_frontend_set_ver_active(2168);
    fpga_frontend_set_hor_backporch(20);
    fpga_frontend_set_hor_active(1924);
    fpga_frontend_set_ver_total(timing->ver_total);
    fpga_frontend_set_ver_backporch(timing->ver_backporch);
    fpga_frontend_set_hor_total(static_cast<int>(static_cast<uint32_t>(timing->hor_total) >> 2));
    uint32_t s = static_cast<uint32_t>(timing->ignore_s);
    uint32_t t = static_cast<uint32_t>(timing->ignore_t);
    uint32_t u = static_cast<uint32_t>(timing->ignore_u);
    fpga_frontend_set_hor_ignore_start(static_cast<int>((s + t + ((u - 3848u) >> 1)) >> 1));
}

int frontend_reset(void)
{
    fpga_frontend_reset();
    if (fpgareg_frontend_set_default() != 0)
        hlog_error("frontend_utils: Failed to set default values\n");
    return 0;
}

int frontend_wait_for_pll_stable(void)
{
    for (int attempt = 0; attempt < pll_attempts; ++attempt) {
        if (frontend_is_pll_locked()) {
            frontend_clear_pll_locked_changed();
            tumbel_clock_msleep(pll_settle_ms);
            if (!frontend_is_pll_locked_changed())
                return 0;
        } else {
            tumbel_clock_msleep(pll_settle_ms);
        }
    }
    return -1;
}
}
