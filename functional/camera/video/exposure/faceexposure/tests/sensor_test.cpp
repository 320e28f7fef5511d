#include "faceexposure/Sensor.h"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

face_data face(float percent, float x = 0, float y = 0, float width = 0.1f)
{
    return {percent * 2.55f, 90, x, y, width, 1};
}

// Adds `count` faces at `frame` and closes the window at `frame`.
Sensor::SensorResult window(Sensor& s, int count, unsigned frame, float percent = 35)
{
    for (int i = 0; i < count; ++i)
        s.addFace(face(percent), 0, frame);
    Sensor::SensorResult r;
    s.calculateOptimalTotalGainWithFaces(r, frame);
    return r;
}

TEST(ExposureSensor, WindowsNeedThreeFacesAndResultsNeedTen)
{
    Sensor s(SENSOR_RIGHT); // not on screen: no crop test
    s.setTotalGain(0);
    EXPECT_EQ(window(s, 2, 60).faceCount, 0);
    EXPECT_EQ(window(s, 3, 120).faceCount, 3);
    EXPECT_EQ(window(s, 3, 180).faceCount, 6);
    const Sensor::SensorResult nine = window(s, 3, 240);
    EXPECT_EQ(nine.faceCount, 9);
    EXPECT_FALSE(nine.facesValid);
    const Sensor::SensorResult twelve = window(s, 3, 300);
    EXPECT_EQ(twelve.faceCount, 12);
    ASSERT_TRUE(twelve.facesValid);
    EXPECT_NEAR(twelve.faceAverage, 35.0f, 1e-3);
    EXPECT_NEAR(twelve.optimalTotalGain, 20 * std::log10(14.0 / 35.0), 1e-3);
}

TEST(ExposureSensor, AverageTargetWithAndWithoutBacklightCompensation)
{
    Sensor s(SENSOR_WIDE);
    s.setTotalGain(0);
    std::vector<float> stats(AE_STATISTICS_SIZE, 9.0f);
    s.updateStatistics(stats.data());
    Sensor::SensorResult r;
    s.calculateOptimalTotalGainWithAverage(r);
    EXPECT_NEAR(r.optimalTotalGain, 20 * std::log10(2.0), 1e-4);
    s.setManualBacklightCompensation(true);
    Sensor::SensorResult bl;
    s.calculateOptimalTotalGainWithAverage(bl);
    EXPECT_NEAR(bl.optimalTotalGain - r.optimalTotalGain, 3.19f, 0.01f);

    // A black picture asks for a large, but finite, gain.
    std::fill(stats.begin(), stats.end(), 0.0f);
    s.updateStatistics(stats.data());
    s.calculateOptimalTotalGainWithAverage(r);
    EXPECT_TRUE(std::isfinite(r.optimalTotalGain));
    EXPECT_GT(r.optimalTotalGain, 60.0f);
}

TEST(ExposureSensor, RegionOfTheSensorOnScreenOnly)
{
    std::vector<float> stats(AE_STATISTICS_SIZE, 10.0f);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            stats[static_cast<size_t>(2 * 3510 + y * 78 + x)] = 50.0f;
    Sensor s(SENSOR_CENTER);
    s.setCurrentSensor(SENSOR_CENTER, {0, 0, 5, 5});
    s.updateStatistics(stats.data());
    EXPECT_FLOAT_EQ(s.getAverage(), 50.0f);
    s.setCurrentSensor(SENSOR_WIDE, {0, 0, 5, 5});
    s.updateStatistics(stats.data());
    EXPECT_NEAR(s.getAverage(), 10.0f + 40.0f * 25 / 3510, 1e-3);
    // A region off the grid is the whole grid, never a read past it.
    for (Sensor::StatMeasureRegion bad :
         {Sensor::StatMeasureRegion{70, 40, 10, 10}, Sensor::StatMeasureRegion{0, 0, 0, 5},
          Sensor::StatMeasureRegion{-1, 0, 5, 5}}) {
        s.setCurrentSensor(SENSOR_CENTER, bad);
        s.updateStatistics(stats.data());
        EXPECT_NEAR(s.getAverage(), 10.0f + 40.0f * 25 / 3510, 1e-3);
    }
}

TEST(ExposureSensor, FaceRecordsOutsideTheImageOrNotFiniteAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const face_data bad[] = {face(30, nan),  face(30, 0, inf),   face(30, 0, 0, 0), face(30, 0, 0, -0.1f),
                             face(30, 1.5f), face(30, 0, -0.7f), face(nan),         face(30, 0, 0, inf)};
    Sensor s(SENSOR_RIGHT);
    for (const face_data& f : bad)
        EXPECT_FALSE(s.addFace(f, 0, 1));
    EXPECT_EQ(s.reportedFaceCount(), 0u);
    EXPECT_TRUE(s.addFace(face(30, -1, 0.56f), 0, 1));
}

TEST(ExposureSensor, CurrentSensorNeedsThreeRecentFacesInsideItsCrop)
{
    Sensor s(SENSOR_WIDE);
    s.setTotalGain(0);
    s.setCrop({-0.5f, -0.3f, 0.5f, 0.3f});
    for (unsigned frame = 60; frame <= 300; frame += 60) {
        for (int i = 0; i < 5; ++i)
            s.addFace(face(35, 0.8f), 0, frame);
        Sensor::SensorResult r;
        s.calculateOptimalTotalGainWithFaces(r, frame);
        EXPECT_FALSE(r.facesValid) << frame;
    }
    s.addFace(face(35), 0, 301);
    s.addFace(face(35), 0, 301);
    Sensor::SensorResult r;
    s.calculateOptimalTotalGainWithFaces(r, 302);
    EXPECT_FALSE(r.facesValid);
    s.addFace(face(35), 0, 302);
    s.calculateOptimalTotalGainWithFaces(r, 303);
    EXPECT_TRUE(r.facesValid);
    // Faces 900 steps old are forgotten.
    Sensor::SensorResult late;
    s.calculateOptimalTotalGainWithFaces(late, 1202);
    EXPECT_FALSE(late.facesValid);
    EXPECT_EQ(s.reportedFaceCount(), 0u);
}

} // namespace
