#include "accelerometer/accel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "boardtest/board_test.h"
#include "eventlog/capture.h"

namespace {

using DevicePtr = std::unique_ptr<accel_device, decltype(&accel_destroy)>;

class AccelTest : public boardtest::BoardTest {
protected:
    DevicePtr open(const char* name = "default") { return DevicePtr(accel_create(name), &accel_destroy); }
    board::Accelerometer& chip() { return board().accelerometer(); }
};

// The angle difference on the circle, so that 180 and -180 agree.
double angle_error(double a, double b)
{
    return std::fabs(std::remainder(a - b, 360.0));
}

TEST_F(AccelTest, DiscoveryFindsTheNamedChipAndSetsItUp)
{
    EXPECT_STREQ(accel_getname(0), "accelerometer");
    EXPECT_EQ(accel_getname(1), nullptr);
    EXPECT_EQ(accel_getname(-1), nullptr);
    EXPECT_NE(open(nullptr), nullptr);
    EXPECT_NE(open("default"), nullptr);
    EXPECT_NE(open("accelerometer"), nullptr);
    EXPECT_EQ(open("Accelerometer"), nullptr);
    EXPECT_EQ(open("tilt"), nullptr);
}

TEST_F(AccelTest, DiscoveryWroteTheSamplingRateAndScales)
{
    // The board was powered on again for this test; discovery wrote to the
    // first board's files, so look at what a second registration writes.
    accel_generic1_register_devices(accel_sysfs_enumerator(), "iio", "lis3dh", "400", "0.009806");
    EXPECT_EQ(chip().attribute("sampling_frequency"), "400");
    for (const char* axis : {"in_accel_x_scale", "in_accel_y_scale", "in_accel_z_scale"})
        EXPECT_EQ(chip().attribute(axis), "0.009806");
}

TEST_F(AccelTest, SecondDeviceOfTheSameNameIsRefused)
{
    ASSERT_STREQ(accel_getname(0), "accelerometer");
    evlog::Capture log;
    accel_search_lis3dh_devices(accel_sysfs_enumerator());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"accelerometer: Error: Device 'accelerometer' registered twise\n"});
    EXPECT_EQ(accel_getname(1), nullptr);
}

struct Tilt {
    const char* name;
    double roll;
    double pitch;
    double expected_roll;
    double expected_pitch;
};

class AccelTiltTest : public AccelTest, public ::testing::WithParamInterface<Tilt> {};

TEST_P(AccelTiltTest, OneSampleGivesTheTiltsAngles)
{
    const Tilt& tilt = GetParam();
    chip().set_tilt(tilt.roll, tilt.pitch);
    auto device = open();
    ASSERT_NE(device, nullptr);
    double out[2] = {NAN, NAN};
    ASSERT_EQ(accel_measure(device.get(), out, 1), 0);
    EXPECT_LT(angle_error(out[0], tilt.expected_roll), 0.1) << out[0];
    EXPECT_NEAR(out[1], tilt.expected_pitch, 0.1);
    EXPECT_EQ(device->filter.jumpSeen, 0);
}

