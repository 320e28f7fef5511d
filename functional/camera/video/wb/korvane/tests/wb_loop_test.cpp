#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "aaatest/stats_board_test.h"
#include "ipp/ipp.h"
#include "wb_korvane/wb_backend.h"
#include "wb_korvane/wb_korvane.h"

namespace {

// White balance on the simulated board, whose sensors see the scene's
// illuminant through the inverse of the colour matrix white balance chose
// for them: a calibrated camera.
class WbLoop : public aaatest::StatsBoardTest {
protected:
    void SetUp() override
    {
        StatsBoardTest::SetUp();
        board().statistics().set_colour_source([](int s, const double xyz[3]) {
            // Before white balance starts, the matrices it will choose.
            const int index = wb_korvane_get_obj() ? wb_korvane_get_color_matrix_index(s) : s == 0 ? 1 : 0;
            float m[9];
            wb_matrix_inverse(M_RGB2XYZ_KORVANE[index], m);
            double rgb[3];
            for (int r = 0; r < 3; ++r)
                rgb[r] = m[r] * xyz[0] + m[3 + r] * xyz[1] + m[6 + r] * xyz[2];
            return scene::Colour{rgb[0] / rgb[1], 1.0, rgb[2] / rgb[1]};
        });
    }
    void TearDown() override
    {
        wb_korvane_exit();
        board().statistics().set_colour_source(nullptr);
        StatsBoardTest::TearDown();
    }

    static scene::Scene lit(double kelvin)
    {
        scene::Scene s;
        s.background.radiance = 35;
        s.kelvin = kelvin;
        // A darker wall and a coloured poster do not move the white.
        s.regions.push_back(scene::patch(0, 30, 78, 15, 20));
        scene::Region poster = scene::patch(50, 5, 10, 8, 30);
        poster.surface.colour = {1.0, 0.4, 0.3};
        s.regions.push_back(poster);
        return s;
    }

    // White, as each pipeline's sensor reads it, leaves both halves of the
    // pipeline grey: the gains are the right ones, on the right channels.
    void expect_white_renders_neutral(double kelvin)
    {
        for (int ipp = 0; ipp < 2; ++ipp)
            for (int half = 0; half < 2; ++half) {
                board::Pipeline& pipeline = board().pipeline(ipp);
                const int sensor = static_cast<int>(pipeline.sensor());
                const scene::Colour out = pipeline.render(board().statistics().raw_white(sensor), half);
                EXPECT_NEAR(out.r / out.g, 1.0, 0.03) << kelvin << " K, pipeline " << ipp << " half " << half;
                EXPECT_NEAR(out.b / out.g, 1.0, 0.03) << kelvin << " K, pipeline " << ipp << " half " << half;
            }
    }

    // Runs `frames` white-balance steps; the rendered temperature after each.
    std::vector<int> run(int frames)
    {
        std::vector<int> temperatures;
        for (int i = 0; i < frames; ++i) {
            step_frames(1);
            EXPECT_EQ(wb_korvane_task(), 0);
            temperatures.push_back(wb_korvane_get_temperature());
        }
        return temperatures;
    }
};

TEST_F(WbLoop, SettlesOnTheTemperatureOfTheLightWithoutOscillating)
{
    for (double kelvin : {2800.0, 4000.0, 6500.0}) {
        show(lit(kelvin));
        ASSERT_NE(wb_korvane_init(), nullptr);
        const std::vector<int> t = run(320);
        // The reference white lies a little above the locus: a blackbody
        // reads up to two table steps bluer.
        EXPECT_NEAR(t.back(), kelvin, 0.04 * kelvin) << kelvin;
        EXPECT_GE(t.back(), kelvin) << kelvin;
        for (size_t i = 5; i < t.size(); ++i)
            ASSERT_EQ(t[i], t.back()) << kelvin << " frame " << i;
        EXPECT_EQ(wb_korvane_get_obj()->state, WB_AUTO_IDLE);
        EXPECT_EQ(wb_korvane_get_obj()->error, WB_ERROR_NONE);
        expect_white_renders_neutral(kelvin);
        wb_korvane_exit();
    }
}

TEST_F(WbLoop, FollowsAChangeOfLightStepByStep)
{
    show(lit(2800));
    ASSERT_NE(wb_korvane_init(), nullptr);
    const int warm = run(10).back();
    show(lit(6500));
    const std::vector<int> t = run(420);
    EXPECT_NEAR(t.back(), 6500, 0.04 * 6500);
    int changes = 0;
    for (size_t i = 1; i < t.size(); ++i) {
        ASSERT_GE(t[i], t[i - 1]) << "frame " << i;
        changes += t[i] != t[i - 1];
    }
    EXPECT_GT(changes, 40);
    EXPECT_LT(warm, 3000);

    // Back to warm light: the walk turns round and stops there.
    show(lit(2800));
    const std::vector<int> back = run(420);
    EXPECT_EQ(back.back(), warm);
}

TEST_F(WbLoop, PipelinesCarryTheGainsThatBringTheWhiteToFullScale)
{
    show(lit(4000));
    ASSERT_NE(wb_korvane_init(), nullptr);
    run(5);
    float dgain[3];
    wb_korvane_get_dgain(dgain);
    // The strongest camera channel of white (green) reaches 4095 from the
    // black level 200 over a range of 3892.
    EXPECT_FLOAT_EQ(dgain[1], 4095.0f / 4092.0f);
    EXPECT_GT(dgain[0], dgain[1]);
    EXPECT_GT(dgain[2], dgain[1]);
    int32_t written[3] = {};
    get_digital_gains(0, written);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(written[c], std::lround(dgain[c] * 1024)) << c;
}

TEST_F(WbLoop, GainsAreNeutralBeforeTheFirstWriteAndTheCellMapFollowsPipelineZero)
{
    float dgain[3] = {0, 0, 0};
    wb_korvane_get_dgain(dgain);
    EXPECT_EQ(dgain[0], 1.0f);
    show(lit(4000));
    ASSERT_NE(wb_korvane_init(), nullptr);
    run(8);
    // The grey background is inside the blackbody table, the red poster not.
    EXPECT_EQ(wb_korvane_get_smart_matrix_cell(10, 10), 1);
    EXPECT_EQ(wb_korvane_get_smart_matrix_cell(55, 8), 0);
    EXPECT_EQ(wb_korvane_get_smart_matrix_cell(78, 0), 0);
    whitebalsections[(10 * 45 + 10) * 4 + 2] = 7;
    ipp_sensor_select(0, 2);
    run(1);
    EXPECT_EQ(wb_korvane_get_obj()->ipps[0]->sensor, 2);
    EXPECT_EQ(wb_korvane_get_smart_matrix_cell(10, 10), 1);
}

} // namespace
