// The sensor front end: the FPGA block that receives the image sensor's
// data, locks to it, applies its timing and can show a test pattern. Every
// call requires the mapped register window.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The front end's interrupt flags: PLL, DPA and alignment changes and the
// two FIFO faults (the CRC-signature flag is not one of them).
#define FRONTEND_INTERRUPT_GROUP 0x370u

void frontend_sensor_enable(int flag);
void frontend_input_decoder_enable(int flag);
void frontend_output_enable(int flag);
void frontend_test_pattern_enable(int flag);
void frontend_30p_enable(int flag);
// Non-zero selects the IMX121 sensor type, zero the IMX172.
void frontend_imx121_enable(int flag);

int frontend_is_sensor_enable_ready(void);
int is_frontend_30p_enabled(void);
int frontend_status(void);
int frontend_is_pll_locked(void);
int frontend_is_dpa_locked(void);
int frontend_is_data_aligned(void);
int frontend_is_pll_locked_changed(void);
int frontend_is_dpa_locked_changed(void);
int frontend_is_data_aligned_changed(void);
int frontend_is_signature_changed(void);
void frontend_clear_pll_locked_changed(void);
void frontend_clear_dpa_locked_changed(void);
void frontend_clear_data_aligned_changed(void);
void frontend_clear_signature_changed(void);
int frontend_signature(void);

void frontend_interrupt_enable(int flag);
void frontend_interrupt_clear(void);
// 1 when any flag (bits 0 to 10) is both set and enabled.
int frontend_is_interrupt_set(void);

// Programs the timing registers for the active sensor.
void frontend_set_sensor_timing(void);
// Resets the block and restores its defaults; 0 (a failure is logged).
int frontend_reset(void);
// 0 once the PLL has stayed locked for 20 ms, -1 after 100 tries.
int frontend_wait_for_pll_stable(void);

#ifdef __cplusplus
}
#endif