// With the lens tilted, the stabiliser takes a little from the roll.
INSTANTIATE_TEST_SUITE_P(
    Table, AccelTiltTest,
    ::testing::Values(Tilt{"level", 0, 0, 0, 0}, Tilt{"roll_right", 30, 0, 30, 0}, Tilt{"roll_left", -45, 0, -45, 0},
                      Tilt{"on_its_side", 90, 0, 90, 0}, Tilt{"on_its_other_side", -90, 0, -90, 0},
                      Tilt{"upside_down", 180, 0, 180, 0}, Tilt{"upside_down_tilted", 180, 20, 180, 20},
                      Tilt{"looking_up", 0, 25, 0, 25}, Tilt{"straight_up", 0, 90, 0, 90},
                      Tilt{"straight_down", 0, -90, 0, -90}, Tilt{"rolled_and_tilted", 30, 20, 29.89, 20}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccelTest, FilterApproachesAConstantInputByFourPercentPerSample)
{
    auto device = open();
    accel_measure(device.get(), nullptr, 1);
    const double start = device->filter.filtered[0];
    chip().set_tilt(5, 0);
    const double target = std::lround(std::sin(5 * M_PI / 180) * 1000);
    for (int n = 1; n <= 3; ++n) {
        accel_measure(device.get(), nullptr, 1);
        EXPECT_NEAR(device->filter.filtered[0], target + std::pow(0.96, n) * (start - target), 1e-9);
    }
    double out[2];
    accel_measure(device.get(), out, 200);
    EXPECT_NEAR(out[0], 5, 0.01);
    EXPECT_EQ(device->filter.jumpSeen, 0);
    EXPECT_NEAR(device->filter.rollMax, 5, 0.1);
    EXPECT_NEAR(device->filter.rollMin, 0, 0.1);
}

TEST_F(AccelTest, JumpBeyondThresholdResetsTheFilterButTheSeamIsNoJump)
{
    chip().set_tilt(179, 0);
    auto device = open();
    accel_measure(device.get(), nullptr, 1);
    chip().set_tilt(-179, 0);
    double out[2];
    accel_measure(device.get(), out, 1);
    EXPECT_EQ(device->filter.jumpSeen, 0);
    EXPECT_GT(std::fabs(out[0]), 178.9); // barely moved: filtered

    chip().set_tilt(-179 + 11, 0);
    accel_measure(device.get(), out, 1);
    EXPECT_EQ(device->filter.jumpSeen, 1);
    EXPECT_LT(angle_error(out[0], -168), 0.1);
    EXPECT_EQ(device->filter.filtered[1], std::lround(std::cos(-168 * M_PI / 180) * 1000));
}

TEST_F(AccelTest, ReadFailureIsReturnedAndLeavesOutAlone)
{
    auto device = open();
    double out[2] = {7, 8};
    // A device that never took a sample reports zeros for no samples.
    EXPECT_EQ(accel_measure(device.get(), out, 0), 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    out[0] = 7;
    chip().fail_reads();
    EXPECT_EQ(accel_measure(device.get(), out, 3), -1);
    EXPECT_EQ(out[0], 7);
}

TEST_F(AccelTest, MatrixTurnsTheInputBeforeTheAngles)
{
    accel_filter filter{};
    accel_rotate_vector(&filter, 0, 0, 2, 90);
    double out[3];
    const double x_axis[3] = {1, 0, 0};
    accel_translate(&filter, out, x_axis);
    EXPECT_NEAR(out[0], 0, 1e-12);
    EXPECT_NEAR(out[1], 1, 1e-12);
    EXPECT_NEAR(out[2], 0, 1e-12);

    accel_swap_axis(&filter, 0, 1); // x now feeds what y fed
    accel_scale_axis(&filter, 1, 3, 1);
    accel_translate(&filter, out, x_axis);
    EXPECT_NEAR(out[0], -1, 1e-12);
    EXPECT_NEAR(out[1], 0, 1e-12);
}

TEST_F(AccelTest, TextsAreCutToTheBufferAndTerminated)
{
    accel_filter filter{};
    filter.roll = 1.5;
    filter.pitch = -2.25;
    char buffer[64];
    EXPECT_EQ(accel_create_string(&filter, 0, buffer, sizeof buffer), 23);
    EXPECT_STREQ(buffer, "Roll: 1.50 Pitch: -2.25");
    EXPECT_EQ(accel_create_string(&filter, 0, buffer, 8), 8);
    EXPECT_STREQ(buffer, "Roll: 1");
    filter.jumpSeen = 1;
    char wide[128];
    accel_create_string(&filter, 1, wide, sizeof wide);
    EXPECT_STREQ(wide, "Roll: 1.5000 (0.0000 to 0.0000)  Pitch: -2.2500 (0.0000 to 0.0000) -Tilt-");
    const double v[3] = {1, -2, 1000};
    EXPECT_EQ(accel_create_raw_string(v, wide, sizeof wide), 33);
    EXPECT_STREQ(wide, "X: 1.0000 Y: -2.0000 Z: 1000.0000");
}

} // namespace
