// Automatic white balance of the four sensors: one state record, a state
// machine that decides how fast the rendering follows the measured colour
// temperature, and a table of back-end operations through which it reaches
// the statistics and the image pipelines. Results: 0 success, -1 failure.
//
// All 3x3 matrices (except the Bradford matrix and its inverse) are stored
// column by column: element (row r, column c) at index 3c + r.
#pragma once

#include <stdbool.h>
#include <stdint.h>

extern "C" {

#define WB_NUM_SENSORS 4
#define WB_NUM_IPPS 2
#define WB_GRID_WIDTH 78
#define WB_GRID_HEIGHT 45
#define WB_RATIO_BINS 40
#define WB_MAX_MANUAL_INDEX 15

enum wb_mode { WB_MODE_AUTO = 0, WB_MODE_MANUAL = 1, WB_MODE_BYPASS = 2 };

enum wb_state_id { WB_MANUAL = 0, WB_STOP = 1, WB_AUTO_START = 2, WB_AUTO_IDLE = 3, WB_AUTO_ADJUST = 4 };

// Option bits of `smart`.
enum {
    WB_SMART_BB_TRACKING = 0x001,
    WB_SMART_BANANA = 0x002,
    WB_SMART_MAX = 0x004,
    WB_SMART_GRID_BINS = 0x008,
    WB_SMART_REFERENCE_ONLY = 0x010,
    WB_SMART_NO_ADJUST = 0x020,
    WB_SMART_ADAPTED_DIAGRAM = 0x040,
    WB_SMART_NO_OFFSETS = 0x080,
    WB_SMART_OVERLAP_OFFSETS = 0x100,
    WB_SMART_CHAINED_OVERLAPS = 0x200,
    WB_SMART_MASK = 0xFFF,
};

enum { WB_ERROR_NONE = 0, WB_ERROR_RANGE = 3, WB_ERROR_WHITEPOINT = 4 };

struct wb_sensor_data {
    float sel_rgb[3], sel_xyz[3];
    float grayw_rgb[3], grayw_xyz[3];
    float max_rgb[3], max_xyz[3];
    float banana_rgb[3], banana_xyz[3];
    float overlap_rgb[3], overlap_xyz[3];
    float overlap2_rgb[3], overlap2_xyz[3];
    int max_cells, banana_cells, overlap_cells, overlap2_cells;
    double grayw_dsqr, max_dsqr, banana_dsqr, overlap_dsqr, overlap2_dsqr;
    double dy, dx;
    float rgb2xyz[9];
    float xyz2rgb[9];
    int matrix_index;
    // Index column * 45 + row.
    uint8_t gr_bin[WB_GRID_WIDTH * WB_GRID_HEIGHT];
    uint8_t gb_bin[WB_GRID_WIDTH * WB_GRID_HEIGHT];
    // Row: green/red bin, column: green/blue bin.
    uint16_t ratio_hist[WB_RATIO_BINS * WB_RATIO_BINS];
    uint8_t max_mask[WB_RATIO_BINS * WB_RATIO_BINS];
    int rgb_cells;
    int max_index, banana_index, grayw_index, overlap_index, overlap2_index;
    int tint;
    float bradford[9];
    float adapted_rgb2xyz[9];
};

struct wb_ipp_data {
    int sensor;
    float mtot[9];
    uint32_t dgain_reg[3];
    int16_t cc_reg[9];
    int black_reg[3];
    float scale;
    bool changed;
};

struct wb_state;

struct wb_backend_ops {
    void (*init)(wb_state* wb);
    int (*set_color_matrix)(wb_state* wb, int sensor, int index);
    void (*bypass)(void);
    void (*save)(wb_state* wb);
    int (*restore)(wb_state* wb);
    void (*debug_print)(bool flag, const char* format, ...) __attribute__((format(printf, 2, 3)));
    int (*get_smart_stat_wp_rgb)(wb_state* wb);
    int (*check_rgb_threshold)(wb_state* wb);
    int (*get_black_offset)(wb_state* wb);
    int (*update)(wb_state* wb);
    bool (*zoom_position_exceeds_limit)(wb_state* wb);
    int (*get_slected_sensors)(wb_state* wb);
};

struct wb_state {
    int mode;
    int state;
    int saved_state;
    int error;
    bool debug;
    int manual_index;
    int manual_table_index;
    int max_manual_index;
    int target_index;
    int black_offset;
    float current_wp[3];
    int current_index;
    int measured_index;
    int whitepoint;
    int target_cct;
    float measured_wp[3];
    double dsqr;
    float dgain[3];
    float inv_bradford[9];
    bool update_needed;
    bool diagnostics;
    int smart;
    int fine_count;
    int adjust_count;
    int zoom_limit;
    uint16_t fine_frames;
    uint16_t adjust_frames;
    uint16_t rgb_threshold;
    uint16_t cct_min_index;
    uint16_t cct_max_index;
    const wb_backend_ops* ops;
    int ipp_count;
    unsigned sensor_count;
    wb_ipp_data* ipps[WB_NUM_IPPS];
    wb_sensor_data* sensors[WB_NUM_SENSORS];
};

extern const char* const wb_state_strings[5];
// The name of a state, "Unknown" out of range.
const char* wb_state_name(int state);

// Life cycle and frame step.
wb_state* wb_init(const wb_backend_ops* ops);
wb_state* wb_exit(wb_state* wb);
int wb_task(wb_state* wb);

// Mode and state.
int wb_get_mode(wb_state* wb);
int wb_set_mode(wb_state* wb, int mode);
int wb_set_auto_mode(wb_state* wb);
int wb_set_manual_mode(wb_state* wb);
int wb_bypass(wb_state* wb);
int wb_stop(wb_state* wb);
int wb_resume(wb_state* wb);
wb_state* wb_debug_on(wb_state* wb);
wb_state* wb_debug_off(wb_state* wb);

// Manual colour temperature.
int wb_set_manual_index(wb_state* wb, int index);
int wb_set_temperature(wb_state* wb, int kelvin);
int wb_get_manual_index(wb_state* wb);
int wb_get_maximum_index(wb_state* wb);
int wb_get_current_index(wb_state* wb);
int wb_get_temperature(wb_state* wb);

// Targets and options.
int wb_set_whitepoint(wb_state* wb, int kelvin);
int wb_get_whitepoint(wb_state* wb);
int wb_get_whitepoint_range(wb_state* wb, int* min_out, int* max_out);
int wb_set_smart(wb_state* wb, int mask);
int wb_get_smart(wb_state* wb);
int wb_set_manual_tint(wb_state* wb, int sensor, int tint);
int wb_set_color_matrix(wb_state* wb, int sensor, int index);
int wb_get_color_matrix_index(wb_state* wb, int sensor);
int wb_set_zoom_limit(wb_state* wb, int value);
int wb_get_zoom_limit(wb_state* wb);
wb_state* wb_info(wb_state* wb);

// Colour science (wb_data).
int compute_xyz_from_rgb(const float matrix[9], const float rgb[3], float out[3]);
void bradford_matrix(float out[9], const float src[3], const float dst[3], const wb_state* wb);
int compute_color_temp_xyz(wb_state* wb, const float xy[3], int* index_out, double* dsqr_out);
int compute_color_temp(wb_state* wb);
int compute_smartstat_xyz(wb_state* wb);
int compute_measured_wp(wb_state* wb);
int compute_current_temp_xyz(wb_state* wb, int index);
int compute_total_color_matrix(wb_state* wb);
// The inverse of a 3x3 matrix (adjugate over determinant); 0, or -1 with
// `out` untouched when the determinant is 0.
int wb_matrix_inverse(const float in[9], float out[9]);
// out = a * b, all column by column; `out` may be `a` or `b`.
void wb_matrix_multiply(const float a[9], const float b[9], float out[9]);

// Tables. An index outside the table is a programming error.
float get_xy_x(int index);
float get_xy_y(int index);
int get_xy_size(void);
int get_table_color_temp(int index);
int get_table_color_temp_size(void);
// The colour temperature of a table index; an index outside the table gives
// the nearer end's, as views and printouts show any stored index.
int wb_index_temperature(int index);

extern const int manual_index_map[WB_MAX_MANUAL_INDEX + 1];
// Row: green/red ratio bin, column: green/blue ratio bin; 1 where a grey
// surface lies under blackbody-like light.
extern const uint8_t* const wblut;
extern const float Mbrad[9];
extern const float M_XYZ2RGB[9];
extern float M_RGB2XYZ[9];
}
