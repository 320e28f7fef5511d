// Value types shared by exposure control, its controller and its sensors.
#pragma once

#include "aaa-stats/aaa_stats.h"

typedef float DbVal;

enum SensorId { SENSOR_WIDE = 0, SENSOR_RIGHT = 1, SENSOR_CENTER = 2, SENSOR_LEFT = 3 };

// One face detection, in wide-image coordinates: x -1 (left) .. 1 (right),
// y -0.56 (top) .. 0.56 (bottom).
struct face_data {
    float avg; // mean face brightness, 0..255
    int conf;
    float centerx;
    float centery;
    float width;
    int num;
};

// Faces come from the detection service: only a finite face with a
// positive width whose centre lies in the image is used.
bool faceRecordValid(const face_data& face);
