// The IMX172 driver.
#pragma once

#include <stdint.h>

#include "sensor/sensor.h"
#include "sensor/sensor_regmap.h"

#ifdef __cplusplus
extern "C" {
#endif

extern struct sensor_regmap_entry imx172_regmap[];
extern const int imx172_regmap_size;
extern const struct sensor_funcs imx172_funcs;
extern struct sensor_frontend_timing imx172_frontend_timing;
extern const struct sensor_record imx172_sensor;

// 0, or -1 with a log line (no device, address not in the map, SPI failure).
int imx172_write_reg(uint16_t address, uint16_t value);

#ifdef __cplusplus
}
#endif
