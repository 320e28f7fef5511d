#include "defpix/defpix.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board/defect_pixels.h"
#include "board/seams.h"
#include "boardtest/board_test.h"
#include "devops/devops.h"
#include "eventlog/capture.h"
#include "fpga/fpga.h"
#include "ipp/ipp.h"
#include "omvar_motor/omvar_motor.h"
#include "sensor/sensor.h"
#include "testsupport/special_files.h"

namespace {

using board::DefectPixels;

std::vector<int> exposure_modes;
int exposure_mode = 1;
int get_mode()
{
    return exposure_mode;
}
void set_mode(int mode)
{
    exposure_mode = mode;
    exposure_modes.push_back(mode);
}

std::vector<uint32_t> entries(const defpix_half& half)
{
    return {half.entries, half.entries + half.count};
}

class DefpixTest : public boardtest::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        clock_ = board::simulated_time(board());
        KVOS_setClock(&clock_);
        ports_ = {&board(), iomapbus_raw()};
        fpga_set_port_observer(boardtest::PortForwarder::observe, &ports_);
        kv_devops_install(KV_DEVCLASS_LENS_MOTOR, board().lens_motors().ops());
        defpix_exposure_get_mode_cb = get_mode;
        defpix_exposure_set_mode_cb = set_mode;
        exposure_modes.clear();
        exposure_mode = 1;
        ASSERT_EQ(sensor_power_all_on(), 1);
        defpix_reset();
    }
    void TearDown() override
    {
        KVOS_setClock(nullptr);
        fpga_set_port_observer(nullptr, nullptr);
        kv_devops_install(KV_DEVCLASS_LENS_MOTOR, nullptr);
        BoardTest::TearDown();
    }
    // The logical path the calls take, and where it lies on this machine.
    std::string file(const char* name) { return std::string("/") + name; }
    std::string physical(const std::string& logical) { return boardtest::shared_sysroot().path(logical); }

private:
    kvos_clock clock_{};
    boardtest::PortForwarder ports_;
};

std::vector<uint32_t> union_of(int side)
{
    std::set<uint32_t> all;
    for (int s = 0; s < 4; ++s)
        for (uint32_t p : DefectPixels::hot_pixels(s, side))
            all.insert(p);
    return {all.begin(), all.end()};
}

TEST_F(DefpixTest, CalibrationFindsEachSensorsHotPixelsAndTheCorrectionHidesThem)
{
    ipp_sensor_select(0, 2);
    ipp_sensor_select(1, 3);
    sensor_set_analog_gain(1, 3.0f);
    board().step(board().now() + std::chrono::milliseconds(1));
    const float gain = sensor_get_analog_gain(1);
    ASSERT_FALSE(board().defect_pixels().visible_hot_pixels(0).empty());

    evlog::Capture log;
    ASSERT_EQ(defpix_calibrate(), 0);
    EXPECT_TRUE(log.contains("Defect pixel calibration: Completed in ")) << log.text();
    EXPECT_FALSE(log.contains("Incomplete")) << log.text();
    EXPECT_FALSE(log.contains("iris")) << log.text();

    for (int s = 0; s < 4; ++s) {
        const defpix_record* record = defpix_get_calibration(s);
        EXPECT_EQ(entries(record->west), DefectPixels::hot_pixels(s, 0)) << s;
        EXPECT_EQ(entries(record->east), DefectPixels::hot_pixels(s, 1)) << s;
        EXPECT_EQ(record->east.upper_count + record->east.lower_count, record->east.count);
    }
    // Positions that all four sensors share are listed once.
    EXPECT_EQ(entries(defpix_get_calibration_union()->west), union_of(0));
    EXPECT_EQ(entries(defpix_get_calibration_union()->east), union_of(1));
    EXPECT_EQ(defpix_get_enable(), 1);

    // Everything the calibration borrowed is given back.
    EXPECT_EQ(ipp_sensor_select_get(0), 2);
    EXPECT_EQ(ipp_sensor_select_get(1), 3);
    EXPECT_EQ(exposure_modes, (std::vector<int>{3, 1}));
    board().step(board().now() + std::chrono::seconds(1));
    EXPECT_FLOAT_EQ(sensor_get_analog_gain(1), gain);
    EXPECT_EQ(sensor_get_vwinpos(1), 243);
    EXPECT_EQ(board().lens_motors().position("iris0"), board::LensMotors::IRIS_MIN);
    EXPECT_EQ(board().lens_motors().open_descriptors(), 0u);

    for (int s = 0; s < 4; ++s) {
        ipp_sensor_select(0, s);
        ipp_sensor_select(1, s);
        EXPECT_TRUE(board().defect_pixels().visible_hot_pixels(0).empty()) << s;
        EXPECT_TRUE(board().defect_pixels().visible_hot_pixels(1).empty()) << s;
    }
    defpix_set_enable(0);
    EXPECT_FALSE(board().defect_pixels().visible_hot_pixels(0).empty());
    defpix_set_overlay_enable(1);
    EXPECT_EQ(defpix_get_overlay_enable(), 1);
    EXPECT_EQ(defpix_get_enable(), 0);
}

