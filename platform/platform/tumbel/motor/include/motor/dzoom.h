// The FPGA's digital zoom, pan and tilt engines: limits and speed tables of
// the crop's moves, targets in the dzoom block's registers, and the end of
// a move through subscriptions to the FPGA event dispatcher. For one
// controlling thread; the dispatcher must run before an engine's init.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// Position 32 is the widest view, 8160 the narrowest; stride = 16384 - position.
#define DZOOM_MINPOS 32
#define DZOOM_MAXPOS 8160
#define DPAN_LIMIT 1924
#define DTILT_LIMIT 1084
#define DPTZ_MAXSPEED 4

int dzoom_init(void);
int dzoom_exit(void);
int dzoom_is_initialized(void);
void dzoom_disable(void);
void dzoom_bypass(int on);
int dzoom_get_range(int* min, int* max);
int dzoom_set_range(int min, int max);
int dzoom_get_currentstride(void);
int dzoom_get_currentpos(void);
int dzoom_get_maxspeed(void);
void dzoom_set_delta_stride(int index, int step);
int dzoom_get_delta_stride(int index);
int dzoom_is_moving(void);
int dzoom_end_of_zoom(void);
void dzoom_set_speed(int speed);
void dzoom_stop(void);
int dzoom_move_to_dir(int direction, int speed);
int dzoom_move_to_pos(int position, int speed);
int dzoom_move_to_corrected_stride(int stride, int ch0, int ch2);
// 1 when the move ended or 3000 ms ran out, 0 when the wait failed or no
// move was in progress.
int dzoom_wait_completion(void);
// The number of attempts (1 to 20) it took the output to show 1924 x 1084
// frames with running sync counters; -1 after 20 failed attempts.
int dzoom_enable_and_verify(void);
void dzoom_set_fd(int fd);
int dzoom_get_fd(void);
int dzoom_write_reg(int reg, int value);
int dzoom_read_reg(int reg, int* value);

int dpan_init(void);
int dpan_exit(void);
int dpan_is_initialized(void);
void dpan_get_native_range(int* min, int* max);
int dpan_get_range(int* min, int* max);
int dpan_set_range(int min, int max);
int dpan_get_maxspeed(void);
void dpan_set_delta_pan(int index, int step);
int dpan_get_delta_pan(int index);
int dpan_is_moving(void);
int dpan_end_of_pan(void);
void dpan_set_speed(int speed);
int dpan_clamp_pan(int position);
int dpan_get_currentpos(void);
void dpan_stop(void);
int dpan_wait_completion(void);
void dpan_set_fd(int fd);
int dpan_get_fd(void);
int dpan_move_to_dir(int direction, int speed);
int dpan_move_to_pos(int position, int speed);
int reset_dpan_pos(void);

int dtilt_init(void);
int dtilt_exit(void);
int dtilt_is_initialized(void);
void dtilt_get_native_range(int* min, int* max);
int dtilt_get_range(int* min, int* max);
int dtilt_set_range(int min, int max);
int dtilt_get_maxspeed(void);
void dtilt_set_delta_tilt(int index, int step);
int dtilt_get_delta_tilt(int index);
int dtilt_is_moving(void);
int dtilt_end_of_tilt(void);
void dtilt_set_speed(int speed);
int dtilt_clamp_tilt(int position);
int dtilt_get_currentpos(void);
void dtilt_stop(void);
int dtilt_wait_completion(void);
void dtilt_set_fd(int fd);
int dtilt_get_fd(void);
int dtilt_move_to_dir(int direction, int speed);
int dtilt_move_to_pos(int position, int speed);
int reset_dtilt_pos(void);

#ifdef __cplusplus
}
#endif
