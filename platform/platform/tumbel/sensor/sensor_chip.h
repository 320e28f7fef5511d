// What the two sensor drivers share: one implementation over a description
// of the chip, so that each driver is its table and its few differences.
#pragma once

#include <cstdint>

#include "sensor/sensor.h"
#include "sensor/sensor_regmap.h"

namespace sensor_chip {

struct Chip {
    const char* prefix; // "imx121"
    sensor_regmap_entry* regmap;
    int regmap_size;
    int* fd;
    int analog_min;
    int analog_max;
    double db_offset;
    uint16_t shr;
    uint16_t spl;
    float integration_offset;
    float read_noise[2]; // above 59, otherwise
    float fixed_noise[2];
    const char* pgc;
    const char* dgain;
    const char* blacklevel;
    const char* pattern_ena;
    const char* pattern_sel;
    int pattern_ena_normal;
    int pattern_ena_on;
    int pattern_sel_base; // type 1..4 -> base + 0..3, 5..6 -> base + 10..11
};

sensor_regmap_entry* find(const Chip& chip, const char* name);
sensor_regmap_entry* find(const Chip& chip, uint16_t address);
uint16_t current(const Chip& chip, const char* name);

int hw_init(const Chip& chip);
int hw_exit(const Chip& chip);
int write_reg(const Chip& chip, uint16_t address, uint16_t value);
int write_named(const Chip& chip, const char* name, uint16_t value);
int set_default(const Chip& chip);
int set_gain(const Chip& chip, int analog, int digital);
void get_gain(const Chip& chip, int* analog, int* digital);
int test_pattern(const Chip& chip, int type);
int dB_to_native(const Chip& chip, float dB);
float native_to_dB(const Chip& chip, int native);
float noise(const float (&values)[2], float x);
int set_integration_time(const Chip& chip, float ms);
float get_integration_time(const Chip& chip);

} // namespace sensor_chip

// The operations both drivers implement alike, as the driver's own
// functions over its chip description `chip_`.
#define SENSOR_CHIP_COMMON_OPS(P)                                                                                      \
    int P##_hw_init(void)                                                                                              \
    {                                                                                                                  \
        return sensor_chip::hw_init(chip_);                                                                            \
    }                                                                                                                  \
    int P##_hw_exit(void)                                                                                              \
    {                                                                                                                  \
        return sensor_chip::hw_exit(chip_);                                                                            \
    }                                                                                                                  \
    int P##_set_default(void)                                                                                          \
    {                                                                                                                  \
        return sensor_chip::set_default(chip_);                                                                        \
    }                                                                                                                  \
    int P##_spi_idle(void)                                                                                             \
    {                                                                                                                  \
        return sensorspi_idle();                                                                                       \
    }                                                                                                                  \
    int P##_set_gain(int analog, int digital)                                                                          \
    {                                                                                                                  \
        return sensor_chip::set_gain(chip_, analog, digital);                                                          \
    }                                                                                                                  \
    void P##_get_gain(int* analog, int* digital)                                                                       \
    {                                                                                                                  \
        sensor_chip::get_gain(chip_, analog, digital);                                                                 \
    }                                                                                                                  \
    int P##_test_pattern(int type)                                                                                     \
    {                                                                                                                  \
        return sensor_chip::test_pattern(chip_, type);                                                                 \
    }                                                                                                                  \
    int P##_get_black_level(void)                                                                                      \
    {                                                                                                                  \
        return sensor_chip::current(chip_, chip_.blacklevel);                                                          \
    }                                                                                                                  \
    void P##_get_max_gain(int* analog, int* digital)                                                                   \
    {                                                                                                                  \
        *analog = chip_.analog_max;                                                                                    \
        *digital = 3;                                                                                                  \
    }                                                                                                                  \
    void P##_get_min_gain(int* analog, int* digital)                                                                   \
    {                                                                                                                  \
        *analog = chip_.analog_min;                                                                                    \
        *digital = 0;                                                                                                  \
    }                                                                                                                  \
    int P##_analog_gain_dB_to_native(float dB)                                                                         \
    {                                                                                                                  \
        return sensor_chip::dB_to_native(chip_, dB);                                                                   \
    }                                                                                                                  \
    float P##_analog_gain_native_to_dB(int native)                                                                     \
    {                                                                                                                  \
        return sensor_chip::native_to_dB(chip_, native);                                                               \
    }                                                                                                                  \
    float P##_read_noise_var(float x)                                                                                  \
    {                                                                                                                  \
        return sensor_chip::noise(chip_.read_noise, x);                                                                \
    }                                                                                                                  \
    float P##_fixedpattern_noise_var(float x)                                                                          \
    {                                                                                                                  \
        return sensor_chip::noise(chip_.fixed_noise, x);                                                               \
    }                                                                                                                  \
    int P##_set_integration_time(float ms)                                                                             \
    {                                                                                                                  \
        return sensor_chip::set_integration_time(chip_, ms);                                                           \
    }                                                                                                                  \
    float P##_get_integration_time(void)                                                                               \
    {                                                                                                                  \
        return sensor_chip::get_integration_time(chip_);                                                               \
    }                                                                                                                  \
    int P##_write_reg(uint16_t address, uint16_t value)                                                                \
    {                                                                                                                  \
        return sensor_chip::write_reg(chip_, address, value);                                                          \
    }

#define SENSOR_CHIP_FUNCS(P)                                                                                           \
    {                                                                                                                  \
        P##_hw_init, P##_hw_exit, P##_set_default, P##_spi_idle, P##_stop, P##_set_gain, P##_get_gain,                 \
            P##_test_pattern, P##_get_black_level, P##_get_white_level, P##_get_max_gain, P##_get_min_gain,            \
            P##_analog_gain_dB_to_native, P##_analog_gain_native_to_dB, P##_vertical_direction_readout,                \
            P##_is_flip_hor_axis, P##_read_noise_var, P##_fixedpattern_noise_var, P##_set_integration_time,            \
            P##_get_integration_time                                                                                   \
    }
