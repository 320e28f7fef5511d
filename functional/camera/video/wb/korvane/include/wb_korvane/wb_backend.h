// White balance on this camera's hardware: white-point candidates of each
// sensor from the FPGA white-balance statistics, and colour matrix, digital
// gains and black levels written into the image pipelines.
#pragma once

#include <stdint.h>

#include "wb/wb.h"

extern "C" {

#define WB_NUM_CAMERA_MATRICES 7

extern const wb_backend_ops korvane_wb_backend;

// Camera RGB -> XYZ of the sensors, column by column.
extern const float M_RGB2XYZ_KORVANE[WB_NUM_CAMERA_MATRICES][9];

// Which cells the measurement used: byte (x * 45 + y) * 4 + sensor; 1 a
// cell of the active candidate or overlap region, 2 of sensor 2's second
// overlap region, 0 any other.
extern uint8_t whitebalsections[WB_GRID_WIDTH * WB_GRID_HEIGHT * WB_NUM_SENSORS];

void wb_backend_init(wb_state* wb);
int wb_backend_set_color_matrix(wb_state* wb, int sensor, int index);
void wb_backend_bypass(void);
void wb_backend_save(wb_state* wb);
int wb_backend_restore(wb_state* wb);
void wb_backend_debug_print(bool flag, const char* format, ...) __attribute__((format(printf, 2, 3)));
int wb_backend_get_smart_stat_wp_rgb(wb_state* wb);
int wb_backend_check_rgb_threshold(wb_state* wb);
int wb_backend_get_black_offset(wb_state* wb);
int wb_backend_update(wb_state* wb);
bool wb_backend_zoom_position_exceeds_limit(wb_state* wb);
int wb_backend_get_slected_sensors(wb_state* wb);

struct wbstat_cell;
// A cell's black-corrected mean pixel R', G', B' from its statistics sums,
// with the black level `black` of a 12-bit pixel.
void wb_backend_cell_rgb(const wbstat_cell& cell, float black, float out[3]);
// The sensor black level of a 12-bit pixel.
float wb_backend_pixel_black(void);

// Marks in `out` the dominant cluster of `hist` among the bins where `lut`
// is set (40 x 40 tables, row * 40 + column); -1 with `out` untouched when
// no such bin has a count.
int findMaxGRGB(const uint8_t* lut, const uint16_t* hist, uint8_t* out);
}
