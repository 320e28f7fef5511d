// One accessor per register field of the FPGA blocks the drivers use. Each
// is one read, or one read-modify-write, of a 32-bit register through the
// partition pointers; all require the mapped window (fpgareg_init). Nothing
// here locks: callers that change one register from several threads
// serialise those calls themselves.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// System control word (block system_ctrl).
void fpga_system_ctrl_ddr3_reset_enable(void);
void fpga_system_ctrl_ddr3_reset_disable(void);
void fpga_system_ctrl_hdmi_enable(void);
void fpga_system_ctrl_hdmi_disable(void);
int fpga_system_ctrl_hdmi_enabled(void);
void fpga_system_ctrl_sdi_enable(void);
void fpga_system_ctrl_sdi_disable(void);
int fpga_system_ctrl_sdi_enabled(void);
void fpga_system_ctrl_videoport_enable(void);
void fpga_system_ctrl_videoport_disable(void);
int fpga_system_ctrl_videoport_enabled(void);
void fpga_system_ctrl_hdmi_testpattern_enable(void);
void fpga_system_ctrl_hdmi_testpattern_disable(void);
int fpga_system_ctrl_hdmi_testpattern_enabled(void);
void fpga_system_ctrl_sdi_testpattern_enable(void);
void fpga_system_ctrl_sdi_testpattern_disable(void);
int fpga_system_ctrl_sdi_testpattern_enabled(void);
void fpga_system_ctrl_dsp_testpattern_enable(void);
void fpga_system_ctrl_dsp_testpattern_disable(void);
int fpga_system_ctrl_dsp_testpattern_enabled(void);
void fpga_system_ctrl_dp_redriver_enable(void);
void fpga_system_ctrl_dp_redriver_disable(void);
int fpga_system_ctrl_dp_redriver_enabled(void);
void fpga_system_ctrl_dp_testpattern_enable(void);
void fpga_system_ctrl_dp_testpattern_disable(void);
int fpga_system_ctrl_dp_testpattern_enabled(void);
void fpga_system_ctrl_hdmi_480p_testpattern_enable(void);
void fpga_system_ctrl_hdmi_480p_testpattern_disable(void);
int fpga_system_ctrl_hdmi_480p_testpattern_enabled(void);
void fpga_system_ctrl_sdi_hd_enable(void);
void fpga_system_ctrl_zoom_pwm_forcelow(void);
void fpga_system_ctrl_zoom_pwm_release(void);

// System status: the levels of the interrupt inputs, DDR3 and frame-buffer
// errors, and the memory-interface error flags (write 1 clears).
int fpga_system_status_iris_pi(void);
int fpga_system_status_zoom_pi_wide(void);
int fpga_system_status_focus_pi(void);
int fpga_system_status_pll_video_locked(void);
int fpga_system_status_pll_sensor_master_locked(void);
int fpga_system_status_ddr3_init_done(void);
int fpga_system_status_ddr3_calibration_success(void);
int fpga_system_status_ddr3_calibration_fail(void);
int fpga_system_status_ddr3_afi_reset(void);
int fpga_system_status_framebuffer_0_error(void);
int fpga_system_status_noisefilter_rd_0_error(void);
int fpga_system_status_noisefilter_rd_1_error(void);
int fpga_system_status_noisefilter_wr_0_error(void);
int fpga_system_status_noisefilter_wr_1_error(void);
int fpga_system_status_emif_request_end_error(void);
void fpga_system_status_emif_request_end_error_clear(void);
int fpga_system_status_emif_write_error(void);
void fpga_system_status_emif_write_error_clear(void);
int fpga_system_status_emif_read_error(void);
void fpga_system_status_emif_read_error_clear(void);
// The interrupt bits of a source type: 0 video sync, 1 front end, 2 zoom end,
// 3 pan end, 4 tilt end (rising edges), 5 PLL lock (falling edge); 0 for
// any other type.
int fpga_system_status_get_interrupt_mask(int type);

// Identification and constants.
int fpga_get_sysid(void);
int fpga_get_hw_timestamp(void);
int fpga_get_sw_timestamp(void);
int fpga_get_system_frequency(void);

// Sensor SPI master: 1 when idle.
int sensorspi_idle(void);

