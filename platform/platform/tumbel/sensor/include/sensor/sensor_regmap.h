// The shadow register map of a sensor driver: only registers listed here
// can be written.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct sensor_regmap_entry {
    char name[50];
    uint16_t address;
    uint16_t default_value;
    uint16_t current_value; // what this process last wrote or loaded
    uint8_t set_default;    // written by set_default
    uint8_t is_16bit;       // the high byte lives at address + 1
};

#ifdef __cplusplus
}
#endif
