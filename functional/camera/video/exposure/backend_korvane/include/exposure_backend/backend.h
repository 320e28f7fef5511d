// The exposure controller's way to the hardware: the selected sensor's
// analog gain and black level, its iris motor, and the exposure statistics.
// Every call acts on the one selected sensor, so a sequence that selects a
// sensor and then reads or writes it holds `exposure_backend_lock()` for the
// whole sequence.
#pragma once

#include <mutex>

#include "aaa-stats/aaa_stats.h"

std::recursive_mutex& exposure_backend_lock();

void sensorSetSensorId(int id);
int sensorGetSensorId();
float sensorGetGain();
void sensorSetGain(float db);
int sensorGetBlackLevel();
void sensorGetRange(float* min, float* max);
int sensorGetMaxPixelValue();
int sensorGetImageWidth();
int sensorGetImageHeight();

// Told of every iris move: (sensor, position).
typedef void (*iris_motor_goto_pos_fn)(int sensor, int position);
void null_iris_motor_goto_pos_cb(int sensor, int position);
extern iris_motor_goto_pos_fn iris_motor_goto_pos_cb;

// Starts the move without waiting for it; -1 when the motor cannot be opened.
int irisMotorSetPos(int position);
// -1 when the motor cannot be opened or its position read.
int irisMotorGetPos();
int irisMotorIsMoving();
void irisMotorGetRange(int* min, int* max);

struct LightMeasureResult {
    int average;            // region mean above black, 10-bit scale
    float highlightPercent; // highlight pixels in percent of the region's pixels
    unsigned maxValue;      // the region's largest pixel value
};

int lightMeasureSyncStats();
int lightMeasureGetAllAverages(float* statistics);
// The region by its inclusive corner cells.
void lightMeasureSetRegionGrid(const int corners[4]);
int lightMeasureGetRegionAverage(LightMeasureResult* result);
void lightMeasureSetHighlightThreshold(int value);
void lightMeasureSetRegion(int x, int y, int width, int height);
