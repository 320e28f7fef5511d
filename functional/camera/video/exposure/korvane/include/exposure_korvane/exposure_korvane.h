// Auto exposure as the camera application sees it: one controller and its
// configuration. Every call takes the exposure lock, so console commands and
// the frame loop never interleave.
#pragma once

#include <utility>

#include "aaa-stats/aaa_stats.h"
#include "faceexposure/exposure_types.h"

enum ExposureAlgorithm { EXPOSURE_ALGORITHM_AVERAGE = 0, EXPOSURE_ALGORITHM_FACE = 2 };

int exposureCreate();
void exposureDestroy();
void exposureResume();
void exposureSetCrop(unsigned sensor, const grid_section* crop);
void exposureSetCropForFaces(float x0, float y0, float x1, float y1);
void exposureSetFaceData(const face_data* faces, int count);
void exposureRun();
void exposureSetPanoramaMode(bool on);
bool exposureGetPanoramaMode();
void exposureSetMode(int mode);
void exposureManualSetIndex(int index);
int exposureGetMode();
void exposureSetAlgorithm(ExposureAlgorithm algorithm);
void exposureBacklightCompensationSetMode(int mode);
int exposureGetAlgorithm();
void exposurePrintDebugInfo();
bool exposureIsAELocked();
int getCameraLightingConditions();
bool isCameraLightingConditionsGood();
// (iris position, analog gain in dB)
std::pair<int, float> exposure_korvane_get_settings(SensorId sensor);
