// The image sensor of the second board's sensor board, an IMX121 or an
// IMX172: the sensor layer picks the driver at start and forwards each call
// to the active driver's operations. The drivers keep a shadow of the
// sensor's registers and write them over the SPI device "/dev/spidev3.0".
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// What the FPGA front end needs of a sensor (in this order): vertical
// total, horizontal total in sensor clocks, vertical back porch, and the
// three values the horizontal ignore start is computed from.
struct sensor_frontend_timing {
    int ver_total;
    int hor_total;
    int ver_backporch;
    int ignore_s;
    int ignore_t;
    int ignore_u;
};

struct sensor_funcs {
    int (*hw_init)(void);
    int (*hw_exit)(void);
    int (*set_default)(void);
    int (*spi_idle)(void);
    void (*stop)(void);
    int (*set_gain)(int analog, int digital);
    void (*get_gain)(int* analog, int* digital);
    int (*test_pattern)(int type);
    int (*get_black_level)(void);
    int (*get_white_level)(void);
    void (*get_max_gain)(int* analog, int* digital);
    void (*get_min_gain)(int* analog, int* digital);
    int (*analog_gain_dB_to_native)(float dB);
    float (*analog_gain_native_to_dB)(int native);
    int (*vertical_direction_readout)(int flip);
    int (*is_flip_hor_axis)(void);
    float (*read_noise_var)(float x);
    float (*fixedpattern_noise_var)(float x);
    int (*set_integration_time)(float ms);
    float (*get_integration_time)(void);
};

struct sensor_record {
    char name[20];
    const struct sensor_funcs* funcs;
    struct sensor_frontend_timing* timing;
};

extern const struct sensor_record* sensor;

int sensor_init(void);
int sensor_exit(void);
int sensor_set_default(void);
int sensor_spi_idle(void);
void sensor_stop(void);
int sensor_setgain(int analog, int digital);
void sensor_getgain(int* analog, int* digital);
// -1 with a log line for a value that is not a number.
int sensor_set_analog_gain_dB(float dB);
float sensor_get_analog_gain_dB(void);
float sensor_conversion_gain(float dB);
int sensor_flip_image_hor_axis(int flip);
int sensor_is_flip_image_hor_axis(void);
int sensor_testpattern(int type);
unsigned sensor_blacklevel(void);
unsigned sensor_whitelevel(void);
void sensor_maxgain(int* analog, int* digital);
void sensor_mingain(int* analog, int* digital);
void sensor_max_analog_gain_dB(float* dB);
void sensor_min_analog_gain_dB(float* dB);
float sensor_read_noise_var(float x);
float sensor_fixedpattern_noise_var(float x);
// -1 with a log line for a time that is not a number.
int sensor_set_integration_time(float ms);
float sensor_get_integration_time(void);
const struct sensor_frontend_timing* sensor_get_frontend_timing(void);

#ifdef __cplusplus
}
#endif
