// Keeps the four sensors exposed: each sensor's measurement gives the total
// gain that brings its faces (or else its picture) to the target; the error
// to the current total gain is filtered over time and, once large enough,
// the sensor moves towards the target in small steps of analog gain and
// iris. Runs on the thread that owns exposure.
#pragma once

#include <array>

#include "faceexposure/MotionMap.h"
#include "faceexposure/Sensor.h"
#include "faceexposure/light_level_monitor.h"

class FaceExposure {
public:
    static constexpr DbVal MIN_GAIN_CHANGE = 0.1f;
    static constexpr DbVal GAIN_ERROR_THRESHOLD_ACTIVE_LARGE = 5.0f;
    static constexpr DbVal GAIN_ERROR_THRESHOLD_ACTIVE_SMALL = 3.0f;
    static constexpr DbVal GAIN_ERROR_THRESHOLD_INACTIVE = 1.5f;
    static constexpr int NUM_SENSORS = 4;

    FaceExposure();

    void updateStatistics(const float* statistics);
    bool calculate();
    void setFaces(const face_data* faces, int count);
    void setCurrentSensor(unsigned sensor, const grid_section& region);
    void setCrop(float x0, float y0, float x1, float y1);
    void resetCropCounter() { cropCounter_ = 0; }
    void runOnWideOnly(bool flag) { wideOnly_ = flag; }
    Sensor::HardwareSettings getCurrentSettings(int sensor) const;
    void setNewSettings(int sensor, const Sensor::HardwareSettings& settings);
    void setManual();
    void setAuto();
    void setManualIndex(int index);
    void enableFaceExposure();
    void disableFaceExposure(bool backlight);
    int getLightingConditions() const { return lightingConditions_; }
    float getAccumulatedErrorAtSensor(int sensor) const { return accumulatedError_[static_cast<size_t>(sensor)]; }
    std::array<int, NUM_SENSORS> getErrorState() const { return errorState_; }
    const std::array<Sensor, NUM_SENSORS>& getSensorArray() const { return sensors_; }
    void triggerAdjustment();
    float calculateWideAverage(const float* statistics) const;
    void updateWideAverage(float value);
    void updateLightLevelValues(const LightLevelMonitor::Values& values);
    DbVal calculateActiveErrorThreshold() const;
    void printState();
    int state() const { return state_; }

    static DbVal irisGain(int position);
    static DbVal totalGain(const Sensor::HardwareSettings& s) { return s.gain + irisGain(s.iris); }
    Sensor::HardwareSettings findOptimalHardwareSettings(DbVal target) const;
    Sensor::HardwareSettings findNewSettings(const Sensor::HardwareSettings& optimum,
                                             const Sensor::HardwareSettings& current) const;
    void accumulateError(int sensor, bool isCurrent, DbVal error, DbVal upperBand);

private:
    bool canWaitForFaces(const std::array<Sensor::SensorResult, NUM_SENSORS>& r) const;
    bool haveLostFaces(const std::array<Sensor::SensorResult, NUM_SENSORS>& r) const;
    void updateLightingConditions(const Sensor::SensorResult& wide);
    void updateSensorSettings(std::array<Sensor::SensorResult, NUM_SENSORS>& results);
    void setAllAdjust();

    int state_ = 3;
    LightLevelMonitor lightLevelMonitor_;
    unsigned frameCount_ = 0;
    unsigned framesWithoutFaces_ = 0;
    std::array<bool, NUM_SENSORS> adjust_{};
    std::array<float, NUM_SENSORS> accumulatedError_{1800.0f, 1800.0f, 1800.0f, 1800.0f};
    int currentSensor_ = 0;
    std::array<float, 4> faceCrop_{-1, -0.56f, 1, 0.56f};
    std::array<Sensor, NUM_SENSORS> sensors_{Sensor(SENSOR_WIDE), Sensor(SENSOR_RIGHT), Sensor(SENSOR_CENTER),
                                             Sensor(SENSOR_LEFT)};
    int lightingConditions_ = 1;
    float filteredWideAverage_ = 18.0f;
    unsigned cropCounter_ = 0;
    unsigned lostFacesCounter_ = 0;
    bool wideOnly_ = false;
    bool lightChange_ = false;
    MotionMap motionMap_;
    int stableCounter_ = 0;
    float wideAverage_ = 0;
    float lockedWideAverage_ = 0;
    std::array<int, NUM_SENSORS> errorState_{};
    bool autoMode_ = true;
    bool faceExposureEnabled_ = true;
};
