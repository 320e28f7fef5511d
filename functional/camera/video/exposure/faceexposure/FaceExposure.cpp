#include "faceexposure/FaceExposure.h"

#include <algorithm>
#include <cmath>

#include "exposure_backend/backend.h"
#include "exposure_backend/exposure_logger.h"

namespace {

const char LETTERS[] = "WRCL";

// F-numbers of the iris positions 2..60.
constexpr float aperturePositionToFNumberMap[59] = {
    2,      2.0011, 2.0042, 2.0094, 2.0166, 2.0257, 2.0367, 2.0495, 2.064,  2.0803, 2.0982, 2.1177,
    2.1388, 2.1613, 2.1853, 2.2107, 2.2373, 2.2653, 2.2945, 2.3248, 2.3563, 2.3888, 2.4223, 2.4567,
    2.492,  2.5282, 2.5651, 2.6028, 2.6411, 2.68,   2.7195, 2.7595, 2.8,    2.8439, 2.8942, 2.9505,
    3.0126, 3.0803, 3.1531, 3.231,  3.3135, 3.4005, 3.4916, 3.5867, 3.6853, 3.7872, 3.8922, 4,
    4.1142, 4.2385, 4.373,  4.5177, 4.6725, 4.8376, 5.0128, 5.1983, 5.394,  5.6,    5.8155};

struct ManualRow {
    float gain;
    int iris;
};
constexpr ManualRow manualExposureTable[31] = {
    {-5, 53}, {-5, 50}, {-5, 47}, {-5, 44}, {-5, 41},  {-5, 38}, {-5, 35},  {-5, 32}, {-5, 29}, {-5, 26}, {-5, 23},
    {-5, 20}, {-5, 17}, {-5, 14}, {-5, 11}, {-5, 8},   {-5, 5},  {-5, 2},   {-3, 2},  {-1, 2},  {1, 2},   {3, 2},
    {5, 2},   {7, 2},   {8.5, 2}, {10, 2},  {11.5, 2}, {13, 2},  {14.5, 2}, {16, 2},  {17.5, 2}};

const char* activeText(bool active)
{
    return active ? "Active  " : "Inactive";
}

} // namespace

FaceExposure::FaceExposure()
    : lightLevelMonitor_([](const char* text) { exposure_logger_debug_print(1, "%s\n", text); })
{
    motionMap_.setDebug([](int level, const char* text) { exposure_logger_debug_print(level, "%s", text); });
}

DbVal FaceExposure::irisGain(int position)
{
    const int p = std::clamp(position, 2, 60);
    const float f = aperturePositionToFNumberMap[p - 2];
    const float ratio = 4.0f / (f * f);
    return static_cast<float>(20.0 * std::log10(static_cast<double>(ratio)));
}

void FaceExposure::setAllAdjust()
{
    adjust_.fill(true);
}
void FaceExposure::triggerAdjustment()
{
    setAllAdjust();
}

float FaceExposure::calculateWideAverage(const float* statistics) const
{
    float sum = 0;
    for (int i = 0; i < AAA_GRID_CELLS; ++i)
        sum += statistics[i];
    return sum / AAA_GRID_CELLS;
}

void FaceExposure::updateWideAverage(float value)
{
    filteredWideAverage_ = value * 0.0099999905f + filteredWideAverage_ * 0.99f;
}

void FaceExposure::updateLightLevelValues(const LightLevelMonitor::Values& values)
{
    lightChange_ = lightLevelMonitor_.update(values, frameCount_, 60);
}

void FaceExposure::updateStatistics(const float* statistics)
{
    for (Sensor& s : sensors_)
        s.updateStatistics(statistics);
    wideAverage_ = calculateWideAverage(statistics);
    if (stableCounter_ == 60)
        lockedWideAverage_ = wideAverage_;
    updateWideAverage(wideAverage_);
    LightLevelMonitor::Values values{};
    for (int row = 0; row < 44; ++row)
        for (int col = 0; col < 76; ++col)
            values[static_cast<size_t>(col / 19 + (row / 11) * 4)] += statistics[row * AAA_GRID_WIDTH + col];
    for (float& v : values)
        v /= 209;
    updateLightLevelValues(values);
    motionMap_.update(statistics, adjust_[0]);
}

Sensor::HardwareSettings FaceExposure::getCurrentSettings(int sensor) const
{
    std::lock_guard lock(exposure_backend_lock());
    sensorSetSensorId(sensor);
    return {sensorGetGain(), irisMotorGetPos()};
}

void FaceExposure::setNewSettings(int sensor, const Sensor::HardwareSettings& settings)
{
    std::lock_guard lock(exposure_backend_lock());
    sensorSetSensorId(sensor);
    sensorSetGain(settings.gain);
    irisMotorSetPos(settings.iris);
}

