#include "devops/devops.h"
#include "exposure_backend/backend.h"

#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "aaatest/stats_board_test.h"
#include "omvar_motor/omvar_motor.h"

namespace {

std::vector<std::pair<int, int>> iris_moves;
void record_iris(int sensor, int position)
{
    iris_moves.emplace_back(sensor, position);
}

class BackendTest : public aaatest::StatsBoardTest {
protected:
    void SetUp() override
    {
        StatsBoardTest::SetUp();
        // Region averages are checked to the level.
        board().statistics().set_sensor_noise(0);
        kv_devops_install(KV_DEVCLASS_LENS_MOTOR, board().lens_motors().ops());
        iris_moves.clear();
        iris_motor_goto_pos_cb = record_iris;
    }
    void TearDown() override
    {
        iris_motor_goto_pos_cb = null_iris_motor_goto_pos_cb;
        sensorSetSensorId(0);
        kv_devops_install(KV_DEVCLASS_LENS_MOTOR, nullptr);
        StatsBoardTest::TearDown();
    }
};

TEST_F(BackendTest, IrisMovesTheSelectedSensorsMotorAndTellsTheHook)
{
    sensorSetSensorId(2);
    EXPECT_EQ(irisMotorSetPos(30), 0);
    step_frames(10);
    EXPECT_EQ(board().lens_motors().position("iris2"), 30);
    EXPECT_EQ(irisMotorGetPos(), 30);
    EXPECT_EQ(iris_moves, (std::vector<std::pair<int, int>>{{2, 30}}));
    EXPECT_EQ(board().lens_motors().open_descriptors(), 0u);
}

TEST_F(BackendTest, AMissingIrisMotorFailsWithoutTellingTheHook)
{
    board().lens_motors().remove("iris1");
    sensorSetSensorId(1);
    EXPECT_EQ(irisMotorSetPos(30), -1);
    EXPECT_EQ(irisMotorGetPos(), -1);
    EXPECT_TRUE(iris_moves.empty());
}

TEST_F(BackendTest, RegionAverageOfTheSelectedSensorIsAboveBlack)
{
    // At 0 dB and 16 ms a cell reads 50 + 16 x radiance.
    scene::Scene s;
    s.background.radiance = 10;
    s.regions.push_back(scene::patch(10, 5, 10, 10, 20, 0x8));
    s.regions.push_back(scene::patch(10, 5, 5, 10, 60, 0x8)); // 1010: highlights
    show(s);
    const int corners[4] = {10, 5, 19, 14};
    lightMeasureSetRegionGrid(corners);
    sensorSetSensorId(3);
    ASSERT_EQ(lightMeasureSyncStats(), 0);
    LightMeasureResult r{};
    ASSERT_EQ(lightMeasureGetRegionAverage(&r), 0);
    EXPECT_EQ(r.average, (1010 + 370) / 2 - 50);
    EXPECT_FLOAT_EQ(r.highlightPercent, 50.0f);
    EXPECT_EQ(r.maxValue, 1023u);

    sensorSetSensorId(0);
    ASSERT_EQ(lightMeasureGetRegionAverage(&r), 0);
    EXPECT_EQ(r.average, 160);
    EXPECT_EQ(r.highlightPercent, 0.0f);

    std::vector<float> all(AE_STATISTICS_SIZE);
    ASSERT_EQ(lightMeasureGetAllAverages(all.data()), 0);
    EXPECT_FLOAT_EQ(all[3 * 3510 + 5 * 78 + 10], 960 * 100.0f / 973);
}

TEST_F(BackendTest, FixedRangesAndAnInvalidRegionIsRefused)
{
    float min = 0;
    float max = 0;
    sensorGetRange(&min, &max);
    EXPECT_FLOAT_EQ(min, -9.54f);
    EXPECT_FLOAT_EQ(max, 17.505772f);
    int imin = 0;
    int imax = 0;
    irisMotorGetRange(&imin, &imax);
    EXPECT_EQ(std::make_pair(imin, imax), std::make_pair(2, 84));
    EXPECT_EQ(sensorGetMaxPixelValue(), 1024);
    EXPECT_EQ(sensorGetBlackLevel(), 50);

    // Corners given the wrong way round make an empty region.
    const int reversed[4] = {19, 14, 10, 5};
    lightMeasureSetRegionGrid(reversed);
    LightMeasureResult r{};
    EXPECT_EQ(lightMeasureGetRegionAverage(&r), -1);
}

} // namespace

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "exposure_backend/exposure_logger.h"
#include "kvpath/sysroot.h"

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(BackendTest, DebugFileIsPrivateAndNeverFollowsALink)
{
    const std::string log = kvpath::sysroot_path("/tmp/exposure.log");
    const std::string target = kvpath::sysroot_path("/tmp/victim");
    ::mkdir(kvpath::sysroot_path("/tmp").c_str(), 0755);
    ::unlink(log.c_str());
    {
        std::ofstream(target) << "keep";
    }
    ASSERT_EQ(::symlink(target.c_str(), log.c_str()), 0);
    exposure_logger_debug_set_level(1);
    exposure_logger_file_store_start();
    exposure_logger_debug_print(1, "line %d\n", 1);
    exposure_logger_file_store_stop();
    EXPECT_EQ(slurp(target), "keep");

    ::unlink(log.c_str());
    exposure_logger_file_store_start();
    exposure_logger_debug_print(1, "line %d\n", 2);
    exposure_logger_debug_print(2, "too detailed\n");
    exposure_logger_file_store_stop();
    exposure_logger_debug_set_level(0);
    EXPECT_EQ(slurp(log), "line 2\n");
    struct stat st {};
    ASSERT_EQ(::stat(log.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

} // namespace
