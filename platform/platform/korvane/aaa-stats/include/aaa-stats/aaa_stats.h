// The FPGA's per-cell image statistics of the four sensors: exposure,
// white balance and focus, on a 78 x 45 grid of 64 x 64-pixel cells. The
// FPGA writes them by DMA into three buffers of the physical-buffer driver
// "/dev/pbuf", mapped read-only here. Call a kind's sync once per frame
// before reading it. Results: 0 success, -1 failure.
#pragma once

#include <stdint.h>

extern "C" {

#define AAA_NUM_SENSORS 4
#define AAA_GRID_WIDTH 78
#define AAA_GRID_HEIGHT 45
#define AAA_GRID_CELLS (AAA_GRID_WIDTH * AAA_GRID_HEIGHT)

// A rectangle on the statistics grid, in cells. It must hold at least one
// cell and lie inside the grid.
struct grid_section {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

struct expstat {
    uint32_t exposure_value; // mean pixel value, 10-bit scale
    uint32_t saturated_pixels;
    uint32_t highlight_pixels;
    uint32_t max_value;
};

struct wbstat_cell {
    uint32_t red;
    uint32_t green;
    uint32_t blue;
};

struct focusstat {
    uint32_t hires_value;
    uint32_t lores_value;
};

// Brightness of every cell of every sensor in percent above black, index
// sensor * 3510 + y * 78 + x.
#define AE_STATISTICS_SIZE (AAA_NUM_SENSORS * AAA_GRID_CELLS)
typedef float AeStatistics[AE_STATISTICS_SIZE];

void init_3a(void);
void exit_3a(void);
// Waits (up to about a second) for the statistics of the sensors' test
// pattern and logs a mismatch; start-up goes on either way.
void wait_for_good_3a_crcs(void);

int expstat_get_grid_width(void);
int expstat_get_grid_height(void);
int expstat_get_grid_cell_width(void);
int expstat_get_grid_cell_height(void);
int wbstat_get_grid_width(void);
int wbstat_get_grid_height(void);
int wbstat_get_grid_cell_width(void);
int wbstat_get_grid_cell_height(void);
int focusstat_get_grid_width(void);
int focusstat_get_grid_height(void);
int focusstat_get_grid_cell_width(void);
int focusstat_get_grid_cell_height(void);

void expstat_init(void);
void wbstat_init(void);
void focusstat_init(void);
void expstat_exit(void);
void wbstat_exit(void);
void focusstat_exit(void);

int expstat_sync(void);
int wbstat_sync(void);
int focusstat_sync(void);
uint32_t expstat_crc(void);
uint32_t wbstat_crc(void);
uint32_t focusstat_crc(void);
uint32_t expstat_sensor_crc(int sensor);
uint32_t wbstat_sensor_crc(int sensor);
uint32_t focusstat_sensor_crc(int sensor);

void expstat_get_single_lightval(int x, int y, int sensor, struct expstat* out);
// `out` holds four records; only the sensor's is written.
int expstat_get_lightval_sensor(int sensor, const struct grid_section* region, struct expstat* out);
int expstat_get_lightval(const struct grid_section* region, struct expstat* out);
int expstat_get_all_lightvals(const struct grid_section* region, struct expstat* out);
int expstat_get_all_averages(float* out, int black);

void wbstat_get_single_rgb(int x, int y, int sensor, struct wbstat_cell* out);
// Every cell of one sensor (0-3), row by row: AAA_GRID_CELLS of them.
void wbstat_get_sensor_rgb(int sensor, struct wbstat_cell* out);
int wbstat_get_section_stat(const struct grid_section* region, struct wbstat_cell* out);
int wbstat_get_wbstat(const struct grid_section* region, struct wbstat_cell* out, uint32_t* frame_counter);
int wbstat_get_wbstats(int count, const struct grid_section* regions, struct wbstat_cell* out, uint32_t* frame_counter);
int wbstat_get_wb_values(const struct grid_section* region, struct wbstat_cell* out);
int wbstat_get_all_wb_values(struct wbstat_cell* out);
int wbstat_get_all_wb_values_combined(struct wbstat_cell* out);

int focusstat_get_average(const struct grid_section* region, struct focusstat* out);
// The mean of one sensor (0-3) only, into *out.
int focusstat_get_sensor_average(int sensor, const struct grid_section* region, struct focusstat* out);
int focusstat_get_all(const struct grid_section* region, struct focusstat* out);

// Register setters of the statistics blocks.
void iowrite_m00351_exposure_statistics_base_address_max_value(volatile uint32_t* block, uint32_t a);
void iowrite_m00351_exposure_statistics_base_address_highlight_pixels(volatile uint32_t* block, uint32_t a);
void iowrite_m00351_exposure_statistics_base_address_saturated_pixels(volatile uint32_t* block, uint32_t a);
void iowrite_m00351_exposure_statistics_base_address_exposure_value(volatile uint32_t* block, uint32_t a);
void iowrite_m00350_white_balance_statistics_base_address_red(volatile uint32_t* block, uint32_t a);
void iowrite_m00350_white_balance_statistics_base_address_green(volatile uint32_t* block, uint32_t a);
void iowrite_m00350_white_balance_statistics_base_address_blue(volatile uint32_t* block, uint32_t a);
void iowrite_m00349_focus_statistics_base_address_hires_value(volatile uint32_t* block, uint32_t a);
void iowrite_m00349_focus_statistics_base_address_lores_value(volatile uint32_t* block, uint32_t a);
}
