/*
 * Checks the exposure, white-balance and focus readers against the levels the simulated FPGA
 * produced, along with region checks, the start-up CRC check and the release of buffers. Most
 * tests show a scene, sync the kinds they read and compare cells with level() or one reader with
 * another. The scenes put different values on both sides of column 39, where a sensor's two blocks
 * meet, so swapped halves or sensors are noticed.
 */
#include "aaa-stats/aaa_stats.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aaatest/stats_board_test.h"
#include "eventlog/capture.h"
#include "sensor/sensor.h"

namespace {

constexpr int SENSORS = AAA_NUM_SENSORS;

// The readers must give back exactly what the FPGA wrote: a noiseless scene
// makes that checkable against the scene.
class StatsTest : public aaatest::StatsBoardTest {
protected:
    void SetUp() override
    {
        StatsBoardTest::SetUp();
        board().statistics().set_sensor_noise(0);
    }
    // Each sensor sees its own columns, with edges at both sides of the
    // split between the blocks of a sensor.
    static scene::Scene striped()
    {
        scene::Scene s;
        // Each stripe starts at the row of its sensor's number and runs to the last row. The
        // radiance depends on sensor and column: for sensor 2 it is 12.5 at column 38 and 12.75 at
        // column 39, which read as levels 250 and 254.
        for (int sensor = 0; sensor < SENSORS; ++sensor)
            for (int x : {0, 1, 37, 38, 39, 40, 76, 77})
                s.regions.push_back(scene::patch(x, sensor, 1, 45 - sensor, 1.0 + sensor + x / 4.0, 1u << sensor));
        return s;
    }
};

TEST_F(StatsTest, CellsOfEverySensorAndBothBlocksReadWhatTheFpgaWrote)
{
    show(striped());
    expstat_sync();
    const grid_section all{0, 0, 78, 45};
    std::vector<expstat> cells(AAA_GRID_CELLS * SENSORS);
    ASSERT_EQ(expstat_get_all_lightvals(&all, cells.data()), 0);
    int distinct_edges = 0;
    for (int y = 0; y < 45; ++y)
        for (int x = 0; x < 78; ++x)
            for (int s = 0; s < SENSORS; ++s) {
                // The reader puts the sensors innermost, hence cell number times four plus sensor.
                const expstat& c = cells[static_cast<size_t>((y * 78 + x) * SENSORS + s)];
                ASSERT_EQ(static_cast<int>(c.exposure_value), level(s, x, y))
                    << "sensor " << s << " cell " << x << "," << y;
                ASSERT_GE(c.max_value, c.exposure_value);
            }
    // Makes sure the comparison above means something: columns 38 and 39 come from different
    // blocks and must differ on every sensor.
    for (int s = 0; s < SENSORS; ++s)
        distinct_edges += level(s, 38, 10) != level(s, 39, 10);
    EXPECT_EQ(distinct_edges, SENSORS);

    // A sub-region copies its own cells, row by row.
    const grid_section part{38, 20, 2, 2};
    std::vector<expstat> four(4 * SENSORS);
    ASSERT_EQ(expstat_get_all_lightvals(&part, four.data()), 0);
    // Record 7 is the second cell of the first row, (39, 20), for sensor 3. Record 10 in the next
    // check is the first cell of the second row, (38, 21), for sensor 2.
    EXPECT_EQ(static_cast<int>(four[1 * SENSORS + 3].exposure_value), level(3, 39, 20));
    EXPECT_EQ(static_cast<int>(four[2 * SENSORS + 2].exposure_value), level(2, 38, 21));
}

TEST_F(StatsTest, WhiteBalanceAndFocusCellsFollowTheSceneOnEverySensor)
{
    scene::Scene s = striped();
    // Red is lit at twice the strength of green and blue at half of it, which gives the order
    // checked below.
    s.illuminant = {2.0, 1.0, 0.5};
    show(s);
    wbstat_sync();
    focusstat_sync();
    std::vector<wbstat_cell> rgb(AAA_GRID_CELLS * SENSORS);
    ASSERT_EQ(wbstat_get_all_wb_values(rgb.data()), 0);
    std::vector<focusstat> focus(AAA_GRID_CELLS * SENSORS);
    const grid_section all{0, 0, 78, 45};
    ASSERT_EQ(focusstat_get_all(&all, focus.data()), 0);
    for (int s = 0; s < SENSORS; ++s)
        for (int x : {38, 39}) {
            const size_t i = static_cast<size_t>((10 * 78 + x) * SENSORS + s);
            // Green needs a shift of 13 to match the level, one bit more than red and blue.
            const uint32_t green = rgb[i].green >> 13;
            EXPECT_EQ(static_cast<int>(green), level(s, x, 10));
            EXPECT_GT(rgb[i].red >> 12, green);
            EXPECT_LT(rgb[i].blue >> 12, green);
            focusstat one[SENSORS];
            // The mean over a single cell must be that cell's own value, which ties the averaging
            // reader to the copying one.
            const grid_section cell{x, 10, 1, 1};
            ASSERT_EQ(focusstat_get_average(&cell, one), 0);
            EXPECT_EQ(one[s].hires_value, focus[i].hires_value);
            EXPECT_EQ(one[s].lores_value, focus[i].lores_value);
            EXPECT_GE(focus[i].lores_value, focus[i].hires_value);
        }

    // The section means of one sensor depend on that sensor's cells only.
    wbstat_cell before[SENSORS];
    wbstat_cell after[SENSORS];
    uint32_t frame = 0;
    // Columns 0-38, which are exactly the first block of each sensor.
    const grid_section left{0, 0, 39, 45};
    ASSERT_EQ(wbstat_get_wbstat(&left, before, &frame), 0);
    // The mask 0x2 shows this bright patch to sensor 1 alone, so only that sensor's mean may
    // change.
    s.regions.push_back(scene::patch(0, 0, 10, 10, 40, 0x2));
    show(s);
    wbstat_sync();
    ASSERT_EQ(wbstat_get_wbstat(&left, after, &frame), 0);
    for (int i : {0, 2, 3})
        EXPECT_EQ(after[i].green, before[i].green) << i;
    EXPECT_GT(after[1].green, before[1].green);
}

TEST_F(StatsTest, RegionsOutsideTheGridOrWithoutCellsAreRefusedUntouched)
{
    struct Case {
        grid_section region;
        int result;
    };
    // The first two regions are the last cell and the whole grid, both valid. The others step just
    // past an edge, start at a negative column, or have no cells: {77, 0, 2, 1} would end at
    // column 79 of 78.
    const Case cases[] = {
        {{77, 44, 1, 1}, 0}, {{0, 0, 78, 45}, 0}, {{78, 0, 1, 1}, -1},  {{0, 45, 1, 1}, -1},  {{77, 0, 2, 1}, -1},
        {{0, 44, 1, 2}, -1}, {{-1, 0, 1, 1}, -1}, {{10, 10, 0, 1}, -1}, {{10, 10, 1, 0}, -1}, {{10, 10, -3, 2}, -1},
    };
    show(striped());
    for (const Case& c : cases) {
        const std::string name = std::to_string(c.region.x) + "," + std::to_string(c.region.y) + " " +
                                 std::to_string(c.region.width) + "x" + std::to_string(c.region.height);
        expstat e[SENSORS];
        // The marker sits in record 1 because the reader writes out[sensor]. It must survive a
        // refused region.
        e[1].max_value = 0xDEAD;
        EXPECT_EQ(expstat_get_lightval_sensor(1, &c.region, e), c.result) << name;
        if (c.result != 0) {
            EXPECT_EQ(e[1].max_value, 0xDEADu) << name;
        }
        focusstat f[SENSORS];
        EXPECT_EQ(focusstat_get_average(&c.region, f), c.result) << name;
        EXPECT_EQ(focusstat_get_sensor_average(1, &c.region, f), c.result) << name;
        wbstat_cell w[SENSORS];
        uint32_t frame = 0;
        EXPECT_EQ(wbstat_get_wbstat(&c.region, w, &frame), c.result) << name;
        EXPECT_EQ(wbstat_get_wbstats(1, &c.region, w, &frame), c.result) << name;
    }
    expstat e[SENSORS];
    const grid_section ok{0, 0, 1, 1};
    // Sensor 4 is the first number past the end, and -1 checks that negative numbers are refused
    // too.
    EXPECT_EQ(expstat_get_lightval_sensor(4, &ok, e), -1);
    focusstat f;
    EXPECT_EQ(focusstat_get_sensor_average(4, &ok, &f), -1);
    EXPECT_EQ(focusstat_get_sensor_average(-1, &ok, &f), -1);
}

// The whole-grid readers go through rows of each block; every cell must land
// where the cell readers put it, on both sides of the split.
TEST_F(StatsTest, WholeGridReadersPutEveryCellWhereTheCellReadersFindIt)
{
    show(striped());
    expstat_sync();
    wbstat_sync();
    const int black = 50;
    std::vector<float> averages(AE_STATISTICS_SIZE);
    ASSERT_EQ(expstat_get_all_averages(averages.data(), black), 0);
    std::vector<wbstat_cell> rgb(AAA_GRID_CELLS);
    for (int s = 0; s < SENSORS; ++s) {
        wbstat_get_sensor_rgb(s, rgb.data());
        for (int y = 0; y < 45; ++y)
            for (int x = 0; x < 78; ++x) {
                const int v = level(s, x, y);
                // Calculated in double and rounded to float once, as the reader does, so the
                // results can be compared exactly.
                const float percent = v < black ? 0.0f : static_cast<float>((v - black) * 100.0 / (1023 - black));
                // This table runs sensor by sensor, unlike the cell readers, which interleave the
                // sensors.
                ASSERT_EQ(averages[static_cast<size_t>(s * AAA_GRID_CELLS + y * 78 + x)], percent)
                    << "sensor " << s << " cell " << x << "," << y;
                wbstat_cell one;
                wbstat_get_single_rgb(x, y, s, &one);
                const wbstat_cell& row = rgb[static_cast<size_t>(y * 78 + x)];
                ASSERT_TRUE(row.red == one.red && row.green == one.green && row.blue == one.blue)
                    << "sensor " << s << " cell " << x << "," << y;
            }
    }
    // One sensor's focus mean is the one the all-sensor reader gives it,
    // also over the split.
    focusstat focus;
    focusstat_sync();
    // Columns 36 to 41 take three from each block; the second region covers the whole grid.
    for (const grid_section& region : {grid_section{36, 3, 6, 9}, grid_section{0, 0, 78, 45}}) {
        focusstat all[SENSORS];
        ASSERT_EQ(focusstat_get_average(&region, all), 0);
        for (int s = 0; s < SENSORS; ++s) {
            ASSERT_EQ(focusstat_get_sensor_average(s, &region, &focus), 0);
            EXPECT_EQ(focus.hires_value, all[s].hires_value) << "sensor " << s;
            EXPECT_EQ(focus.lores_value, all[s].lores_value) << "sensor " << s;
        }
    }
}

TEST_F(StatsTest, RegionMeansArePercentAboveBlackAndIntegerQuotients)
{
    // At 0 dB and 16 ms a cell reads 50 + 16 x radiance.
    scene::Scene s;
    // The three cells read 60, 61 and, far beyond the range, the full 1023.
    s.regions.push_back(scene::patch(0, 0, 1, 1, 10 / 16.0));
    s.regions.push_back(scene::patch(1, 0, 1, 1, 11 / 16.0));
    s.regions.push_back(scene::patch(2, 0, 1, 1, 1000));
    show(s);
    expstat_sync();
    expstat e[SENSORS];
    const grid_section pair{0, 0, 2, 1};
    ASSERT_EQ(expstat_get_lightval_sensor(2, &pair, e), 0);
    // (60 + 61) / 2 is 60.5, and the integer division drops the half.
    EXPECT_EQ(e[2].exposure_value, 60u);

    std::vector<float> averages(AE_STATISTICS_SIZE);
    ASSERT_EQ(expstat_get_all_averages(averages.data(), 70), 0);
    // With black at 70 the levels 60 and 61 both lie below it and give 0 percent, while 1023 gives
    // 953 of 953, exactly 100.
    EXPECT_EQ(averages[0], 0.0f);
    EXPECT_EQ(averages[3 * 3510 + 2], 100.0f);
    EXPECT_FLOAT_EQ(averages[1 * 3510 + 1], 0.0f);
    ASSERT_EQ(expstat_get_all_averages(averages.data(), 50), 0);
    // With black at 50, level 61 is 11 steps up in a range of 973.
    EXPECT_FLOAT_EQ(averages[1], 11 * 100.0f / 973);
}

TEST_F(StatsTest, StartUpCheckPassesOnTheTestPatternAndCatchesACorruptBuffer)
{
    show_test_pattern();
    {
        // The inner scope ends this capture before the second one starts.
        evlog::Capture log;
        wait_for_good_3a_crcs();
        EXPECT_EQ(log.text(), "");
    }
    // One corrupted place is enough, since each CRC covers its whole buffer. The check then runs
    // through all its rounds before it logs.
    board().statistics().corrupt(board::Statistics::PBUF_PHYS + 100);
    evlog::Capture log;
    wait_for_good_3a_crcs();
    EXPECT_NE(log.text().find("wait_for_good_3a_crcs: ERROR: CRC mismatch. Actual CRCs: E: 0x"), std::string::npos)
        << log.text();
}

TEST_F(StatsTest, StartUpCheckIsSkippedWithASensorMissing)
{
    // 0xB is binary 1011, which leaves out sensor 2.
    refit({.fitted_sensors = 0xB});
    // With a corrupt buffer the check would log a mismatch if it ran, so the empty log shows that
    // it was skipped.
    board().statistics().corrupt(board::Statistics::PBUF_PHYS + 100);
    const auto before = board().now();
    evlog::Capture log;
    wait_for_good_3a_crcs();
    EXPECT_EQ(log.text(), "");
    // The clock has not moved, so the check returned before its first sleep.
    EXPECT_EQ(board().now(), before);
}

TEST_F(StatsTest, StoppingReleasesEveryBuffer)
{
    // One buffer for each kind of statistics.
    EXPECT_EQ(board().statistics().open_buffers(), 3);
    exit_3a();
    EXPECT_EQ(board().statistics().open_buffers(), 0);
    // Started again because TearDown calls exit_3a once more, and that needs open buffers to
    // release.
    init_3a();
}

} // namespace
