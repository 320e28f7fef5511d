// What exposure knows of one sensor: the region it measures, its mean
// brightness there, the faces reported on it and its total gain; from these
// the total gain that brings its faces to 14 % of the range or, without
// faces, its region to 18 % (26 % with backlight compensation).
#pragma once

#include <cstddef>
#include <deque>

#include "faceexposure/exposure_types.h"

class Sensor {
public:
    struct HardwareSettings {
        float gain;
        int iris;
    };
    struct SensorResult {
        float optimalTotalGain = -1;
        float faceAverage = -1;
        bool facesValid = false;
        int faceCount = 0;
    };
    struct WideCrop {
        float x0 = -1;
        float y0 = -0.56f;
        float x1 = 1;
        float y1 = 0.56f;
    };
    struct StatMeasureRegion {
        int x = 0;
        int y = 0;
        int width = AAA_GRID_WIDTH;
        int height = AAA_GRID_HEIGHT;
    };
    struct ReportedFace {
        float avg;
        int conf;
        float centerx;
        float centery;
        float width;
        int num;
        float gainLinear;
        unsigned frame;
    };
    struct AverageFace {
        float value;
        int count;
    };

    // A mean brightness, in percent, below which the gain to a target
    // would be unbounded.
    static constexpr float MIN_LEVEL = 0.01f;

    explicit Sensor(SensorId id);

    void clearFaces();
    void setCrop(const WideCrop& crop);
    // A region outside the grid or without cells is taken as the whole grid.
    void setCurrentSensor(SensorId current, const StatMeasureRegion& region);
    bool isActive() const { return currentSensor_ == id_; }
    bool isFaceInCrop(const face_data& face) const;
    // False, and nothing stored, for a face record that is not valid.
    bool addFace(const face_data& face, DbVal totalGain, unsigned frame);
    void updateStatistics(const float* statistics);
    void calculateOptimalTotalGainWithAverage(SensorResult& result) const;
    void calculateOptimalTotalGainWithFaces(SensorResult& result, unsigned frame);
    void setRegion(const StatMeasureRegion& region);
    void resetRegion();
    float getAverage() const { return average_; }
    SensorId id() const { return id_; }
    void setTotalGain(DbVal db);
    void setManualBacklightCompensation(bool on) { manualBacklightCompensation_ = on; }

    size_t reportedFaceCount() const { return reportedFaces_.size(); }
    size_t windowCount() const { return averageFaces_.size(); }

private:
    void handleFaceBuffer(unsigned frame);
    bool isFacesInCrop(unsigned frame);

    SensorId id_;
    WideCrop crop_;
    SensorId currentSensor_ = SENSOR_WIDE;
    std::deque<ReportedFace> reportedFaces_;
    std::deque<AverageFace> averageFaces_;
    float totalGainLinear_ = 0.56234133f;
    float average_ = 18.0f;
    StatMeasureRegion region_;
    unsigned lastFaceBufferFrame_ = 0;
    bool manualBacklightCompensation_ = false;
};