void FaceExposure::setManual()
{
    if (!autoMode_)
        return;
    autoMode_ = false;
    exposure_logger_debug_print(1, "Using manual exposure\n");
}

void FaceExposure::setAuto()
{
    if (autoMode_)
        return;
    autoMode_ = true;
    setAllAdjust();
    exposure_logger_debug_print(1, "Using auto exposure\n");
}

void FaceExposure::setManualIndex(int index)
{
    const int row = std::clamp(index, 1, 31);
    exposure_logger_debug_print(1, "Using manual exposure index %d\n", row);
    if (autoMode_)
        return;
    const ManualRow& m = manualExposureTable[row - 1];
    for (int s = 0; s < NUM_SENSORS; ++s)
        setNewSettings(s, {m.gain, m.iris});
    exposure_logger_debug_print(1, "Setting manual values: gain=%3.1f, iris=%d\n", m.gain, m.iris);
}

void FaceExposure::enableFaceExposure()
{
    for (Sensor& s : sensors_)
        s.setManualBacklightCompensation(false);
    if (faceExposureEnabled_)
        return;
    faceExposureEnabled_ = true;
    setAllAdjust();
    exposure_logger_debug_print(1, "Using face exposure algorithm\n");
}

void FaceExposure::disableFaceExposure(bool backlight)
{
    for (Sensor& s : sensors_)
        s.setManualBacklightCompensation(backlight);
    setAllAdjust();
    exposure_logger_debug_print(1, "Using average exposure algorithm, backlight = %s\n", backlight ? "true" : "false");
    faceExposureEnabled_ = false;
}

void FaceExposure::setCurrentSensor(unsigned sensor, const grid_section& region)
{
    if (sensor > 3)
        return;
    const bool changed = static_cast<int>(sensor) != currentSensor_;
    if (changed && state_ == 0)
        cropCounter_ = 0;
    currentSensor_ = static_cast<int>(sensor);
    for (Sensor& s : sensors_)
        s.setCurrentSensor(static_cast<SensorId>(sensor), {region.x, region.y, region.width, region.height});
    if (changed)
        exposure_logger_debug_print(1, "New active sensor: %c\n", LETTERS[sensor]);
}

void FaceExposure::setCrop(float x0, float y0, float x1, float y1)
{
    faceCrop_ = {x0, y0, x1, y1};
    exposure_logger_debug_print(1, "New crop received: %5.2f %5.2f %5.2f %5.2f \n", x0, y0, x1, y1);
    for (Sensor& s : sensors_)
        s.setCrop({x0, y0, x1, y1});
    if (state_ == 0)
        cropCounter_ = 0;
}

void FaceExposure::setFaces(const face_data* faces, int count)
{
    framesWithoutFaces_ = 0;
    if (count <= 0 || !faces) {
        exposure_logger_debug_print(9, "No faces received.\n");
        return;
    }
    if (stableCounter_ <= 59)
        return;
    const DbVal wide = totalGain(getCurrentSettings(0));
    for (int i = 0; i < count; ++i) {
        const face_data& f = faces[i];
        exposure_logger_debug_print(
            9, "Face received: avg=%5.2f centerx=%5.2f centery=%5.2f width=%5.2f conf=%3d num=%d\n", f.avg, f.centerx,
            f.centery, f.width, f.conf, f.num);
        if (!faceRecordValid(f) || f.conf < 500 || f.conf >= 1000 || f.width > 0.2f ||
            !motionMap_.hasMotion(f.centerx, f.centery, f.width))
            continue;
        sensors_[0].addFace(f, wide, frameCount_);
        if (f.centerx < 0.1f)
            sensors_[3].addFace(f, wide, frameCount_);
        if (-0.54f < f.centerx && f.centerx < 0.57f)
            sensors_[2].addFace(f, wide, frameCount_);
        if (f.centerx > -0.01f)
            sensors_[1].addFace(f, wide, frameCount_);
    }
}

void FaceExposure::updateLightingConditions(const Sensor::SensorResult& wide)
{
    const DbVal wideTotal = totalGain(getCurrentSettings(0));
    switch (lightingConditions_) {
    case 0: lightingConditions_ = 1; break;
    case 1:
        if (wideTotal > 10)
            lightingConditions_ = 2;
        else if (filteredWideAverage_ > 30 && wide.facesValid)
            lightingConditions_ = 3;
        break;
    case 2:
        if (wideTotal < 8)
            lightingConditions_ = 1;
        break;
    case 3:
        if (filteredWideAverage_ < 23 || !wide.facesValid)
            lightingConditions_ = 1;
        break;
    default: break;
    }
}

