// Board-level switches and readings of the second board: main-board
// revision, sensor-board power, video outputs and test patterns, DDR3 and
// FPGA status, PLL lock, photo-interrupters and the fitted image sensor.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum system_ctrl_output {
    SYSTEM_CTRL_OUTPUT_HDMI = 0,
    SYSTEM_CTRL_OUTPUT_SDI = 1,
    SYSTEM_CTRL_OUTPUT_DSP = 2,
    SYSTEM_CTRL_OUTPUT_DP = 3,
};

// One line of a file (logical path) without its newline; an empty buffer
// and a log line when the file cannot be opened or read.
void read_line(const char* path, char* buffer, int size);
// Writes "<value>\n" to a sysfs power file; 0 or -1.
int set_sensorboard_power(const char* path, int value);

// Reads the main-board revision ('A' + 0..25; 0 with a log line for a
// missing or bad "/run/hwconfig/ver"), powers the sensor board off when on
// and forces the zoom PWM low. 0, or -1 when the power-off failed.
int system_ctrl_init(void);
// Powers the sensor board on, at least 2000 ms after it was powered off.
void system_ctrl_sensor_board_enable(void);
void system_ctrl_sensor_board_disable(void);
int system_ctrl_sensor_board_enabled(void);
int system_ctrl_get_mainboard_revision(void);

void system_ctrl_hdmi_enable(void);
void system_ctrl_hdmi_disable(void);
int system_ctrl_hdmi_enabled(void);
void system_ctrl_dp_redriver_enable(void);
void system_ctrl_dp_redriver_disable(void);
int system_ctrl_dp_redriver_enabled(void);
void system_ctrl_sdi_enable(void);
void system_ctrl_sdi_disable(void);
int system_ctrl_sdi_enabled(void);
void system_ctrl_videoport_enable(void);
void system_ctrl_videoport_disable(void);
int system_ctrl_videoport_enabled(void);
void system_ctrl_testpattern_enable(int output);
void system_ctrl_testpattern_disable(int output);
int system_ctrl_testpattern_enabled(int output);
void system_ctrl_testpattern_disableAll(void);
void system_ctrl_hdmi_480p_testpattern_enable(void);
void system_ctrl_hdmi_480p_testpattern_disable(void);
int system_ctrl_hdmi_480p_testpattern_enabled(void);

void system_ctrl_ddr3_0_reset(int on);
int system_ctrl_ddr3_0_init_ok(void);
int system_ctrl_ddr3_0_init_done(void);
int system_ctrl_ddr3_0_calibration_success(void);
int system_ctrl_ddr3_0_calibration_fail(void);
int system_ctrl_ddr3_0_afi_reset(void);
int system_status_framebuffer_error(void);
int system_ctrl_get_fpga_sysid(void);
int system_ctrl_get_fpga_hw_timestamp(void);
int system_ctrl_get_fpga_sw_timestamp(void);
int system_ctrl_get_system_frequency(void);
int system_ctrl_is_sys_plls_locked(void);
int system_ctrl_get_pi_focus(void);
int system_ctrl_get_pi_iris(void);
int system_ctrl_get_pi_zoom(void);
int system_status_emif_request_end_error(void);
int system_status_emif_write_error(void);
int system_status_emif_read_error(void);
void system_status_emif_request_end_error_clear(void);
void system_status_emif_write_error_clear(void);
void system_status_emif_read_error_clear(void);

// 1 when the sensor board reports an IMX121, else 0.
int system_ctrl_is_imx121(void);

#ifdef __cplusplus
}
#endif
