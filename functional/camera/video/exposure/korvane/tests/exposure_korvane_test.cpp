#include "devops/devops.h"
#include "exposure_korvane/exposure_korvane.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "aaatest/stats_board_test.h"
#include "exposure_backend/backend.h"
#include "faceexposure/FaceExposure.h"
#include "fpga/fpga.h"
#include "omvar_motor/omvar_motor.h"
#include "sensor/sensor.h"

namespace {

class ExposureLoop : public aaatest::StatsBoardTest {
protected:
    void SetUp() override
    {
        StatsBoardTest::SetUp();
        kv_devops_install(KV_DEVCLASS_LENS_MOTOR, board().lens_motors().ops());
        ports_ = {&board(), iomapbus_raw()};
        fpga_set_port_observer(boardtest::PortForwarder::observe, &ports_);
        // The simulated sensors expose with the gain the driver set and the
        // light the iris lets through.
        board().statistics().set_exposure_source([this](int s) {
            board::Statistics::Exposure e;
            e.gain_db = sensor_get_analog_gain(s);
            const int iris = board().lens_motors().position("iris" + std::to_string(s));
            e.iris_closed = 1.0 - std::pow(10.0, FaceExposure::irisGain(iris) / 20.0);
            return e;
        });
        for (int s = 0; s < 4; ++s) {
            sensor_set_analog_gain(s, 0);
            sensorSetSensorId(s);
            irisMotorSetPos(2);
        }
        exposureCreate();
        exposureSetAlgorithm(EXPOSURE_ALGORITHM_AVERAGE);
    }
    void TearDown() override
    {
        exposureDestroy();
        board().statistics().set_exposure_source([](int) { return board::Statistics::Exposure{}; });
        fpga_set_port_observer(nullptr, nullptr);
        kv_devops_install(KV_DEVCLASS_LENS_MOTOR, nullptr);
        sensorSetSensorId(0);
        StatsBoardTest::TearDown();
    }
    // Runs `frames` exposure steps; returns the wide sensor's gain after each.
    std::vector<float> run(int frames)
    {
        std::vector<float> gains;
        for (int i = 0; i < frames; ++i) {
            step_frames(1);
            exposureRun();
            gains.push_back(sensor_get_analog_gain(0));
        }
        return gains;
    }
    // The mean of the wide sensor's cells in percent above black.
    double wide_percent()
    {
        double sum = 0;
        for (int y = 0; y < 45; ++y)
            for (int x = 0; x < 78; ++x)
                sum += (level(0, x, y) - 50) * 100.0 / 973;
        return sum / 3510;
    }
    static scene::Scene uniform(double radiance)
    {
        scene::Scene s;
        s.background.radiance = radiance;
        return s;
    }

private:
    boardtest::PortForwarder ports_;
};

TEST_F(ExposureLoop, AverageExposureSettlesOnTargetFromDarkAndBrightAndHolds)
{
    struct Case {
        const char* name;
        scene::Scene scene;
    };
    scene::Scene backlit = uniform(3);
    backlit.regions.push_back(scene::patch(20, 0, 38, 20, 30)); // a window
    const Case cases[] = {{"dark", uniform(2)}, {"bright", uniform(40)}, {"back-lit", backlit}};
    for (const Case& c : cases) {
        show(c.scene);
        exposureSetAlgorithm(EXPOSURE_ALGORITHM_AVERAGE); // adjust at once
        const std::vector<float> gains = run(400);
        // On target within the active sensor's dead band (3 dB).
        const double percent = wide_percent();
        EXPECT_GT(percent, 18.0 * std::pow(10.0, -3.0 / 20)) << c.name;
        EXPECT_LT(percent, 18.0 * std::pow(10.0, 3.0 / 20)) << c.name;
        EXPECT_TRUE(exposureIsAELocked()) << c.name;
        // Settled and still: the last 150 frames change nothing.
        for (size_t i = gains.size() - 150; i < gains.size(); ++i)
            ASSERT_EQ(gains[i], gains.back()) << c.name << " frame " << i;
    }
}

TEST_F(ExposureLoop, ABrightFaceInADarkRoomIsExposedForTheFace)
{
    exposureSetAlgorithm(EXPOSURE_ALGORITHM_FACE);
    // Columns 37..40, rows 20..26: where a face at (0, 0) of width 0.1 is
    // looked for. The face moves a little, so the motion map accepts it.
    auto room = [](int phase) {
        scene::Scene s = uniform(2);
        s.regions.push_back(scene::patch(35, 18, 8, 11, 6.0 + 0.2 * phase));
        return s;
    };
    auto face_percent = [this] { return (level(0, 38, 22) - 50) * 100.0 / 973; };
    for (int frame = 0; frame < 1500; ++frame) {
        board().statistics().set_scene(room(frame % 3));
        step_frames(1);
        const face_data face{static_cast<float>(face_percent() * 2.55), 800, 0.0f, 0.0f, 0.1f, 1};
        exposureSetFaceData(&face, 1);
        exposureRun();
    }
    EXPECT_GT(face_percent(), 14.0 * std::pow(10.0, -3.0 / 20));
    EXPECT_LT(face_percent(), 14.0 * std::pow(10.0, 3.0 / 20));
    // The room is left dark: the average alone would have lit it to 18 %.
    EXPECT_LT(wide_percent(), 9.0);
}

TEST_F(ExposureLoop, ManualModeAppliesTheTableAndHolds)
{
    show(uniform(2));
    exposureSetMode(3);
    exposureManualSetIndex(40); // row 31: 17.5 dB (to the gain code), iris 2
    step_within_frame();        // the front ends show the sensors' registers
    for (int s = 0; s < 4; ++s)
        EXPECT_NEAR(sensor_get_analog_gain(s), 17.5f, 0.2f) << s;
    const std::vector<float> gains = run(100);
    EXPECT_NEAR(gains.back(), 17.5f, 0.2f);
    EXPECT_TRUE(exposureIsAELocked());
    EXPECT_EQ(exposure_korvane_get_settings(SENSOR_WIDE).first, 2);
}

TEST_F(ExposureLoop, PanoramaCopiesTheWideSensorToTheOthers)
{
    show(uniform(2));
    exposureSetPanoramaMode(true);
    run(300);
    const float wide = sensor_get_analog_gain(0);
    for (int s = 1; s < 4; ++s)
        EXPECT_FLOAT_EQ(sensor_get_analog_gain(s), wide) << s;
    EXPECT_GT(wide, 5.0f);
}

} // namespace
