// How the director's lens letters meet image control's sensor numbers, and
// how an area of a sensor becomes a section of image control's 78 x 45
// statistics grid. The tele sensors read out a window whose start moves with
// the crop, so their grid rows cover a band of the sensor that depends on it;
// the wide lens's grid is always centred on its sensor.
#pragma once

#include <map>

#include "aaa-stats/aaa_stats.h"
#include "director/CameraTraits.h"
#include "director/Crop.h"
#include "director/Position.h"
#include "director/SensorArea.h"

// The whole statistics grid of one sensor.
inline constexpr grid_section fullSensorSection{0, 0, 78, 45};

// A crop of one lens with the read-out window starts it was planned with.
struct CropSetting {
    director::Crop crop;
    // ' ' while there is no crop yet.
    char lens;
    // Per lens letter, the sensor's vertical read-out window start; -1 while
    // unread.
    std::map<char, int> vWinPos;
};

// 'C', 'L', 'R' and 'W', all -1.
std::map<char, int> invalidVWinPos();

// 'W' 0, 'R' 1, 'C' 2, 'L' 3. Other letters (other indices) are programming
// errors and abort.
int sensorForLens(char lens);
char lensForSensor(int sensor);

// Float to int truncating towards zero, saturating at the ends of the int
// range; NaN gives 0. Geometry fed from detections can be anything.
int saturatingInt(double value);

// The normalised y of sensor line `line`; aspect is width / height.
float sensorLineToCropPos(int line, float aspect, int height);
// The sensor line at the centre of the read-out window.
int centralLineOnActiveSensorArea(int vWinPos);
// The normalised y of the read-out window's centre; 0 for the wide lens.
float offsetActiveSensorArea(char lens, director::CameraTraits const& camera, int vWinPos);
// The grid cell of a sensor position, rows counted from the window's centre;
// not clamped onto the grid.
director::PixelPosition convertToGridPosition(char lens, director::CameraTraits const& camera,
                                              director::SensorPosition position, int rows, int cols, int vWinPos);
director::PixelPosition clamp(director::PixelPosition cell, int rows, int cols);
grid_section convertPositionToGridSection(director::PixelPosition topLeft, director::PixelPosition bottomRight);
// An area whose corners cross after clamping gives a width or height of 0
// or less, uncorrected.
grid_section convertToGridSection(director::CameraTraits const& camera, director::SensorArea const& area, int vWinPos);