bool FaceExposure::canWaitForFaces(const std::array<Sensor::SensorResult, NUM_SENSORS>& r) const
{
    return currentSensor_ != 0 && r[0].facesValid && !r[static_cast<size_t>(currentSensor_)].facesValid &&
           state_ <= 1 && cropCounter_ < 600;
}

bool FaceExposure::haveLostFaces(const std::array<Sensor::SensorResult, NUM_SENSORS>& r) const
{
    if (r[0].facesValid && r[static_cast<size_t>(currentSensor_)].facesValid)
        return false;
    return (state_ == 0 || state_ == 2) && lostFacesCounter_ < 900;
}

bool FaceExposure::calculate()
{
    ++lostFacesCounter_;
    ++cropCounter_;
    ++frameCount_;
    ++framesWithoutFaces_;
    std::array<Sensor::SensorResult, NUM_SENSORS> results{};
    if (framesWithoutFaces_ > 120)
        exposure_logger_debug_print(1, "Not receiving face detections!\n");
    for (int s = 0; s < NUM_SENSORS; ++s)
        sensors_[static_cast<size_t>(s)].calculateOptimalTotalGainWithFaces(results[static_cast<size_t>(s)],
                                                                            frameCount_);
    updateLightingConditions(results[0]);
    if (lightChange_) {
        for (Sensor& s : sensors_)
            s.clearFaces();
        lostFacesCounter_ = 1800;
        results = {};
        exposure_logger_debug_print(1, "Light level change detected, clearing faces\n");
    }
    for (int s = 0; s < NUM_SENSORS; ++s)
        sensors_[static_cast<size_t>(s)].setTotalGain(totalGain(getCurrentSettings(s)));
    if (canWaitForFaces(results)) {
        state_ = 1;
        return false;
    }
    if (haveLostFaces(results)) {
        state_ = 2;
        return false;
    }
    state_ = 0;
    if (results[static_cast<size_t>(currentSensor_)].facesValid && results[0].facesValid && faceExposureEnabled_) {
        lostFacesCounter_ = 0;
    } else {
        state_ = 3;
        for (int s = 0; s < NUM_SENSORS; ++s) {
            results[static_cast<size_t>(s)] = {};
            sensors_[static_cast<size_t>(s)].calculateOptimalTotalGainWithAverage(results[static_cast<size_t>(s)]);
        }
    }
    updateSensorSettings(results);
    if (adjust_[0]) {
        stableCounter_ = 0;
        lightLevelMonitor_.reset();
    } else if (++stableCounter_ <= 29) {
        lightLevelMonitor_.reset();
    }
    return std::any_of(adjust_.begin(), adjust_.end(), [](bool a) { return a; });
}

DbVal FaceExposure::calculateActiveErrorThreshold() const
{
    const float hi = std::max(wideAverage_, lockedWideAverage_);
    const float lo = std::min(wideAverage_, lockedWideAverage_);
    return lo > 0 && hi / lo < 1.2f ? GAIN_ERROR_THRESHOLD_ACTIVE_LARGE : GAIN_ERROR_THRESHOLD_ACTIVE_SMALL;
}

void FaceExposure::updateSensorSettings(std::array<Sensor::SensorResult, NUM_SENSORS>& results)
{
    for (int s = 0; s < NUM_SENSORS; ++s) {
        const size_t i = static_cast<size_t>(s);
        if ((wideOnly_ && s != 0) || !autoMode_) {
            adjust_[i] = false;
            continue;
        }
        const bool current = s == currentSensor_;
        Sensor::SensorResult& r = results[i];
        if (!current && !r.facesValid && results[0].facesValid)
            r.optimalTotalGain = results[0].optimalTotalGain;
        const Sensor::HardwareSettings now = getCurrentSettings(s);
        const DbVal currentTotal = totalGain(now);
        const DbVal target = r.optimalTotalGain;
        const DbVal error = currentTotal - target;
        if (std::fabs(accumulatedError_[i]) > (current ? 900.0f : 100.0f) || adjust_[i]) {
            const Sensor::HardwareSettings optimum = findOptimalHardwareSettings(target);
            const Sensor::HardwareSettings next = findNewSettings(optimum, now);
            accumulatedError_[i] = 0;
            setNewSettings(s, next);
            adjust_[i] = !((next.iris == now.iris && std::fabs(next.gain - now.gain) <= 0.05f) ||
                           std::fabs(totalGain(next) - target) <= 0.05f);
            exposure_logger_debug_print(
                current ? 1 : 2,
                "Sensor %c[%s]: Setting new values: gain=%5.2f (%5.2f), iris=%2d (%2d) (Face avg=%6.2f, n=%3d)\n",
                LETTERS[s], activeText(current), next.gain, optimum.gain, next.iris, optimum.iris, r.faceAverage,
                r.faceCount);
        } else if (frameCount_ % 60 == 0) {
            exposure_logger_debug_print(
                current ? 3 : 4, "Sensor %c[%s]: No adjustment. error=%5.2f acc=%7.2f faceAvg=%6.2f nFaces=%d\n",
                LETTERS[s], activeText(current), error, accumulatedError_[i], r.faceAverage, r.faceCount);
        }
        accumulateError(s, current, error, current ? calculateActiveErrorThreshold() : GAIN_ERROR_THRESHOLD_INACTIVE);
        if (current && frameCount_ % 300 == 0)
            exposure_logger_debug_print(1,
                                        "Sensor=%c gain=%.2f iris=%d total=%.2f(%.2f) face=%.2f err=%.1f wa=%.1f "
                                        "wala=%.1f errState=%d nFaces=%d\n",
                                        LETTERS[s], now.gain, now.iris, currentTotal, target, r.faceAverage,
                                        accumulatedError_[i], wideAverage_, lockedWideAverage_, errorState_[i],
                                        r.faceCount);
    }
}

