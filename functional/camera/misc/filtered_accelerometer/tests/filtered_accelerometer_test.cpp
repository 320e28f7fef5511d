#include "accelerometer/FilteredAccelerometer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "boardtest/board_test.h"
#include "director/EventClockScheduler.h"
#include "director/SimulatedEventClock.h"
#include "recording_logger.h"

namespace {

using namespace std::chrono_literals;
using accelerometer::FilteredAccelerometer;
using accelerometer::Orientation;

class FilteredAccelerometerTest : public boardtest::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        scheduler_ = std::make_shared<director::EventClockScheduler>(clock_);
    }
    void TearDown() override
    {
        accel_.reset();
        BoardTest::TearDown();
    }
    FilteredAccelerometer& start()
    {
        accel_ = std::make_unique<FilteredAccelerometer>(scheduler_, logger_);
        accel_->waitForMeasurement();
        return *accel_;
    }
    // One timer cycle on simulated time, with the measurement it starts
    // finished before the test moves on.
    void cycle(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            scheduler_->eventloop_elapse_interval(500ms);
            accel_->waitForMeasurement();
        }
    }
    board::Accelerometer& chip() { return board().accelerometer(); }

    director::SimulatedEventClock clock_;
    std::shared_ptr<director::EventClockScheduler> scheduler_;
    RecordingLogger logger_;
    std::unique_ptr<FilteredAccelerometer> accel_;
};

TEST_F(FilteredAccelerometerTest, TiltIsZeroUntilTheFirstCycleCollectsIt)
{
    chip().set_tilt(0, 12);
    FilteredAccelerometer& accel = start();
    EXPECT_EQ(accel.getCurrentTilt(), 0.0f);
    cycle();
    EXPECT_NEAR(accel.getCurrentTilt(), 12, 0.1);
    EXPECT_TRUE(logger_.errors().empty());
}

TEST_F(FilteredAccelerometerTest, SmallTiltChangeSettlesSlowlyOnSimulatedTime)
{
    FilteredAccelerometer& accel = start();
    cycle();
    chip().set_tilt(0, 8); // below the jump threshold: filtered, not taken at once
    cycle(20);
    const float early = accel.getCurrentTilt();
    // 1 % per sample: after 20 samples not yet a fifth of the way.
    EXPECT_GT(early, 0.5f);
    EXPECT_LT(early, 8 * 0.2f);
    float previous = early;
    for (int i = 0; i < 30; ++i) {
        cycle(20);
        EXPECT_GE(accel.getCurrentTilt(), previous);
        previous = accel.getCurrentTilt();
    }
    EXPECT_NEAR(accel.getCurrentTilt(), 8, 0.05);
}

TEST_F(FilteredAccelerometerTest, LargeTiltChangeIsTakenAtOnce)
{
    FilteredAccelerometer& accel = start();
    cycle();
    chip().set_tilt(0, -30);
    cycle(2); // one cycle measures it, the next collects it
    EXPECT_NEAR(accel.getCurrentTilt(), -30, 0.1);
}

TEST_F(FilteredAccelerometerTest, SubscriberHearsChangesOfAtLeastATenthOfADegree)
{
    FilteredAccelerometer& accel = start();
    std::vector<float> heard;
    accel.subscribe([&heard](Orientation o) { heard.push_back(o.pitch); });
    cycle();
    chip().set_tilt(0, 20);
    cycle(2);
    chip().set_tilt(0, 20.05);
    cycle(5);
    chip().set_tilt(0, 40);
    cycle(2);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_NEAR(heard[0], 20, 0.1);
    EXPECT_NEAR(heard[1], 40, 0.1);
}

TEST_F(FilteredAccelerometerTest, ReadFailureStopsMeasuringAndKeepsTheLastGoodTilt)
{
    chip().set_tilt(0, 12);
    FilteredAccelerometer& accel = start();
    cycle();
    chip().fail_reads();
    cycle(10);
    EXPECT_NEAR(accel.getCurrentTilt(), 12, 0.1);
    EXPECT_EQ(
        logger_.errors(),
        std::vector<std::string>{"FilteredAccelerometer::oneIterationAsync: accel_measure error. Returned value: -1"});
    EXPECT_FALSE(accel.isReadyForNewIteration());
    // A chip that comes back is not measured again.
    board().accelerometer().set_tilt(0, 3);
    cycle(4);
    EXPECT_NEAR(accel.getCurrentTilt(), 12, 0.1);
}

TEST_F(FilteredAccelerometerTest, DestroyingWithAMeasurementQueuedLetsItFinish)
{
    for (int i = 0; i < 20; ++i) {
        accel_ = std::make_unique<FilteredAccelerometer>(scheduler_, logger_);
        accel_.reset();
    }
    EXPECT_TRUE(logger_.errors().empty());
}

} // namespace