TEST_F(DefpixTest, AMissingIrisIsSkippedAndALitSensorOverflowsTheRam)
{
    board().lens_motors().remove("iris1");
    evlog::Capture log;
    ASSERT_EQ(defpix_calibrate(), 0);
    EXPECT_TRUE(log.contains("Defect pixel calibration: Failed to open iris1, error -2 (No such file or directory)\n"))
        << log.text();
    EXPECT_FALSE(log.contains("Close iris failed"));
    // Sensor 1 looked at a lit scene: more bright pixels than the RAM holds.
    EXPECT_TRUE(log.contains("Defect pixel calibration: Too many entries, some were lost\n"));
    EXPECT_EQ(defpix_get_calibration(1)->east.count, uint32_t{DEFPIX_RAM_ENTRIES});
    EXPECT_EQ(entries(defpix_get_calibration(2)->east), DefectPixels::hot_pixels(2, 1));
}

TEST_F(DefpixTest, AnIrisThatNeverClosesIsWaitedForAtMostThreeSeconds)
{
    board().lens_motors().stick("iris3");
    evlog::Capture log;
    ASSERT_EQ(defpix_calibrate(), 0);
    EXPECT_TRUE(log.contains("Defect pixel calibration: Close iris failed, error = -62 (Timer expired)\n"))
        << log.text();
}

TEST_F(DefpixTest, SavedCalibrationLoadsBackTheSameUnion)
{
    ASSERT_EQ(defpix_calibrate(), 0);
    const std::vector<uint32_t> east = entries(defpix_get_calibration_union()->east);
    const std::string path = file("defpix.cal");
    ASSERT_EQ(defpix_save_current_cal(path.c_str()), 0);
    EXPECT_EQ(std::filesystem::file_size(physical(path)), 65696u);
    for (const auto& entry : std::filesystem::directory_iterator(physical("/")))
        EXPECT_FALSE(entry.path().filename().string().starts_with("defpix.cal.")) << entry.path();

    defpix_reset();
    defpix_set_enable(0);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(defpix_use_saved_cal(path.c_str()), 0);
        EXPECT_EQ(entries(defpix_get_calibration_union()->east), east);
        EXPECT_EQ(entries(defpix_get_calibration(3)->west), DefectPixels::hot_pixels(3, 0));
    }
    EXPECT_EQ(defpix_get_enable(), 1);
    EXPECT_EQ(board().defect_pixels().correction_entry(1, 1, 0), east[0]);
}

// Writes four records as a file, optionally cut short.
void write_records(const std::string& path, const defpix_record* records, size_t bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(records), static_cast<std::streamsize>(bytes));
}

