#include "devops/devops.h"
#include "exposure_korvane/exposure_korvane.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "aaatest/stats_board_test.h"
#include "board/picture.h"
#include "exposure_backend/backend.h"
#include "faceexposure/FaceExposure.h"
#include "fpga/fpga.h"
#include "ipp/ipp.h"
#include "omvar_motor/omvar_motor.h"
#include "scenario/StatisticsScene.h"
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

// The sensors as the whole camera runs them: the board exposes with the gain
// and shutter the driver wrote to each sensor, on a scenario's meeting room
// with one person, and pipeline 0 shows the whole wide sensor.
class ExposedRoom : public ExposureLoop {
protected:
    void SetUp() override
    {
        ExposureLoop::SetUp();
        board().statistics().follow_sensor_registers();
        for (int s = 0; s < 4; ++s)
            sensor_set_integration_time(s, 10.0f);
        const scenario::Scenario meeting = scenario::parseScenario(
            "duration 20\nface_noise 0\nface_miss 0\nperson ann\n  seat 0.2 2.5 1.2\n", "room.scn");
        show(scenario::statisticsScene(meeting, 5, scenario::meetingRoom()));
        ipp_sensor_select(0, SENSOR_WIDE);
        const ipp_crop_params full{0, 0, 2, 0};
        ipp_crop(0, 0, &full);
        ipp_update_regs(0);
        step_frames(2);
        const scene::Scene seen = board().statistics().current_scene();
        for (const scene::Region& r : seen.regions)
            if (r.surface.radiance == scenario::faceRadiance && (r.sensors & 1u))
                face_ = r;
        ASSERT_EQ(face_.sensors, 1u) << "the person shows on the wide sensor";
    }
    // The face's middle cell.
    int face_x() const { return face_.x + face_.width / 2; }
    int face_y() const { return face_.y + face_.height / 2; }
    // The face's middle in the picture, through the pipeline's crop.
    const uint8_t* face_in(const board::Picture& picture)
    {
        const board::Pipeline& shown = board().pipeline(0);
        const double scale = shown.current_zoom() / 8192.0;
        const double sx = (face_.x + face_.width / 2.0) * board::Pipeline::INPUT_WIDTH / 78;
        const double sy = (face_.y + face_.height / 2.0) * board::Pipeline::INPUT_HEIGHT / 45;
        const int u = static_cast<int>(board::Pipeline::OUTPUT_WIDTH / 2 + (sx - shown.current_x() / 2.0) / scale);
        const int v = static_cast<int>(board::Pipeline::OUTPUT_HEIGHT / 2 + (sy - shown.current_y() / 2.0) / scale);
        // The picture starts one row into the output.
        return picture.at(u, v - 1);
    }

    scene::Region face_;
};

TEST_F(ExposedRoom, TheLoopExposesTheRoomSoThatTheFaceShowsMidGreyInItsTone)
{
    const std::vector<float> gains = run(400);
    ASSERT_TRUE(exposureIsAELocked());
    // The sensor's registers set the exposure: the loop needed more than
    // unity gain for this room at 10 ms.
    EXPECT_GT(gains.back(), 1.0f);
    const double room = wide_percent();
    EXPECT_GT(room, 18.0 * std::pow(10.0, -3.0 / 20));
    EXPECT_LT(room, 18.0 * std::pow(10.0, 3.0 / 20));

    const board::Picture picture = board().picture();
    const uint8_t* face = face_in(picture);
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(face[c], 60) << "channel " << c << ": not near black";
        EXPECT_LT(face[c], 200) << "channel " << c << ": not clipped";
    }
    // A face tone: warmer than it is blue.
    EXPECT_GT(face[0], face[2] + 15);
    // The wall behind, at the picture's top left, is lighter and greyer.
    const uint8_t* wall = picture.at(20, 20);
    EXPECT_GT(wall[1], face[1]);
    EXPECT_LT(std::abs(wall[0] - wall[2]), 20);
}

TEST_F(ExposedRoom, DoublingTheIntegrationTimeDoublesTheFaceLevelUntilItClips)
{
    run(400);
    // The loop stops here: the exposure is the test's from now on.
    const float gain = sensor_get_analog_gain(SENSOR_WIDE);
    struct Case {
        float ms;
        float extra_db;
        double times;
    };
    // The last one asks for more than twelve times the level: white.
    const Case cases[] = {{10.0f, 0, 1}, {20.0f, 0, 2}, {40.0f, 0, 4}, {66.0f, 6, 13.2}};
    double base = 0;
    for (const Case& c : cases) {
        sensor_set_integration_time(SENSOR_WIDE, c.ms);
        sensor_set_analog_gain(SENSOR_WIDE, gain + c.extra_db);
        step_frames(2);
        const double above_black = level(0, face_x(), face_y()) - 50.0;
        if (c.times == 1) {
            base = above_black;
            // Mid-scale, so that two doublings still fit below white.
            ASSERT_GT(base, 100.0);
            ASSERT_LT(base, 240.0);
            continue;
        }
        const double expected = base * c.times;
        if (expected < 973.0)
            EXPECT_NEAR(above_black, expected, 0.08 * expected) << c.ms << " ms";
        else
            EXPECT_EQ(above_black, 973.0) << c.ms << " ms, " << c.extra_db << " dB more: clipped at white";
    }
}

} // namespace
