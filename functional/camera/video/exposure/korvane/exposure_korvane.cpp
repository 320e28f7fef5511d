#include "exposure_korvane/exposure_korvane.h"

#include <cassert>
#include <memory>
#include <mutex>
#include <vector>

#include "exposure_backend/backend.h"
#include "exposure_backend/exposure_logger.h"
#include "faceexposure/FaceExposure.h"
#include "kv/require/require.h"

namespace {

struct ExposureConfiguration {
    int mode;
    int algorithm;
    bool panoramaMode;
    bool adjusting;
    float* statistics;
    int manualIndex;
    bool backlightCompensation;
};

constexpr ExposureConfiguration defaultConfiguration{0, EXPOSURE_ALGORITHM_FACE, false, false, nullptr, -1, false};

std::unique_ptr<FaceExposure> faceExposure;
ExposureConfiguration exposure = defaultConfiguration;
std::vector<float> statisticsArray;

#define EXPOSURE_REQUIRE(cond)                                                                                         \
    KV_REQUIRE(cond, #cond, "functional/camera/video/exposure/korvane/exposure_korvane", __func__)
#define REQUIRE_CONTROLLER() EXPOSURE_REQUIRE(faceExposure)

void applyConfiguration()
{
    if (!faceExposure)
        return;
    if (exposure.mode == 3)
        faceExposure->setManual();
    else
        faceExposure->setAuto();
    if (exposure.manualIndex >= 1)
        faceExposure->setManualIndex(exposure.manualIndex);
    if (exposure.algorithm == EXPOSURE_ALGORITHM_FACE)
        faceExposure->enableFaceExposure();
    else
        faceExposure->disableFaceExposure(exposure.backlightCompensation);
}

void run()
{
    lightMeasureSyncStats();
    lightMeasureGetAllAverages(exposure.statistics);
    faceExposure->updateStatistics(exposure.statistics);
    if (exposure.panoramaMode)
        faceExposure->setCurrentSensor(0, {0, 0, AAA_GRID_WIDTH, AAA_GRID_HEIGHT});
    exposure.adjusting = faceExposure->calculate();
    if (exposure.panoramaMode) {
        const Sensor::HardwareSettings wide = faceExposure->getCurrentSettings(0);
        for (int s = 1; s < 4; ++s)
            faceExposure->setNewSettings(s, wide);
    }
}

void setPanoramaCrop()
{
    faceExposure->setCrop(-1, -0.56f, 1, 0.56f);
}

using Guard = std::lock_guard<std::recursive_mutex>;

} // namespace

int exposureCreate()
{
    Guard lock(exposure_backend_lock());
    faceExposure = std::make_unique<FaceExposure>();
    exposure = defaultConfiguration;
    statisticsArray.assign(AE_STATISTICS_SIZE, 0.0f);
    exposure.statistics = statisticsArray.data();
    faceExposure->runOnWideOnly(exposure.panoramaMode);
    applyConfiguration();
    return 0;
}

void exposureDestroy()
{
    Guard lock(exposure_backend_lock());
    faceExposure.reset();
    statisticsArray.clear();
    exposure.statistics = nullptr;
}

void exposureResume()
{
    Guard lock(exposure_backend_lock());
    applyConfiguration();
}

void exposureSetCrop(unsigned sensor, const grid_section* crop)
{
    assert(crop);
    Guard lock(exposure_backend_lock());
    REQUIRE_CONTROLLER();
    faceExposure->setCurrentSensor(sensor, *crop);
}

void exposureSetCropForFaces(float x0, float y0, float x1, float y1)
{
    Guard lock(exposure_backend_lock());
    REQUIRE_CONTROLLER();
    if (exposure.panoramaMode)
        setPanoramaCrop();
    else
        faceExposure->setCrop(x0, y0, x1, y1);
}

void exposureSetFaceData(const face_data* faces, int count)
{
    Guard lock(exposure_backend_lock());
    REQUIRE_CONTROLLER();
    faceExposure->setFaces(faces, count);
}

void exposureRun()
{
    Guard lock(exposure_backend_lock());
    REQUIRE_CONTROLLER();
    run();
}

void exposureSetPanoramaMode(bool on)
{
    Guard lock(exposure_backend_lock());
    REQUIRE_CONTROLLER();
    exposure.panoramaMode = on;
    faceExposure->runOnWideOnly(on);
    if (on)
        setPanoramaCrop();
    run();
}

bool exposureGetPanoramaMode()
{
    Guard lock(exposure_backend_lock());
    return exposure.panoramaMode;
}

void exposureSetMode(int mode)
{
    Guard lock(exposure_backend_lock());
    exposure.mode = mode;
    applyConfiguration();
}

void exposureManualSetIndex(int index)
{
    Guard lock(exposure_backend_lock());
    exposure.manualIndex = index;
    applyConfiguration();
}

int exposureGetMode()
{
    Guard lock(exposure_backend_lock());
    return exposure.mode;
}

void exposureSetAlgorithm(ExposureAlgorithm algorithm)
{
    Guard lock(exposure_backend_lock());
    REQUIRE_CONTROLLER();
    exposure.algorithm = algorithm;
    EXPOSURE_REQUIRE(exposure.algorithm == EXPOSURE_ALGORITHM_FACE || exposure.algorithm == EXPOSURE_ALGORITHM_AVERAGE);
    if (algorithm == EXPOSURE_ALGORITHM_FACE)
        faceExposure->enableFaceExposure();
    else
        faceExposure->disableFaceExposure(exposure.backlightCompensation);
}

void exposureBacklightCompensationSetMode(int mode)
{
    Guard lock(exposure_backend_lock());
    REQUIRE_CONTROLLER();
    exposure.backlightCompensation = mode == 1;
    exposureSetAlgorithm(static_cast<ExposureAlgorithm>(exposure.algorithm));
}

int exposureGetAlgorithm()
{
    Guard lock(exposure_backend_lock());
    return exposure.algorithm;
}

void exposurePrintDebugInfo()
{
    Guard lock(exposure_backend_lock());
    REQUIRE_CONTROLLER();
    faceExposure->printState();
    exposure_logger_debug_print(0, "Brenvik mode: %s\n", exposure.panoramaMode ? "enabled" : "disabled");
}

bool exposureIsAELocked()
{
    Guard lock(exposure_backend_lock());
    return exposure.mode == 3 || !exposure.adjusting;
}

int getCameraLightingConditions()
{
    Guard lock(exposure_backend_lock());
    REQUIRE_CONTROLLER();
    return faceExposure->getLightingConditions();
}

bool isCameraLightingConditionsGood()
{
    return getCameraLightingConditions() == 1;
}

std::pair<int, float> exposure_korvane_get_settings(SensorId sensor)
{
    Guard lock(exposure_backend_lock());
    sensorSetSensorId(sensor);
    return {irisMotorGetPos(), sensorGetGain()};
}
