#include "faceexposure/FaceExposure.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

TEST(FaceExposure, IrisGainIsZeroWideOpenAndClampedToThePositions)
{
    EXPECT_FLOAT_EQ(FaceExposure::irisGain(2), 0.0f);
    EXPECT_FLOAT_EQ(FaceExposure::irisGain(0), 0.0f);
    EXPECT_NEAR(FaceExposure::irisGain(49), 20 * std::log10(4.0 / 16.0), 1e-5);
    EXPECT_FLOAT_EQ(FaceExposure::irisGain(84), FaceExposure::irisGain(60));
}

TEST(FaceExposure, OptimumSplitUsesGainFirstThenTheIris)
{
    FaceExposure fe;
    const Sensor::HardwareSettings high = fe.findOptimalHardwareSettings(3.0f);
    EXPECT_EQ(high.gain, 3.0f);
    EXPECT_EQ(high.iris, 2);
    const Sensor::HardwareSettings low = fe.findOptimalHardwareSettings(-15.0f);
    EXPECT_FLOAT_EQ(low.gain, -9.54f);
    EXPECT_GE(FaceExposure::irisGain(low.iris), -15.0f + 9.54f);
    EXPECT_LT(FaceExposure::irisGain(low.iris + 1), -15.0f + 9.54f);
    EXPECT_EQ(fe.findOptimalHardwareSettings(-100.0f).iris, 60);
}

TEST(FaceExposure, StepsAreAtMostOneDecibelAndTheIrisMovesOnlyWithDistance)
{
    FaceExposure fe;
    struct Case {
        const char* name;
        Sensor::HardwareSettings optimum;
        Sensor::HardwareSettings current;
        Sensor::HardwareSettings next;
    };
    const Case cases[] = {
        {"40 dB more: 0.9375 dB", {17.5f, 2}, {-22.5f, 2}, {-22.5f + 0.9375f, 2}},
        {"0.5 dB more: the minimum step", {0.5f, 2}, {0.0f, 2}, {0.1f, 2}},
        {"more light opens the iris first", {5.0f, 2}, {-9.54f, 10}, {-9.54f, 9}},
        {"one position away the iris stays", {-9.54f, 9}, {-9.54f, 10}, {-9.54f, 10}},
        {"two positions away it opens", {-9.54f, 8}, {-9.54f, 10}, {-9.54f, 9}},
        {"less light lowers the gain first", {-0.5f, 2}, {0.0f, 2}, {-0.1f, 2}},
        {"closing needs a distance of 3", {-9.54f, 12}, {-9.54f, 10}, {-9.54f, 10}},
        {"closing by one position", {-9.54f, 13}, {-9.54f, 10}, {-9.54f, 11}},
    };
    for (const Case& c : cases) {
        const Sensor::HardwareSettings n = fe.findNewSettings(c.optimum, c.current);
        EXPECT_NEAR(n.gain, c.next.gain, 0.06f) << c.name;
        EXPECT_EQ(n.iris, c.next.iris) << c.name;
    }
}

TEST(FaceExposure, ErrorAccumulatesSlowlyInTheUpperBandAndFastBeyondIt)
{
    FaceExposure fe;
    fe.accumulateError(2, true, -1.0f, 5.0f); // opposite sign: cleared
    EXPECT_EQ(fe.getAccumulatedErrorAtSensor(2), 0.0f);
    fe.accumulateError(2, true, 4.0f, 5.0f);
    EXPECT_FLOAT_EQ(fe.getAccumulatedErrorAtSensor(2), 0.25f);
    EXPECT_EQ(fe.getErrorState()[2], 1);
    fe.accumulateError(2, true, 8.0f, 5.0f);
    EXPECT_FLOAT_EQ(fe.getAccumulatedErrorAtSensor(2), 5.25f);
    EXPECT_EQ(fe.getErrorState()[2], 2);
    fe.accumulateError(2, true, 1.0f, 5.0f);
    EXPECT_FLOAT_EQ(fe.getAccumulatedErrorAtSensor(2), 5.0f);
    EXPECT_EQ(fe.getErrorState()[2], 0);
    // Other sensors have no slow band: 2 dB grows by the minimum 0.25.
    fe.accumulateError(1, false, -1.0f, 1.5f);
    fe.accumulateError(1, false, 2.0f, 1.5f);
    EXPECT_FLOAT_EQ(fe.getAccumulatedErrorAtSensor(1), 0.5f);
}

} // namespace
