// The four image sensors: presence and power through the hardware monitor,
// register writes over the SPI master of each front end, the start-up
// register sequence with its test-pattern checks, the exposure controls
// (analog gain, integration time, vertical window), the frame-rate switch,
// the SLVS link watch and the sensor's noise model.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fpga/regio.h"

extern "C" {

#define SENSOR_COUNT 4

// Front-end control block (first block of a front-end group).
#define FRONTEND_CTRL_ENABLE (1u << 0)
#define FRONTEND_CTRL_LANES (3u << 1)
#define FRONTEND_CTRL_SLVS_ENABLE (1u << 5)
#define FRONTEND_CTRL_SPI_SYNC (1u << 6)
#define FRONTEND_CTRL_SLVS_RESET (1u << 7)
#define FRONTEND_CTRL_FULL_RATE (1u << 10)
#define FRONTEND_STATUS 0x10
#define FRONTEND_STATUS_POWER_GOOD (1u << 4)
#define FRONTEND_IRQ_CAPTURE 0x1C
#define FRONTEND_IRQ_CAPTURE_CLEAR 0x2046u
#define FRONTEND_REG_24 0x24
#define FRONTEND_CRC(n) (0x28 + 4 * (n))
#define FRONTEND_GAIN_LOW 0x60
#define FRONTEND_GAIN_HIGH_SHUTTER 0x64
#define FRONTEND_FRAME_COUNT 0x68
#define FRONTEND_VWIN_LOW 0x78
#define FRONTEND_VWIN_HIGH 0x7C

// SPI master block (second block of a front-end group).
#define SPI_FIFO 0x04
#define SPI_STATUS 0x08
#define SPI_STATUS_READY (1u << 6)
#define SPI_STATUS_FIFO_EMPTY (1u << 9)
#define SPI_CONTROL 0x0C
#define SPI_CONTROL_WRITING 0x400u

// Sensor registers, all on one page.
#define SENSOR_PAGE 129
#define SENSOR_REG_GAIN_LOW 9
#define SENSOR_REG_GAIN_HIGH 10
#define SENSOR_REG_SHUTTER_LOW 11
#define SENSOR_REG_SHUTTER_HIGH 12
#define SENSOR_REG_VWIN_LOW 111
#define SENSOR_REG_VWIN_HIGH 112
#define SENSOR_REG_TESTPATTERN 117
#define SENSOR_REG_TESTPATTERN_KIND 118
#define SENSOR_TESTPATTERN_ON 17
#define SENSOR_TESTPATTERN_VERTICAL 10
#define SENSOR_TESTPATTERN_BLACK 0
#define SENSOR_CRC_VERTICAL 0xBAF406A0u
#define SENSOR_CRC_BLACK 0u

// Polls of the SPI master give up after this many rounds of 10 ms.
#define SENSOR_SPI_POLL_ROUNDS 100

// One row of a register sequence: a page, or 1 for the end, or 2 for a delay
// of `value` milliseconds.
struct sensor_reg_row {
    uint8_t page;
    uint16_t reg;
    uint8_t value;
};
#define SENSOR_ROW_END 1
#define SENSOR_ROW_DELAY 2
extern const struct sensor_reg_row mode_5208x3924[];

// A front end: the sensor index and its group of nine blocks; a list ends
// with a null group.
struct frontend_entry {
    int index;
    k90305_block* group;
};
// Fills `list` (room for SENSOR_COUNT + 1) with the fitted sensors in index
// order; returns how many.
int frontends_with_sensor(k90305_block* table, struct frontend_entry* list);
void frontend_for_sensor(struct frontend_entry* out, k90305_block* table, int i);
void for_each_sensor(const struct frontend_entry* list, void (*fn)(int index, k90305_block* group));

// Time of the module: sleeps and the monotonic clock in microseconds, on
// KVOS time (where tests put simulated time in place of the system's).
void sensor_sleep_us(unsigned long us);
int64_t sensor_now_us(void);

// Presence and power.
int has_sensor(int i);
int sensor_is_good(int i);
int is_sensor_enabled(int i);
int sensor_power_all_on(void);
int sensor_power_all_off(k90305_block* table);
int write_to_hwmon_file(const char* name, const char* text);

// Start-up and test patterns.
int init_sensors(k90305_block* table);
int sensor_reconfig(k90305_block* table);
void disable_sensor_testpattern(k90305_block* table);
int sensor_set_testpattern_mode(const struct frontend_entry* list, int on, int kind);
int sensor_is_frontend_30p_enabled(void);
void sensor_enable_full_rate(void);
void sensor_disable_full_rate(void);

// SPI. 0 on success; -1 (logged) when the SPI master stays busy.
int write_spi_register_to_sensor(k90305_block* group, uint8_t page, uint16_t reg, uint8_t value);
int write_spi_register_to_sensor_unlocked(k90305_block* group, uint8_t page, uint16_t reg, uint8_t value);
int wait_for_empty_spi_fifo(int index, k90305_block* group);
void enable_spi_sync_mode(int index, k90305_block* group);
void disable_spi_sync_mode(int index, k90305_block* group);

// Exposure.
extern void (*sensor_set_analog_gain_cb)(int sensor, float applied_gain_db);
void null_sensor_set_analog_gain_cb(int sensor, float applied_gain_db);
void sensor_set_analog_gain(int i, float db);
float sensor_get_analog_gain(int i);
void sensor_set_default_analog_gain(int i);
float sensor_max_analog_gain(void);
float sensor_min_analog_gain(void);
void sensor_set_integration_time(int i, float ms);
float sensor_get_integration_time(int i);
extern const float integration_time_table[4];
int video_light_set_frequency(int f);
int video_light_get_frequency(void);
const char* video_light_get_frequency_as_str(int f);
void video_light_set_integration_times(void);
void sensor_set_vwinpos(int i, int rows, int ipp);
void sensor_set_vwinpos_ignore_defpix(int i, int rows);
int sensor_get_vwinpos(int i);

// Noise model.
int sensor_blacklevel(void);
int sensor_whitelevel(void);
float sensor_conversion_gain(float g);
float sensor_read_noise_var(float x);
float sensor_fixedpattern_noise_var(float x);

// SLVS link watch.
void set_irq_capture_checks(int on);
void sensor_check_slvs_irq_capture(void);
void sensor_shortly_suspend_slvs_irq_checking(void);
void m00534_frontend_ctrl_clear_irq_capture(int index, k90305_block* group);

int omvar_sensor_status(void);
int is_omvar_sensor_csi_enabled(void);
int is_omvar_sensor_slvs_enabled(void);
}