TEST_F(DefpixTest, ABadFileIsRefusedAndTheLoadedTableStays)
{
    ASSERT_EQ(defpix_calibrate(), 0);
    const std::string good = file("good.cal");
    ASSERT_EQ(defpix_save_current_cal(good.c_str()), 0);
    static defpix_record records[4];
    std::memcpy(records, defpix_get_calibration(0), sizeof records);
    const uint32_t loaded = board().defect_pixels().correction_entry(0, 0, 0);

    struct Case {
        const char* name;
        uint32_t count; // of sensor 2's east half
        size_t bytes;
        int expected;
    };
    const Case cases[] = {
        {"one byte short", records[2].east.count, sizeof records - 1, -5},
        {"count past the table", 2049, sizeof records, -5},
        {"huge count", 0xFFFFFFF0u, sizeof records, -5},
        {"empty", records[2].east.count, 0, -5},
    };
    for (const Case& c : cases) {
        static defpix_record bad[4];
        std::memcpy(bad, records, sizeof bad);
        bad[2].east.count = c.count;
        const std::string path = file("bad.cal");
        write_records(physical(path), bad, c.bytes);
        evlog::Capture log;
        EXPECT_EQ(defpix_use_saved_cal(path.c_str()), c.expected) << c.name;
        EXPECT_TRUE(log.contains("Defect pixel calibration: Failed to read calibration file\n")) << c.name;
        EXPECT_EQ(board().defect_pixels().correction_entry(0, 0, 0), loaded) << c.name;
        EXPECT_EQ(defpix_get_calibration(2)->east.count, records[2].east.count) << c.name;
    }
    evlog::Capture log;
    EXPECT_EQ(defpix_use_saved_cal(file("missing.cal").c_str()), -2);
    EXPECT_TRUE(log.contains("Defect pixel calibration: Cannot open calibration file\n"));
    EXPECT_EQ(defpix_save_current_cal(file("no/such/dir.cal").c_str()), -2);
}

TEST_F(DefpixTest, AFifoNamedAsTheFileIsRefusedWithoutWaiting)
{
    const std::string path = file("fifo.cal");
    testsupport::make_fifo(boardtest::shared_sysroot(), path);
    const auto run =
        testsupport::result_unless_stuck([&path] { return defpix_use_saved_cal(path.c_str()) == -2 ? 0 : 1; });
    ::unlink(physical(path).c_str());
    ASSERT_TRUE(run.has_value()) << "the load waited on the FIFO";
    EXPECT_EQ(run->exit_status, 0);
}

TEST_F(DefpixTest, AUnionOverTheTableFailsAndNothingIsLoaded)
{
    static defpix_record records[4];
    for (int s = 0; s < 4; ++s) {
        for (defpix_half* half : {&records[s].east, &records[s].west}) {
            half->count = 600;
            for (uint32_t k = 0; k < DEFPIX_MAX_ENTRIES; ++k)
                half->entries[k] = k < 600 ? k * 4 + static_cast<uint32_t>(s) : 0xFFFFFFFF;
        }
    }
    const std::string path = file("full.cal");
    write_records(physical(path), records, sizeof records);
    evlog::Capture log;
    EXPECT_EQ(defpix_use_saved_cal(path.c_str()), -34);
    EXPECT_TRUE(log.contains("Defect Pixel Calibration: Failed to take union of east\n"));
    EXPECT_TRUE(log.contains("Defect pixel calibration: Failed to create calibration union\n"));
    // The 2048 smallest were kept.
    const defpix_half& east = defpix_get_calibration_union()->east;
    EXPECT_EQ(east.count, 2048u);
    EXPECT_EQ(east.entries[2047], 2047u);
    EXPECT_EQ(board().defect_pixels().correction_entry(0, 1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(defpix_get_enable(), 0);
}

TEST(DefpixUnion, MergesFourSortedListsKeepingEachPositionOnce)
{
    static defpix_half halves[4];
    static defpix_half out;
    const std::vector<std::vector<uint32_t>> lists = {{5, 9, 0xFFFFFFFE}, {}, {1, 5, 9, 10}, {9, 0x80000000}};
    for (size_t s = 0; s < 4; ++s) {
        halves[s].count = static_cast<uint32_t>(lists[s].size());
        std::copy(lists[s].begin(), lists[s].end(), halves[s].entries);
    }
    const defpix_half* sources[4] = {&halves[0], &halves[1], &halves[2], &halves[3]};
    ASSERT_EQ(take_half_union(sources, &out), 1);
    EXPECT_EQ(entries(out), (std::vector<uint32_t>{1, 5, 9, 10, 0x80000000, 0xFFFFFFFE}));
}

} // namespace