// Sensor front end (block cam0.front_end).
void fpga_frontend_sensor_enable(void);
void fpga_frontend_sensor_disable(void);
void fpga_frontend_input_decoder_enable(void);
void fpga_frontend_input_decoder_disable(void);
void fpga_frontend_output_enable(void);
void fpga_frontend_output_disable(void);
void fpga_frontend_testpattern_enable(void);
void fpga_frontend_testpattern_disable(void);
void fpga_frontend_30p_enable(void);
void fpga_frontend_30p_disable(void);
int fpga_frontend_30p_enabled(void);
void fpga_frontend_sensor_imx121_enable(void);
void fpga_frontend_sensor_imx172_enable(void);
void fpga_frontend_reset(void);
int fpga_frontend_sensor_enabled(void);
int fpga_frontend_pll_locked(void);
int fpga_frontend_dpa_locked(void);
int fpga_frontend_data_aligned(void);
int fpga_frontend_pll_locked_changed(void);
int fpga_frontend_dpa_locked_changed(void);
int fpga_frontend_data_aligned_changed(void);
int fpga_frontend_crc_signature_changed(void);
int fpga_frontend_fifo_write_while_full(void);
int fpga_frontend_fifo_read_while_empty(void);
void fpga_frontend_clear_pll_locked_changed(void);
void fpga_frontend_clear_dpa_locked_changed(void);
void fpga_frontend_clear_data_aligned_changed(void);
void fpga_frontend_clear_crc_signature_changed(void);
int fpga_frontend_get_status(void);
void fpga_frontend_set_ver_total(int value);
void fpga_frontend_set_ver_backporch(int value);
void fpga_frontend_set_ver_active(int value);
void fpga_frontend_set_hor_total(int value);
void fpga_frontend_set_hor_backporch(int value);
void fpga_frontend_set_hor_ignore_start(int value);
void fpga_frontend_set_hor_active(int value);
int fpga_frontend_get_crc_signature(void);
// Interrupt flags and enables, as block flags (bits 0 to 10). The clear and
// enable calls return the register value written.
unsigned fpga_frontend_get_interrupt(void);
unsigned fpga_frontend_clear_interrupt(unsigned mask);
unsigned fpga_frontend_set_interrupt_enable(unsigned mask);
unsigned fpga_frontend_clear_interrupt_enable(unsigned mask);
unsigned fpga_frontend_get_interrupt_enabled(void);

// Digital zoom, pan and tilt (block cam0.ipp.dzoom); the current-value getters
// read the middle channel.
void ipp_dzoom_output_enable(void);
void ipp_dzoom_output_disable(void);
void ipp_dzoom_zoom_enable(void);
void ipp_dzoom_zoom_disable(void);
void ipp_dzoom_pan_enable(void);
void ipp_dzoom_pan_disable(void);
void ipp_dzoom_tilt_enable(void);
void ipp_dzoom_tilt_disable(void);
void ipp_dzoom_bypass_enable(void);
void ipp_dzoom_bypass_disable(void);
void ipp_dzoom_zoom_interrupt_enable(void);
void ipp_dzoom_zoom_interrupt_disable(void);
void ipp_dzoom_pan_interrupt_enable(void);
void ipp_dzoom_pan_interrupt_disable(void);
void ipp_dzoom_tilt_interrupt_enable(void);
void ipp_dzoom_tilt_interrupt_disable(void);
void ipp_dzoom_vsync_count_enable(void);
void ipp_dzoom_vsync_count_disable(void);
void ipp_dzoom_hsync_count_enable(void);
void ipp_dzoom_hsync_count_disable(void);
int ipp_dzoom_output_enabled(void);
int ipp_dzoom_zoom_ongoing(void);
int ipp_dzoom_end_of_zoom(void);
int ipp_dzoom_pan_ongoing(void);
int ipp_dzoom_end_of_pan(void);
int ipp_dzoom_tilt_ongoing(void);
int ipp_dzoom_end_of_tilt(void);
void ipp_dzoom_end_of_zoom_clear(void);
void ipp_dzoom_end_of_pan_clear(void);
void ipp_dzoom_end_of_tilt_clear(void);
int ipp_dzoom_get_active_width(void);
int ipp_dzoom_get_active_height(void);
int ipp_dzoom_get_current_stride(void);
int ipp_dzoom_get_current_pan(void);
int ipp_dzoom_get_current_tilt(void);
int ipp_dzoom_get_vsync_counter_west(void);
int ipp_dzoom_get_vsync_counter_east(void);
int ipp_dzoom_get_hsync_counter_west(void);
int ipp_dzoom_get_hsync_counter_east(void);
void ipp_dzoom_set_target_stride(int value);
void ipp_dzoom_set_stride_corr_fact_ch0(int value);
void ipp_dzoom_set_stride_corr_fact_ch2(int value);
void ipp_dzoom_set_delta_stride(int value);
void ipp_dzoom_set_acc_factor_stride(int value);
void ipp_dzoom_set_target_pan(int value);
void ipp_dzoom_set_delta_pan(int value);
void ipp_dzoom_set_acc_factor_pan(int value);
void ipp_dzoom_set_target_tilt(int value);
void ipp_dzoom_set_delta_tilt(int value);
void ipp_dzoom_set_acc_factor_tilt(int value);
// A register of the block by byte offset (a multiple of 4 up to 0x80, the
// block's last register): 0, or -1 with a log line for any other offset.
int ipp_dzoom_write_reg(int offset, int value);
int ipp_dzoom_read_reg(int offset, int* value);

#ifdef __cplusplus
}
#endif
