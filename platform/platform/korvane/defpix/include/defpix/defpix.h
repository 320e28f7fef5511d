// Defect-pixel calibration: with the irises closed and the gains at their
// maximum the FPGA finds each sensor's hot pixels; the per-sensor lists are
// merged into one union list, loaded into the pipelines' correction blocks,
// and saved to and loaded from a calibration file.
#pragma once

#include <cstdint>

extern "C" {

#define DEFPIX_MAX_ENTRIES 2048
#define DEFPIX_RAM_ENTRIES 512
#define DEFPIX_SENSORS 4
#define DEFPIX_UNION 4

// One half of the image (file format: little-endian 32-bit words).
struct defpix_half {
    uint32_t value_a;
    uint32_t lower_count;
    uint32_t value_b;
    uint32_t upper_count;
    uint32_t count;
    uint32_t entries[DEFPIX_MAX_ENTRIES]; // ascending, 0xFFFFFFFF past count
};
struct defpix_record {
    struct defpix_half east;
    struct defpix_half west;
};
static_assert(sizeof(struct defpix_record) == 16424, "calibration file record");

// Calibration block registers.
#define DEFPIX_CAL_CONTROL 0x00
#define DEFPIX_CAL_START (1u << 0)
#define DEFPIX_CAL_LOWER (1u << 1)
#define DEFPIX_CAL_RAM_STROBE (1u << 2)
#define DEFPIX_CAL_VALUE 0x04
#define DEFPIX_CAL_UPPER_COUNT 0x08
#define DEFPIX_CAL_LOWER_COUNT 0x0C
#define DEFPIX_CAL_MODE 0x10
#define DEFPIX_CAL_STATUS 0x14
#define DEFPIX_CAL_PASS_DONE (1u << 1)
#define DEFPIX_CAL_WAIT_A 0x18
#define DEFPIX_CAL_WAIT_B 0x1C
#define DEFPIX_CAL_RAM_ADDRESS 0x20
#define DEFPIX_CAL_RAM_DATA 0x24
#define DEFPIX_CAL_FIRST_ROW 0x28
#define DEFPIX_CAL_LAST_ROW 0x2C
#define DEFPIX_CAL_POSITION_OFFSET 0x30
// Correction block registers and the data port.
#define DEFPIX_CORR_CONTROL 0x00
#define DEFPIX_CORR_ON (1u << 0)
#define DEFPIX_CORR_OVERLAY (1u << 1)
#define DEFPIX_CORR_ADDRESS 0x04
#define DEFPIX_CORR_ROW_OFFSET 0x10
#define DEFPIX_DATA_PORT 0x00

// Image control's exposure mode, switched to manual (3) while calibrating.
// They do nothing until the application installs image control's calls.
extern int (*defpix_exposure_get_mode_cb)(void);
extern void (*defpix_exposure_set_mode_cb)(int mode);

int defpix_calibrate(void);
int defpix_reset(void);
// The calibration file's path is logical: the system root goes in front.
// 0; -2 when the file cannot be opened; -5 when it is short or a count in it
// is out of range (the records in memory are then left as they were); -34
// when the union overflows (nothing is loaded).
int defpix_use_saved_cal(const char* path);
// 0; -2 when the file cannot be created; -5 on a short write. The file is
// replaced whole or not at all.
int defpix_save_current_cal(const char* path);
struct defpix_record* defpix_get_calibration(int i);
struct defpix_record* defpix_get_calibration_union(void);
int defpix_set_enable(int on);
int defpix_get_enable(void);
int defpix_set_overlay_enable(int on);
int defpix_get_overlay_enable(void);

// 1 when both halves merged completely.
int take_calibration_union(void);
void load_current_calibration_to_fpga(void);
// Merges four ascending lists into `out`: 1 when all fitted, 0 when `out`
// filled first.
int take_half_union(const struct defpix_half* const sources[4], struct defpix_half* out);
void calibrate_upperlower_half(struct defpix_record* record, int i, int half);
void read_calibration_control_ram(volatile uint32_t* block, struct defpix_half* half);
}
