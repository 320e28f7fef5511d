#include "wb_korvane/wb_backend.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "aaatest/stats_board_test.h"
#include "ipp/ipp.h"
#include "wb_korvane/wb_korvane.h"

namespace {

constexpr int B = WB_RATIO_BINS;

TEST(WbBackend, DominantClusterIsMarkedAroundThePeaksInsideTheBlackbodyTable)
{
    struct Bin {
        int row, col, count;
    };
    struct Case {
        const char* name;
        std::vector<Bin> bins;
        std::vector<Bin> marked; // row, column, mark
    };
    const Case cases[] = {
        {"one populated bin", {{20, 20, 9}}, {{19, 19, 1}, {21, 21, 1}, {20, 20, 1}, {22, 20, 0}}},
        // Row 20 of the table ends at column 24: the mask stops there too.
        {"mask limited to the table", {{20, 24, 9}}, {{20, 24, 1}, {20, 25, 0}, {21, 23, 1}}},
        {"peaks apart", {{12, 30, 9}, {25, 15, 5}}, {{11, 29, 1}, {13, 31, 1}, {25, 15, 2}, {24, 15, 0}}},
        {"lower peak stronger", {{25, 15, 9}, {12, 30, 5}}, {{13, 31, 1}, {25, 15, 2}, {26, 16, 0}}},
        {"peaks adjacent", {{20, 20, 9}, {21, 21, 5}}, {{19, 19, 1}, {22, 22, 1}, {22, 20, 1}, {22, 19, 0}}},
        {"outside the table only", {{5, 5, 50}}, {}},
    };
    for (const Case& c : cases) {
        uint16_t hist[B * B] = {};
        for (const Bin& b : c.bins)
            hist[b.row * B + b.col] = static_cast<uint16_t>(b.count);
        uint8_t out[B * B];
        std::memset(out, 0xAA, sizeof out);
        const int result = findMaxGRGB(wblut, hist, out);
        if (c.marked.empty()) {
            EXPECT_EQ(result, -1) << c.name;
            EXPECT_EQ(out[0], 0xAA) << c.name;
            continue;
        }
        ASSERT_EQ(result, 0) << c.name;
        for (const Bin& m : c.marked)
            EXPECT_EQ(out[m.row * B + m.col], m.count) << c.name << " " << m.row << "," << m.col;
        for (int i = 0; i < B * B; ++i)
            ASSERT_TRUE(wblut[i] || out[i] == 0) << c.name << " " << i;
    }
}

class WbBackendBoard : public aaatest::StatsBoardTest {
protected:
    void SetUp() override
    {
        StatsBoardTest::SetUp();
        scene::Scene s;
        s.background.radiance = 35;
        // Grey under this camera's light: green strongest, blue weakest.
        s.illuminant = {0.7, 1.0, 0.45};
        scene::Region poster = scene::patch(50, 5, 10, 8, 30);
        poster.surface.colour = {1.0, 0.3, 0.3};
        s.regions.push_back(poster);
        show(s);
        wb_ = wb_korvane_init();
        ASSERT_NE(wb_, nullptr);
    }
    void TearDown() override
    {
        wb_korvane_exit();
        StatsBoardTest::TearDown();
    }
    wb_state* wb_ = nullptr;
};

TEST_F(WbBackendBoard, StartsWithTheCameraMatricesAndOptions)
{
    EXPECT_EQ(wb_->smart, 0x83);
    EXPECT_EQ(wb_get_color_matrix_index(wb_, 0), 1);
    for (int s = 1; s < 4; ++s)
        EXPECT_EQ(wb_get_color_matrix_index(wb_, s), 0);
    EXPECT_EQ(wb_get_color_matrix_index(wb_, 9), 0);
    EXPECT_EQ(wb_->ipp_count, 2);
    // The back end's matrix pairs are inverse to each other.
    for (int s = 0; s < 4; ++s) {
        const wb_sensor_data* d = wb_->sensors[s];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                float sum = 0;
                for (int k = 0; k < 3; ++k)
                    sum += d->xyz2rgb[3 * k + r] * d->rgb2xyz[3 * c + k];
                EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-5);
            }
    }
}

TEST_F(WbBackendBoard, ColourMatrixSelectionRefusesUnknownMatricesAndSensors)
{
    wb_->update_needed = false;
    EXPECT_EQ(wb_korvane_set_color_matrix(0, 7), -1);
    EXPECT_EQ(wb_korvane_set_color_matrix(4, 0), -1);
    EXPECT_EQ(wb_korvane_set_color_matrix(-1, 0), -1);
    EXPECT_FALSE(wb_->update_needed);
    EXPECT_EQ(wb_korvane_set_color_matrix(2, 6), 0);
    EXPECT_EQ(wb_korvane_get_color_matrix_index(2), 6);
    EXPECT_TRUE(wb_->update_needed);
}

TEST_F(WbBackendBoard, TheCellMapMarksTheGreyCellsOnlyWithTheBlackbodyOption)
{
    ASSERT_EQ(wb_korvane_task(), 0);
    EXPECT_EQ(wb_korvane_get_smart_matrix_cell(10, 10), 1);
    EXPECT_EQ(wb_korvane_get_smart_matrix_cell(55, 8), 0);
    ASSERT_EQ(wb_korvane_set_smart(0x80), 0);
    for (int i = 0; i < 4; ++i)
        wb_backend_get_smart_stat_wp_rgb(wb_);
    for (int s = 0; s < 4; ++s)
        EXPECT_EQ(whitebalsections[(10 * 45 + 10) * 4 + s], 0) << s;
}

TEST_F(WbBackendBoard, AWhiteOutsideTheCameraGamutKeepsThePipelineRegisters)
{
    ASSERT_EQ(wb_korvane_task(), 0);
    int32_t before[3];
    get_digital_gains(0, before);
    float dgain[3];
    wb_korvane_get_dgain(dgain);
    // No channel of this white is positive in camera RGB: no gain exists.
    for (const float wp : {0.0f, -0.3f}) {
        for (float& c : wb_->current_wp)
            c = wp;
        EXPECT_EQ(wb_backend_update(wb_), 0);
        EXPECT_EQ(wb_->error, WB_ERROR_WHITEPOINT);
        int32_t after[3];
        get_digital_gains(0, after);
        float now[3];
        wb_korvane_get_dgain(now);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(after[c], before[c]) << wp;
            EXPECT_EQ(now[c], dgain[c]) << wp;
        }
    }
}

TEST_F(WbBackendBoard, BypassWritesNeutralGainsAndResumeRewritesTheRendering)
{
    ASSERT_EQ(wb_korvane_task(), 0);
    int32_t rendered[3];
    get_digital_gains(0, rendered);
    ASSERT_EQ(wb_korvane_bypass(), 0);
    int32_t gains[3];
    get_digital_gains(1, gains);
    for (int32_t g : gains)
        EXPECT_EQ(g, 1024);
    ASSERT_EQ(wb_korvane_resume(), 0);
    get_digital_gains(1, gains);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(gains[c], rendered[c]);
}

} // namespace
