// A board without an accelerometer: its own program, since discovery runs
// once per process.
#include "accelerometer/FilteredAccelerometer.h"

#include <gtest/gtest.h>

#include "accelerometer/accel.h"
#include "director/EventClockScheduler.h"
#include "director/SimulatedEventClock.h"
#include "recording_logger.h"
#include "testsupport/sysroot_fixture.h"

namespace {

TEST(NoAccelerometer, TiltStaysZeroAndNoTimerIsArmed)
{
    testsupport::TempSysroot root;
    director::SimulatedEventClock clock;
    auto scheduler = std::make_shared<director::EventClockScheduler>(clock);
    RecordingLogger logger;
    {
        accelerometer::FilteredAccelerometer accel(scheduler, logger);
        EXPECT_EQ(accel.getCurrentTilt(), 0.0f);
        EXPECT_EQ(clock.armed_time(), director::SimulatedEventClock::time_point{});
        EXPECT_FALSE(accel.isReadyForNewIteration());
    }
    EXPECT_EQ(logger.errors(), std::vector<std::string>{"FilteredAccelerometer::init: accelerometer_create error."});
    EXPECT_EQ(accel_getname(0), nullptr);
}

} // namespace
