// The state of light-frequency detection and the flicker analysis that
// feeds it, shared by the two files of the module.
#pragma once

#include <stdint.h>

#include "lfd/lfd.h"

extern "C" {

#define LFD_SLOTS 32
#define LFD_ROWS 10
#define LFD_BINS 17

enum lfd_error {
    NO_ERROR = 1,
    ERR_READ_RGB = 2,
    ERR_UNKNOWN_MODE = 3,
    ERR_UNKNOWN_AUTO_STATE = 4,
    ERR_UNKNOWN_MONITOR_STATE = 5,
    ERR_UNKNOWN_SENSOR_FPS = 6,
    ERR_UNKNOWN_LIGHT_FREQUENCY = 7,
    ERR_SENSOR_QUERY = 8,
    ERR_SENSOR_UPDATE = 9,
    ERR_EEPROM_READ = 10,
    ERR_EEPROM_WRITE = 11,
};

struct lfd_obj {
    int init_status;
    int mode;
    int auto_state;
    int monitor_state;
    int locked;
    int error;
    int light_frequency;
    uint8_t frequency_detected;
    uint8_t sensor_fps;
    unsigned desired_shutter_index;
    unsigned current_shutter_index;
    unsigned optimal_shutter_index;
    float integration_time;
    uint8_t print_status;
    uint32_t stats[LFD_SLOTS][LFD_ROWS];
    uint8_t slot;
    uint8_t skip_count;
    uint32_t spectrum[LFD_ROWS][LFD_BINS];
    uint8_t stage_count;
    uint8_t wait_count;
    uint8_t monitor_wait;
};

struct lfd_ext_in_obj {
    int mode;
    int auto_state;
    uint8_t print_status;
    unsigned light_frequency;
    unsigned shutter_index;
    uint8_t mode_changed;
    uint8_t auto_state_changed;
    uint8_t print_status_changed;
    uint8_t light_frequency_changed;
    uint8_t shutter_index_changed;
};

struct lfd_ext_out_obj {
    int mode;
    int locked;
    int light_frequency;
    unsigned shutter_index;
    float integration_time;
};

void lfd_common_debug(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Flicker analysis.
void lfd_restart_collection(lfd_obj* state);
// One automatic (ten rows) or monitor (one row) collection call.
void lfd_collect(lfd_obj* state);
void lfd_collect_lite(lfd_obj* state);
// The rows of the collected series that show the band: of ten, or of row 0.
int lfd_auto_detection(lfd_obj* state);
int lfd_monitor_detection(lfd_obj* state);
// The band test of one differenced series of 32 values: fills 17 power
// bins, answers whether the peak sits in bins 9..11 with most of the power.
int lfd_row_band(const int32_t d[LFD_SLOTS], uint32_t spectrum[LFD_BINS]);
uint8_t lfd_get_sensor_fps(void);
}
