// The motor framework: the one entry point to the second board's eight
// motors, addressed by id. It forwards each call to the motor's driver,
// turns driver failures into one result convention, records failures of
// motion, power and calibration in a process-wide error mask, limits the
// error lines per motor and sets the kernel driver's move timeout before
// each move. Calls for one motor come from one thread at a time.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "motor/motor_funcs.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    FOCUS = 0,
    IRIS = 1,
    PAN = 2,
    TILT = 3,
    ZOOM = 4,
    DIGZOOM = 5,
    DIGPAN = 6,
    DIGTILT = 7,
    MOTOR_COUNT = 8,
};

// The drive parameter that holds a pan or tilt drive's serial number.
#define MOTOR_PARAM_SERIAL 0x10180004
#define MOTOR_PAN_TILT_DEBUG_DATA_LENGTH 512

// The zoom motor's stop modes, range and wanted hardware direction; the
// framework keeps the caller's pointer.
struct motor_zoom_config {
    int brake_min_movement;
    int brake_stop_delta;
    int off_min_movement;
    int off_stop_delta;
    int range_min;
    int range_max;
    int hw_flipped;
};

// Status calls: 0, 1 when the driver failed, -1 without the operation.
int motor_get_range(int id, int* min, int* max);
int motor_get_outer_range(int id, int* min, int* max);
int motor_flip(int id, int flipped);
int motor_flip_hwdir(int id);
int motor_set_speed_profile(int id, int index, int value1, int value2);
int motor_get_speed_profile(int id, int index, int* value1, int* value2);
int motor_set_param(int id, int parameter, const uint8_t data[4], int length);
int motor_get_param(int id, int parameter, uint8_t data[4]);
int motor_set_mode(int id, int mode);
int motor_write_reg(int id, int reg, int value);
int motor_read_reg(int id, int reg, int* value);
int motor_set_manual_pos_time(int id, int time);
int motor_pi_led_enable(int id);
int motor_pi_led_disable(int id);
int motor_power_on(int id);
int motor_power_off(int id);

// Motion calls: the driver's result, -2 without the operation.
int motor_move_to_dir(int id, int direction, int speed);
int motor_move_to_pos(int id, int position, int speed);
int motor_wait_completion(int id);
int motor_stop(int id);

// Value calls: the value, 0 without the operation or after a failure.
int motor_get_currentpos(int id);
int motor_get_initpos(int id);
uint8_t motor_get_maxspeed(int id);
int motor_is_moving(int id);
int motor_is_flipped(int id);
int motor_is_calibrated(int id);
int motor_is_hw_flipped(int id);
int motor_wait_for_event(int id);
int motor_get_manual_pos_time(int id);
int motor_get_mode(int id);
int motor_get_force(int id);
uint8_t motor_pi_led_is_enabled(int id);
uint8_t motor_pi_get(int id);

// Plain calls: the driver's result, -1 without the operation.
int motor_get_fd(int id);
int motor_get_extenc_corr(int id, int index, int* value);
int motor_set_extenc_corr(int id, int index, unsigned value);
int motor_set_brake_mode(int id, int mode);
int motor_is_brake_enabled(int id);
int motor_set_min_movement(int id, int value);
int motor_get_min_movement(int id);
int motor_set_stop_delta(int id, int value);
int motor_get_stop_delta(int id);

int motor_set_range(int id, int min, int max);
int motor_set_force(int id, int force);
int motor_calibrate(int id, char* text, int size);
int motor_test_goto_pi(int id, int* first, int* second, char* text, int size);
int motor_get_timeout(int id);
const char* motor_get_name(int id);
struct motor_device* motor_device_get(int id);
void motor_config(int id, const struct motor_zoom_config* cfg);
int camera_hwconfig_has_iris(void);

// Opens, powers, calibrates and subscribes one motor; 0 or non-zero.
int motor_init(int id);
int motor_exit(int id);
// Opens every motor and its timeout attribute without powering or moving
// it; non-zero when any open failed.
int motor_init_fd_only(void);
void motor_exit_fd_only(void);

int motor_error_init(void);
void motor_error_exit(void);
// 1 with the mask stored when any failure was recorded.
int motor_error_is_error(unsigned* mask);
void motor_error_set_error(int id);

// The kernel driver's move timeout, through "/sys/class/motor/<name>/timeout"
// (units of 10 ms); milliseconds here.
int motor_timeout_init(int id);
void motor_timeout_exit(int id);
int motor_timeout_get(int id);
int motor_timeout_set(int id, int ms);
int motor_timeout_get_adapted(int id, int speed);

int motor_zoom_stop_mode(int brake, int min_movement, int stop_delta);
int motor_get_brake_mode_min_movement(int id);
int motor_get_brake_mode_stop_delta(int id);
int motor_get_off_mode_min_movement(int id);
int motor_get_off_mode_stop_delta(int id);

// Tilt drive compensation (tilt only).
int motor_is_hall_compensation_allowed(int id);
int motor_is_hall_compensation_enabled(int id);
int motor_enable_hall_compensation(int id);
int motor_disable_hall_compensation(int id);
int motor_enable_compensation(int id);
int motor_disable_compensation(int id);
int is_motor_compensated(int id);

// Pan and tilt drive debug capture.
int motor_pan_tilt_debug_data_start(int id, unsigned channels, int setting);
int motor_pan_tilt_debug_data_stop(int id, int* samples, unsigned count);
int motor_get_pan_tilt_debug_data_length(void);

// The drive serial number of pan or tilt as text; 0, or -1 with "No ser#"
// or a log line when the buffer is too small.
int motor_get_sno(int id, char* buffer, size_t size);
// The drive's serial word, assembled from its parameter bytes; the result of
// the parameter read, the word left alone when it fails.
int motor_get_serial(int id, uint32_t* serial);
// A serial word printed as the drive's number: 80 (pan) or 81 (tilt), then
// the word, of which a top byte of 0xFF leaves only the low 16 bits. The
// length that snprintf reports.
int motor_format_serial(int id, uint32_t serial, char* buffer, size_t size);

#ifdef __cplusplus
}
#endif
