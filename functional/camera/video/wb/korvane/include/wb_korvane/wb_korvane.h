// The camera's white balance as the application and the console use it:
// the program's one white-balance record over this camera's back end.
// Functions other than init answer as the core does for a missing record
// (-1 or 0) before `wb_korvane_init` and after `wb_korvane_exit`.
#pragma once

#include "wb/wb.h"

extern "C" {

// Needs the statistics and image pipelines only; the application starts
// white balance first of image control, before focus and exposure.
wb_state* wb_korvane_init(void);
void wb_korvane_exit(void);
// Syncs the white-balance statistics, then one white-balance step.
int wb_korvane_task(void);
// The digital gain factors R, G, B.
float* wb_korvane_get_dgain(float out[3]);
wb_state* wb_korvane_get_obj(void);
int wb_korvane_is_diagnostics_on(void);
void wb_korvane_show_diagnostics(int on);
// The cell map byte of cell (x, y) for the sensor that feeds pipeline 0; 0
// outside the grid.
int wb_korvane_get_smart_matrix_cell(int x, int y);
int wb_korvane_zoom_position_exceeds_limit(void);

int wb_korvane_set_temperature(int kelvin);
int wb_korvane_get_temperature(void);
int wb_korvane_set_manual_index(int index);
int wb_korvane_get_manual_index(void);
int wb_korvane_get_current_index(void);
int wb_korvane_get_maximum_index(void);
int wb_korvane_get_mode(void);
int wb_korvane_set_mode(int mode);
int wb_korvane_set_auto_mode(void);
int wb_korvane_set_manual_mode(void);
int wb_korvane_bypass(void);
int wb_korvane_stop(void);
int wb_korvane_resume(void);
wb_state* wb_korvane_debug_on(void);
wb_state* wb_korvane_debug_off(void);
int wb_korvane_set_manual_tint(int sensor, int tint);
int wb_korvane_set_whitepoint(int kelvin);
int wb_korvane_get_whitepoint(void);
int wb_korvane_get_whitepoint_range(int* min_out, int* max_out);
int wb_korvane_set_smart(int mask);
int wb_korvane_get_smart(void);
int wb_korvane_set_color_matrix(int sensor, int index);
int wb_korvane_get_color_matrix_index(int sensor);
wb_state* wb_korvane_info(void);
int wb_korvane_set_zoom_limit(int value);
int wb_korvane_get_zoom_limit(void);
}
