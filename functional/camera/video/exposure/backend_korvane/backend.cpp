#include "exposure_backend/backend.h"

#include <cassert>

#include "omvar_motor/omvar_motor.h"
#include "sensor/sensor.h"

namespace {

constexpr int NUM_SENSORS = 4;
const char* const motorNames[NUM_SENSORS] = {"iris0", "iris1", "iris2", "iris3"};
int sensorId = 0;
grid_section section{0, 0, AAA_GRID_WIDTH, AAA_GRID_HEIGHT};

} // namespace

std::recursive_mutex& exposure_backend_lock()
{
    static std::recursive_mutex lock;
    return lock;
}

void sensorSetSensorId(int newSensorId)
{
    assert(newSensorId >= 0 && newSensorId < NUM_SENSORS);
    sensorId = newSensorId;
}

int sensorGetSensorId()
{
    return sensorId;
}
float sensorGetGain()
{
    return sensor_get_analog_gain(sensorId);
}
void sensorSetGain(float db)
{
    sensor_set_analog_gain(sensorId, db);
}
int sensorGetBlackLevel()
{
    return sensor_blacklevel();
}

void sensorGetRange(float* min, float* max)
{
    *min = sensor_min_analog_gain();
    *max = sensor_max_analog_gain();
}

int sensorGetMaxPixelValue()
{
    return 1024;
}

int sensorGetImageWidth()
{
    assert(0);
    return 0;
}

int sensorGetImageHeight()
{
    assert(0);
    return 0;
}

void null_iris_motor_goto_pos_cb(int, int) {}
iris_motor_goto_pos_fn iris_motor_goto_pos_cb = null_iris_motor_goto_pos_cb;

int irisMotorSetPos(int position)
{
    const int fd = omvar_motor_open(motorNames[sensorId]);
    if (fd < 0)
        return -1;
    const int result = omvar_motor_goto_pos(fd, position);
    iris_motor_goto_pos_cb(sensorId, position);
    omvar_motor_close(fd);
    return result;
}

int irisMotorGetPos()
{
    const int fd = omvar_motor_open(motorNames[sensorId]);
    if (fd < 0)
        return -1;
    int32_t position = -1;
    if (omvar_motor_get_pos(fd, &position) != 0)
        position = -1;
    omvar_motor_close(fd);
    return position;
}

int irisMotorIsMoving()
{
    return 0;
}

void irisMotorGetRange(int* min, int* max)
{
    *min = 2;
    *max = 84;
}

int lightMeasureSyncStats()
{
    return expstat_sync();
}

int lightMeasureGetAllAverages(float* statistics)
{
    return expstat_get_all_averages(statistics, sensorGetBlackLevel());
}

void lightMeasureSetRegionGrid(const int corners[4])
{
    section = {corners[0], corners[1], corners[2] - corners[0] + 1, corners[3] - corners[1] + 1};
}

int lightMeasureGetRegionAverage(LightMeasureResult* result)
{
    expstat stats[NUM_SENSORS];
    if (expstat_get_lightval_sensor(sensorId, &section, stats) != 0)
        return -1;
    const expstat& s = stats[sensorId];
    result->average = static_cast<int>(s.exposure_value) - sensorGetBlackLevel();
    result->highlightPercent =
        static_cast<float>(s.highlight_pixels * 100.0 / (section.width * section.height * 64.0 * 64.0));
    result->maxValue = s.max_value;
    return 0;
}

void lightMeasureSetHighlightThreshold(int) {}
void lightMeasureSetRegion(int, int, int, int) {}