void FaceExposure::accumulateError(int sensor, bool isCurrent, DbVal error, DbVal upperBand)
{
    float& a = accumulatedError_[static_cast<size_t>(sensor)];
    int& band = errorState_[static_cast<size_t>(sensor)];
    if ((error < 0 && a > 0) || (error > 0 && a < 0)) {
        a = 0;
        return;
    }
    const float dead = isCurrent ? GAIN_ERROR_THRESHOLD_ACTIVE_SMALL : GAIN_ERROR_THRESHOLD_INACTIVE;
    const float sign = error >= 0 ? 1.0f : -1.0f;
    const float e = std::fabs(error);
    if (e < dead) {
        band = 0;
        a = std::max(std::fabs(a) - 0.25f, 0.0f) * sign;
    } else if (isCurrent && e <= upperBand) {
        band = 1;
        a = a + 0.25f * sign;
    } else {
        band = 2;
        a = (std::fabs(a) + std::max(e - dead, 0.25f)) * sign;
    }
}

Sensor::HardwareSettings FaceExposure::findOptimalHardwareSettings(DbVal target) const
{
    float gmin = 0;
    float gmax = 0;
    sensorGetRange(&gmin, &gmax);
    if (gmin < target)
        return {target, 2};
    const DbVal need = target - gmin;
    for (int p = 2; p <= 60; ++p)
        if (irisGain(p) < need)
            return {gmin, std::max(p - 1, 2)};
    return {gmin, 60};
}

Sensor::HardwareSettings FaceExposure::findNewSettings(const Sensor::HardwareSettings& optimum,
                                                       const Sensor::HardwareSettings& current) const
{
    Sensor::HardwareSettings next = current;
    float gmin = 0;
    float gmax = 0;
    sensorGetRange(&gmin, &gmax);
    const DbVal want = totalGain(optimum);
    const DbVal have = totalGain(current);
    const float step = std::max(1.0f - std::pow(2.0f, -std::fabs(want - have) / 10.0f), MIN_GAIN_CHANGE);
    const int d = std::abs(current.iris - optimum.iris);
    if (have < want) {
        if (current.iris <= 2)
            next.gain = std::min({current.gain + step, optimum.gain, gmax});
        else if (d > 1 || current.iris == 3)
            next.iris = current.iris - 1;
    } else {
        if (current.gain > gmin)
            next.gain = std::max({current.gain - step, optimum.gain, gmin});
        else if (d > 2)
            next.iris = std::min(current.iris + 1, 60);
    }
    return next;
}

void FaceExposure::printState()
{
    float gmin = 0;
    float gmax = 0;
    sensorGetRange(&gmin, &gmax);
    exposure_logger_debug_print(0, "\nIris motor range: %d - %d\n", 2, 84);
    exposure_logger_debug_print(0, "Sensor gain range: %3.1f - %3.1f\n\n", gmin, gmax);
    for (int s = 0; s < NUM_SENSORS; ++s) {
        const Sensor::HardwareSettings now = getCurrentSettings(s);
        exposure_logger_debug_print(0, "Exposure status for %c [%s]:\n", LETTERS[s],
                                    s == currentSensor_ ? "Active" : "Inactive");
        exposure_logger_debug_print(0, "    Iris motor position: %d\n", now.iris);
        exposure_logger_debug_print(0, "    Sensor gain:         %3.1fdB\n", now.gain);
        exposure_logger_debug_print(0, "    Sensor average:      %3.1f%%\n",
                                    sensors_[static_cast<size_t>(s)].getAverage());
        exposure_logger_debug_print(0, "\n\n");
    }
}
