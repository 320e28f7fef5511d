#include "sensor/sensor.h"

#include <cmath>

#include "logging/hlog.h"
#include "sensor/imx121.h"
#include "sensor/imx172.h"
#include "tumbel_utils/system_ctrl.h"

const struct sensor_record* sensor = &imx172_sensor;

namespace {
const sensor_funcs& ops()
{
    return *sensor->funcs;
}
} // namespace

extern "C" {

int sensor_init(void)
{
    if (system_ctrl_is_imx121())
        sensor = &imx121_sensor;
    return ops().hw_init();
}

int sensor_exit(void)
{
    return ops().hw_exit();
}

int sensor_set_default(void)
{
    return ops().set_default();
}

int sensor_spi_idle(void)
{
    return ops().spi_idle();
}

void sensor_stop(void)
{
    ops().stop();
}

int sensor_setgain(int analog, int digital)
{
    return ops().set_gain(analog, digital);
}

void sensor_getgain(int* analog, int* digital)
{
    ops().get_gain(analog, digital);
}

int sensor_set_analog_gain_dB(float dB)
{
    if (std::isnan(dB)) {
        hlog_error("sensor: Analog gain in dB is not a number\n");
        return -1;
    }
    int analog = 0;
    int digital = 0;
    ops().get_gain(&analog, &digital);
    return ops().set_gain(ops().analog_gain_dB_to_native(dB), digital);
}

float sensor_get_analog_gain_dB(void)
{
    int analog = 0;
    int digital = 0;
    ops().get_gain(&analog, &digital);
    return ops().analog_gain_native_to_dB(analog);
}

float sensor_conversion_gain(float dB)
{
    return static_cast<float>(pow(10.0, -static_cast<double>(dB) / 20.0));
}

int sensor_flip_image_hor_axis(int flip)
{
    return ops().vertical_direction_readout(flip);
}

int sensor_is_flip_image_hor_axis(void)
{
    return ops().is_flip_hor_axis();
}

int sensor_testpattern(int type)
{
    return ops().test_pattern(type);
}

unsigned sensor_blacklevel(void)
{
    return static_cast<uint16_t>(ops().get_black_level() * 4);
}

unsigned sensor_whitelevel(void)
{
    return static_cast<uint16_t>(ops().get_white_level() * 4);
}

void sensor_maxgain(int* analog, int* digital)
{
    ops().get_max_gain(analog, digital);
}

void sensor_mingain(int* analog, int* digital)
{
    ops().get_min_gain(analog, digital);
}

void sensor_max_analog_gain_dB(float* dB)
{
    int analog = 0;
    int digital = 0;
    ops().get_max_gain(&analog, &digital);
    *dB = ops().analog_gain_native_to_dB(analog);
}

void sensor_min_analog_gain_dB(float* dB)
{
    int analog = 0;
    int digital = 0;
    ops().get_min_gain(&analog, &digital);
    *dB = ops().analog_gain_native_to_dB(analog);
}

float sensor_read_noise_var(float x)
{
    return ops().read_noise_var(x);
}

float sensor_fixedpattern_noise_var(float x)
{
    return ops().fixedpattern_noise_var(x);
}

int sensor_set_integration_time(float ms)
{
    return ops().set_integration_time(ms);
}

float sensor_get_integration_time(void)
{
    return ops().get_integration_time();
}

const struct sensor_frontend_timing* sensor_get_frontend_timing(void)
{
    return sensor->timing;
}
}
