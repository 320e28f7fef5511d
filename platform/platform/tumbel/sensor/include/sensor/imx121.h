// The IMX121 driver.
#pragma once

#include <stdint.h>

#include "sensor/sensor.h"
#include "sensor/sensor_regmap.h"

#ifdef __cplusplus
extern "C" {
#endif

extern struct sensor_regmap_entry imx121_regmap[];
extern const int imx121_regmap_size;
extern const struct sensor_funcs imx121_funcs;
extern struct sensor_frontend_timing imx121_frontend_timing;
extern const struct sensor_record imx121_sensor;

// 0, or -1 with a log line (no device, address not in the map, SPI failure).
int imx121_write_reg(uint16_t address, uint16_t value);

#ifdef __cplusplus
}
#endif
