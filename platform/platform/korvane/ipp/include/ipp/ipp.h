// The image processing pipelines of the FPGA (IPP 0 and IPP 1): discovery,
// shadow-register updates, crop, zoom ramps, roll, sensor selection, frame
// counter, overlay, raw-sensor output and suspension; then the gains, colour
// matrix, black levels, noise filters and pipeline start-up.
//
// Threads: register operations run on the main thread and, for service
// commands, on a console client's task. As every procedural module that a
// console command calls directly, the driver holds its own lock: each
// operation that writes registers takes it, so a console task's write never
// interleaves with the main thread's. (A console command that changes a
// service object posts the change to the reactor thread through
// RemoteInvoker instead.) `ipp0_sensor_select_cb` runs outside the lock.
#pragma once

#include <cstdint>

#include "fpga/regio.h"

extern "C" {

// A crop in normalised units: x and y from -1 to 1 (y scaled by the width),
// zoom the crop width (2 = the whole width), roll in degrees.
struct ipp_crop_params {
    float x;
    float y;
    float zoom;
    float roll;
};

// Crop units of the digital zoom block: half pixels and 1/8192 scale.
#define IPP_X_MIN 192u
#define IPP_X_MAX 10114u
#define IPP_X_CENTRE 5057u
#define IPP_Y_MIN 32u
#define IPP_Y_MAX 5834u
#define IPP_Y_CENTRE 2917u
#define IPP_Z_MIN 8192u
#define IPP_Z_MAX 21527u
// The sensor's nominal vertical read-out window start.
#define IPP_VWINPOS_NOMINAL 243

// The bound of a shadow-register wait: three frames.
#define IPP_SHREGS_WAIT_MS 100

// Called with the sensor index before IPP 0 switches sensors; does nothing
// until the application installs its hook.
extern void (*ipp0_sensor_select_cb)(int sensor);
void null_ipp0_sensor_select_cb(int sensor);

// Pipelines present in the loaded design: 0, 1 or 2.
int ipp_count(void);
// The pipeline's 39 block pointers; an index out of range is fatal.
k90305_block* get_ipp(int ipp);

// Shadow registers.
void ipp_update_regs(int ipp);
void ipp_freeze_and_update_regs(int ipp);
// 0 when the load is done (or nothing waits for one), -1 when the pipeline
// did not report it within IPP_SHREGS_WAIT_MS.
int ipp_wait_for_shregs_done(int ipp);
int ipp_is_shregs_done(int ipp);

// Geometry.
void ipp_crop(int ipp, int vwinpos, const struct ipp_crop_params* crop);
void pan_tilt_zoom(int ipp, uint32_t x, uint32_t y, uint32_t zoom, uint32_t zoom2, uint32_t xstep, uint32_t ystep,
                   uint32_t zstep, uint32_t xramp, uint32_t yramp, uint32_t zramp);
struct ipp_crop_params current_crop(int ipp, int vwinpos);
struct ipp_crop_params target_crop(int ipp, int vwinpos);
// Each mode: 0 towards the low end, 1 towards the high end, 2 hold.
void ramp_start(int ipp, int xmode, int ymode, int zmode);
void ipp_roll(int ipp, double angle);
int ipp_is_roll_valid(int ipp, int vwinpos, const struct ipp_crop_params* crop);
void init_pan_tilt_zoom(k90305_block* group);
void init_dzoom_and_roll(k90305_block* group);
// The scaler's zoom class for a zoom target.
uint32_t ipp_zoom_class(uint32_t zoom);

// Sensor selection.
void ipp_sensor_select(int ipp, int sensor);
int ipp_sensor_select_get(int ipp);
// Routes the sensor-select block before the pipelines start: +0x08 = 0 and
// +0x0C = 1 mod ipp_count() (0 when the design has no pipeline).
void ipp_sensor_select_init(void);

// Output and frames.
uint32_t get_frame_counter(void);
void framebuffer_control_read_enable(k90305_block* group, int on);
void ipp_output_raw_sensor(int ipp, int on);
void ipp_raw_sensor_crop(int ipp, int x, int y);

// Overlay (IPP 0).
void clear_overlay(void);
void init_overlay(void);
void set_overlay_mode(int mode);
int get_overlay_mode(void);

// Suspension.
void ipp_suspend(k90305_block* table);
int ipp_suspended(k90305_block* table);
void ipp_resume(k90305_block* table);
int sensor_is_ipp2_available(void);
void sensor_enable_ipp2(int on);
int sensor_get_ipp2_status(void);

// Gains (1024 = 1.0), colour matrix (512 = 1.0) and black levels.
extern const int32_t zero_digital_gains[3];
extern const int32_t default_digital_gains[3];
extern const int32_t default_matrix[9];
extern const int32_t bypass_matrix[9];
void ipp_set_digital_gains(int ipp, const int32_t gains[3]);
void ipp_set_digital_gains_internal(k90305_block* group, const int32_t gains[3]);
void iowrite_m00037_digital_gain_gain_red(k90305_block block, uint32_t value);
void iowrite_m00037_digital_gain_gain_green(k90305_block block, uint32_t value);
void iowrite_m00037_digital_gain_gain_blue(k90305_block block, uint32_t value);
// Leaves `out` unchanged unless both halves hold the same gains.
void get_digital_gains(int ipp, int32_t out[3]);
void ipp_set_cc_coeff(int ipp, const int32_t weights[9]);
void ipp_bypass_cc(int ipp);
void iowrite_m00380_colour_correction_rr_weight(k90305_block block, uint32_t value);
void iowrite_m00380_colour_correction_gr_weight(k90305_block block, uint32_t value);
void iowrite_m00380_colour_correction_br_weight(k90305_block block, uint32_t value);
void iowrite_m00380_colour_correction_rg_weight(k90305_block block, uint32_t value);
void iowrite_m00380_colour_correction_gg_weight(k90305_block block, uint32_t value);
void iowrite_m00380_colour_correction_bg_weight(k90305_block block, uint32_t value);
void iowrite_m00380_colour_correction_rb_weight(k90305_block block, uint32_t value);
void iowrite_m00380_colour_correction_gb_weight(k90305_block block, uint32_t value);
void iowrite_m00380_colour_correction_bb_weight(k90305_block block, uint32_t value);
void ipp_set_blacklevel_red(int ipp, uint32_t value);
void ipp_set_blacklevel_green(int ipp, uint32_t value);
void ipp_set_blacklevel_blue(int ipp, uint32_t value);

// Noise filters. Colour 0 red, 1 green, 2 blue; setters write both halves,
// getters read the west half.
void ipp_blfilter_set_diffstr_scaler(int ipp, int colour, float value);
float ipp_blfilter_get_diffstr_scaler(int ipp, int colour);
void ipp_tfilter_set_read_noise_var(int ipp, int colour, float value);
float ipp_tfilter_get_read_noise_var(int ipp, int colour);
void ipp_tfilter_set_black_offset(int ipp, int colour, float value);
float ipp_tfilter_get_black_offset(int ipp, int colour);
void ipp_tfilter_set_mstat_threshold(int ipp, int colour, float value);
float ipp_tfilter_get_mstat_threshold(int ipp, int colour);
void ipp_nest_set_conversion_gain(int ipp, int colour, float value);
float ipp_nest_get_conversion_gain(int ipp, int colour);
void ipp_nest_set_black_offset(int ipp, int colour, float value);
float ipp_nest_get_black_offset(int ipp, int colour);
void ipp_nest_set_read_noise_var(int ipp, float value);
float ipp_nest_get_read_noise_var(int ipp);
void ipp_nest_set_fixed_noise_var(int ipp, float value);
float ipp_nest_get_fixed_noise_var(int ipp);
float ipp_nest_get_noise_var_scale(float g);
void ipp_blfilter_bypass_enable(int ipp);
void ipp_blfilter_bypass_disable(int ipp);
int ipp_blfiler_is_bypass_enabled(int ipp);
void set_noise_reduction_enable(int ipp, int on);
void ipp_rtfilter_set_threshold(int ipp, int channel, float value);
float ipp_rtfilter_get_threshold(int ipp);
void ipp_rtfilter_bypass_enable(int ipp);
void ipp_rtfilter_bypass_disable(int ipp);
int ipp_rtfilter_is_enabled(int ipp);

// Start-up. `base` is the pipeline's FPGA memory base.
#define IPP0_MEMORY_BASE 0x0u
#define IPP1_MEMORY_BASE 0x8000000u
void init_ipp(k90305_block* group, uint32_t base);
void init_nf(k90305_block* group, uint32_t base, int enable);
}
