/*
 * Checks the white-balance tables and colour arithmetic against references computed independently:
 * scene::planckian, McCamy's formula and hand-worked matrices. The plain tests call table and
 * matrix functions that need no state. The fixture tests take wb_, write the fields a stage reads
 * and then call that stage directly, so the search, the current white and the total matrix are
 * exercised apart from the frame loop. These stages hand results on through wb_, so a case must
 * set whatever an earlier stage would have left there. Matrices are stored by columns, with row r
 * of column c at 3 * c + r.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "fake_backend.h"
#include "scene/scene.h"
#include "wb/wb.h"

namespace {

// McCamy's approximation of the correlated colour temperature.
double mccamy(double x, double y)
{
    // For D65, x = 0.3127 and y = 0.3290 give n = -0.0193 / 0.1432 = -0.135, and the polynomial
    // comes to about 6505 K.
    const double n = (x - 0.3320) / (y - 0.1858);
    return -449 * n * n * n + 3525 * n * n - 6823.3 * n + 5520.33;
}

using WbData = wbtest::WbTest;

TEST(WbTables, ReferenceCurveLiesJustAboveThePlanckianLocusFrom2500To7500K)
{
    for (int i = 0; i < get_xy_size(); ++i) {
        const int kelvin = get_table_color_temp(i);
        if (kelvin < 2500 || kelvin > 7500)
            continue;
        const scene::Chromaticity locus = scene::planckian(kelvin);
        EXPECT_NEAR(get_xy_x(i), locus.x, 0.001) << kelvin;
        // Both a lower and an upper bound are needed: together they keep the curve parallel to the
        // locus, so a shifted or misaligned table_y entry shows up even when x is right.
        EXPECT_GT(get_xy_y(i) - locus.y, 0.006) << kelvin;
        EXPECT_LT(get_xy_y(i) - locus.y, 0.0075) << kelvin;
        EXPECT_NEAR(mccamy(get_xy_x(i), get_xy_y(i)), kelvin, 0.025 * kelvin) << kelvin;
    }
    // Entries 79 and 80 straddle the change of spacing: 2000 + 25 * 79 = 3975, then 4000 + 100 * 0
    // = 4000. Entry 140 is the last one.
    EXPECT_EQ(get_table_color_temp(0), 2000);
    EXPECT_EQ(get_table_color_temp(79), 3975);
    EXPECT_EQ(get_table_color_temp(80), 4000);
    EXPECT_EQ(get_table_color_temp(105), 6500);
    EXPECT_EQ(get_table_color_temp(140), 10000);
}

TEST(WbTables, AnIndexOutsideATableStopsTheProgram)
{
    // The threadsafe style starts the test program afresh for each death check instead of
    // continuing in a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is a regular expression, so the parentheses and the star are escaped. It must
    // match the text written out in get_xy_x, down to its missing spaces.
    EXPECT_DEATH(get_xy_x(141), "index < \\(int\\)\\(sizeof table_x/sizeof\\*table_x\\)");
    EXPECT_DEATH(get_xy_y(-1), "index >= 0");
    EXPECT_DEATH(get_table_color_temp(141), "sizeof table_color_temp / sizeof \\*table_color_temp");
}

TEST_F(WbData, TemperatureSearchFindsTheNearestEntryInItsRange)
{
    int index = -1;
    double dsqr = -1;
    const float on60[3] = {get_xy_x(60), get_xy_y(60), 0};
    ASSERT_EQ(compute_color_temp_xyz(wb_, on60, &index, &dsqr), 0);
    EXPECT_EQ(index, 60);
    EXPECT_EQ(dsqr, 0.0);

    // Halfway between two entries the search keeps the lower index, because a later entry replaces
    // the best one only when it is strictly nearer.
    const float between[3] = {(get_xy_x(60) + get_xy_x(61)) / 2, (get_xy_y(60) + get_xy_y(61)) / 2, 0};
    ASSERT_EQ(compute_color_temp_xyz(wb_, between, &index, &dsqr), 0);
    EXPECT_EQ(index, 60);

    // Below the range's warm end: its first entry, 2400 K.
    const float warm[3] = {get_xy_x(0), get_xy_y(0), 0};
    ASSERT_EQ(compute_color_temp_xyz(wb_, warm, &index, &dsqr), 0);
    EXPECT_EQ(index, 16);
    EXPECT_GT(dsqr, 0.0);

    // 77 is a marker: with every entry more than 1.0 away in squared distance, the search must
    // fail and leave the caller's index as it was.
    index = 77;
    const float far[3] = {1.5f, 1.2f, 0};
    EXPECT_EQ(compute_color_temp_xyz(wb_, far, &index, &dsqr), -1);
    EXPECT_EQ(index, 77);
    EXPECT_EQ(wb_->error, WB_ERROR_RANGE);
}

TEST_F(WbData, BlackbodyLightReadsAsItsTemperature)
{
    // The reference white lies a little above the locus, so a blackbody's
    // nearest entry may be up to two steps bluer.
    for (int kelvin = 2500; kelvin <= 6900; kelvin += 100) {
        const scene::Chromaticity c = scene::planckian(kelvin);
        const float xy[3] = {static_cast<float>(c.x), static_cast<float>(c.y), 0};
        int index = -1;
        double dsqr = 0;
        ASSERT_EQ(compute_color_temp_xyz(wb_, xy, &index, &dsqr), 0) << kelvin;
        EXPECT_NEAR(get_table_color_temp(index), kelvin, 0.04 * kelvin) << kelvin;
        // 0.001 is also the limit below which compute_current_temp_xyz follows a measurement
        // without pulling it towards the table.
        EXPECT_LT(dsqr, 0.001) << kelvin;
    }
}

TEST(WbColour, ChromaticityOfBlackHasNoSum)
{
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const float black[3] = {0, 0, 0};
    // The sum is 2 + 2 + 4 = 8, so x = 2 / 8 and z = 4 / 8.
    const float grey[3] = {2, 2, 4};
    float out[3];
    EXPECT_EQ(compute_xyz_from_rgb(identity, black, out), -1);
    ASSERT_EQ(compute_xyz_from_rgb(identity, grey, out), 0);
    EXPECT_FLOAT_EQ(out[0], 0.25f);
    EXPECT_FLOAT_EQ(out[2], 0.5f);
}

TEST(WbTables, ShownTemperatureOfAnyIndexIsTheNearestEntry)
{
    const int cases[][2] = {{-5, 2000}, {0, 2000}, {80, 4000}, {140, 10000}, {141, 10000}, {1000, 10000}};
    for (const auto& [index, kelvin] : cases)
        EXPECT_EQ(wb_index_temperature(index), kelvin) << index;
}

TEST(WbColour, MatrixProductIsColumnByColumnAndMayOverwriteAnInput)
{
    // a = [[1 2 0] [0 1 0] [0 0 3]], b = [[1 0 0] [4 1 0] [0 0 1]], by columns.
    const float a[9] = {1, 0, 0, 2, 1, 0, 0, 0, 3};
    float b[9] = {1, 4, 0, 0, 1, 0, 0, 0, 1};
    // First column: 1 * (1, 0, 0) + 4 * (2, 1, 0) = (9, 4, 0). The swapped product would begin
    // with (1, 4, 0), so the order of the factors is tested too.
    const float ab[9] = {9, 4, 0, 2, 1, 0, 0, 0, 3};
    wb_matrix_multiply(a, b, b);
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(b[i], ab[i]) << i;
}

TEST(WbColour, DisplayMatrixMapsD65ToNeutral)
{
    const double x = 0.3127, y = 0.3290;
    const double xyz[3] = {x / y, 1, (1 - x - y) / y};
    double rgb[3];
    for (int r = 0; r < 3; ++r)
        rgb[r] = M_XYZ2RGB[r] * xyz[0] + M_XYZ2RGB[3 + r] * xyz[1] + M_XYZ2RGB[6 + r] * xyz[2];
    EXPECT_NEAR(rgb[0] / rgb[1], 1.0, 0.002);
    EXPECT_NEAR(rgb[2] / rgb[1], 1.0, 0.002);
}

TEST_F(WbData, BradfordAdaptationCarriesTheSourceWhiteOntoTheDestination)
{
    // The pairs include equal temperatures, where the matrix has to leave the white unchanged.
    for (int from : {2800, 4000, 6500})
        for (int to : {2800, 5500, 6500}) {
            const scene::Chromaticity s = scene::planckian(from);
            const scene::Chromaticity d = scene::planckian(to);
            const float src[3] = {float(s.x), float(s.y), float(1 - s.x - s.y)};
            const float dst[3] = {float(d.x), float(d.y), float(1 - d.x - d.y)};
            float m[9];
            bradford_matrix(m, src, dst, wb_);
            for (int r = 0; r < 3; ++r)
                EXPECT_NEAR(m[r] * src[0] + m[3 + r] * src[1] + m[6 + r] * src[2], dst[r], 2e-5) << from << " " << to;
        }
}

TEST_F(WbData, TotalMatrixTargetsFollowTheCurrentTemperature)
{
    struct Case {
        int mode;
        int whitepoint;
        int current_index;
        int target_cct;
    };
    // Entry 43 is 3075 K, and 3075 + 2500 = 5575 lies inside the automatic range. Entry 20 gives
    // 5000, raised to 5500; entries 90 and 105 give 7500 and 9000, lowered to 6500. A set
    // whitepoint overrides this rule.
    const Case cases[] = {
        {WB_MODE_AUTO, 0, 43, 5575}, {WB_MODE_AUTO, 0, 105, 6500},   {WB_MODE_AUTO, 0, 20, 5500},
        {WB_MODE_AUTO, 0, 90, 6500}, {WB_MODE_AUTO, 6000, 43, 6000}, {WB_MODE_MANUAL, 0, 43, 0},
    };
    for (const Case& c : cases) {
        wb_->mode = c.mode;
        wb_->whitepoint = c.whitepoint;
        wb_->current_index = c.current_index;
        ASSERT_EQ(compute_total_color_matrix(wb_), 0);
        EXPECT_EQ(wb_->target_cct, c.target_cct) << c.current_index;
        for (int k = 0; k < wb_->ipp_count; ++k)
            EXPECT_FLOAT_EQ(wb_->ipps[k]->mtot[4], 1.0f);
    }
}

TEST_F(WbData, TotalMatrixRendersTheCurrentWhiteAsTheTargetWhite)
{
    // Camera matrix 1 of the camera's wide sensor; the white of 3075 K is
    // rendered as the reference white of 6500 K, which is close to neutral.
    const float rgb2xyz[9] = {0.6814f, 0.0974f, -0.0076f, 0.4253f, 1.0f, -0.2621f, 0.1054f, -0.2649f, 1.9535f};
    // Each sensor gets the same matrix, so the result doesn't depend on which sensor pipeline 0
    // uses.
    for (wb_sensor_data* s : wb_->sensors)
        for (int i = 0; i < 9; ++i)
            s->rgb2xyz[i] = rgb2xyz[i];
    float xyz2rgb[9];
    ASSERT_EQ(wb_matrix_inverse(rgb2xyz, xyz2rgb), 0);
    wb_->current_wp[0] = get_xy_x(43);
    wb_->current_wp[1] = get_xy_y(43);
    wb_->current_wp[2] = 1 - wb_->current_wp[0] - wb_->current_wp[1];
    wb_->current_index = 43;
    wb_->whitepoint = 6500;
    ASSERT_EQ(compute_total_color_matrix(wb_), 0);
    float camera[3];
    for (int r = 0; r < 3; ++r)
        camera[r] =
            xyz2rgb[r] * wb_->current_wp[0] + xyz2rgb[3 + r] * wb_->current_wp[1] + xyz2rgb[6 + r] * wb_->current_wp[2];
    const float* m = wb_->ipps[0]->mtot;
    float out[3];
    for (int r = 0; r < 3; ++r)
        out[r] = m[r] * camera[0] + m[3 + r] * camera[1] + m[6 + r] * camera[2];
    const float target[3] = {get_xy_x(105), get_xy_y(105), 1 - get_xy_x(105) - get_xy_y(105)};
    float display[3];
    for (int r = 0; r < 3; ++r)
        display[r] = M_XYZ2RGB[r] * target[0] + M_XYZ2RGB[3 + r] * target[1] + M_XYZ2RGB[6 + r] * target[2];
    // Only ratios to green can be compared, since the total matrix has been scaled to make its
    // green element 1.
    for (int r = 0; r < 3; ++r)
        EXPECT_NEAR(out[r] / out[1], display[r] / display[1], 1e-4) << r;
    EXPECT_NEAR(out[0] / out[1], 1.0, 0.05);
    EXPECT_NEAR(out[2] / out[1], 1.0, 0.05);
}

TEST_F(WbData, TrackingMovesTheWhiteTowardsANearLocusMeasurement)
{
    wb_->state = WB_AUTO_IDLE;
    // With the target equal to the index passed in, a single step remains, so the white must land
    // on the measurement itself.
    wb_->target_index = 60;
    wb_->measured_wp[0] = get_xy_x(60) + 0.01f;
    wb_->measured_wp[1] = get_xy_y(60);
    wb_->dsqr = 0.0005;
    ASSERT_EQ(compute_current_temp_xyz(wb_, 60), 0);
    EXPECT_FLOAT_EQ(wb_->current_wp[0], wb_->measured_wp[0]);
    EXPECT_FLOAT_EQ(wb_->current_wp[1], wb_->measured_wp[1]);

    // dsqr is set by hand to pick the branch; it need not agree with measured_wp. Above 0.002 the
    // measurement is refused.
    wb_->dsqr = 0.003;
    EXPECT_EQ(compute_current_temp_xyz(wb_, 60), -1);
    EXPECT_EQ(wb_->error, WB_ERROR_RANGE);
    EXPECT_EQ(compute_current_temp_xyz(wb_, 110), -1);
}

} // namespace
