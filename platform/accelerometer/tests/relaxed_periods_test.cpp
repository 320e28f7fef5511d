#include "accelerometer/RelaxedPeriods.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "boardtest/board_test.h"

namespace {

using namespace std::chrono_literals;

class RelaxedPeriodsTest : public boardtest::BoardTest {};

TEST_F(RelaxedPeriodsTest, PeriodsAlternateEvery4096SecondsAndTheRegisterFollows)
{
    using time_point = accelerometer::RelaxedPeriods::time_point;
    const time_point base{1000s};
    accelerometer::RelaxedPeriods periods;
    struct Step {
        std::chrono::milliseconds after;
        bool relaxed;
        const char* reg;
    };
    for (const Step& s : {Step{0ms, false, "1\n"}, Step{4095'999ms, false, "1\n"}, Step{4096s, true, "2\n"},
                          Step{8191'999ms, true, "2\n"}, Step{8192s, false, "1\n"}, Step{12288s, true, "2\n"}}) {
        EXPECT_EQ(periods.isRelaxed(base + s.after), s.relaxed) << s.after.count();
        EXPECT_EQ(board().hwmon().scratch2(), s.reg) << s.after.count();
    }
}

TEST_F(RelaxedPeriodsTest, RegisterIsWrittenOnlyWhenThePeriodChanges)
{
    accelerometer::RelaxedPeriods periods;
    const accelerometer::RelaxedPeriods::time_point base{5s};
    periods.isRelaxed(base);
    boardtest::shared_sysroot().write(board::Hwmon::I2C_DEVICE + std::string("/hwmon_scratch2"), "x");
    periods.isRelaxed(base + 10s);
    EXPECT_EQ(board().hwmon().scratch2(), "x");
    periods.isRelaxed(base + 4096s);
    EXPECT_EQ(board().hwmon().scratch2(), "2\n");
}

} // namespace
