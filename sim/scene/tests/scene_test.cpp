/*
 * Checks the scene helpers against hand-picked cells, tabulated values and flicker windows of
 * known length. Each test builds its own small scene or case table, so none depends on another.
 */
#include "scene/scene.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace {

TEST(Scene, FrontRegionCoversEarlierOnesOnlyOnItsSensors)
{
    scene::Scene s;
    s.background.radiance = 1;
    s.regions.push_back(scene::patch(10, 10, 5, 5, 2));
    // Mask 0x4 is bit 2, so only sensor 2 sees this cell in front of the larger patch.
    s.regions.push_back(scene::patch(12, 12, 1, 1, 9, 0x4));
    EXPECT_EQ(s.at(0, 9, 10).radiance, 1);
    EXPECT_EQ(s.at(0, 10, 10).radiance, 2);
    EXPECT_EQ(s.at(0, 14, 14).radiance, 2);
    // The patch covers columns 10 to 14; 15 is the first one outside.
    EXPECT_EQ(s.at(0, 15, 14).radiance, 1);
    EXPECT_EQ(s.at(0, 12, 12).radiance, 2);
    EXPECT_EQ(s.at(2, 12, 12).radiance, 9);
}

TEST(Scene, RegionsNeedACellAndMustStayOnTheGrid)
{
    struct Case {
        scene::Region region;
        bool valid;
    };
    // Column 77 is the last: width 1 ends at 78 and fits, width 2 reaches 79 and does not.
    const Case cases[] = {
        {scene::patch(77, 44, 1, 1, 1), true}, {scene::patch(0, 0, 78, 45, 1), true},
        {scene::patch(3, 3, 0, 1, 1), false},  {scene::patch(3, 3, 1, -2, 1), false},
        {scene::patch(77, 0, 2, 1, 1), false}, {scene::patch(-1, 0, 1, 1, 1), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scene::valid(c.region), c.valid) << c.region.x << "," << c.region.width;
}

TEST(Scene, NearerSurfacesFocusAtSmallerLensPositions)
{
    for (int sensor : {0, 2}) {
        EXPECT_LT(scene::focus_position(sensor, 1.0), scene::focus_position(sensor, 3.0));
        EXPECT_LT(scene::focus_position(sensor, 3.0), scene::focus_position(sensor, 100.0));
    }
    // A tele lens is sharp on 2 m at 111 and on 1 m at 103 (its lens table).
    EXPECT_NEAR(scene::focus_position(2, 2.0), 111.0, 0.5);
    EXPECT_NEAR(scene::focus_position(1, 1.0), 103.0, 0.5);
}

} // namespace

namespace {

TEST(Scene, PlanckianLocusMeetsTheTabulatedBlackbodies)
{
    struct Case {
        double kelvin;
        double x;
        double y;
    };
    // CIE illuminant A and blackbodies from the CIE 1931 tables.
    const Case cases[] = {{2856, 0.44757, 0.40745}, {4000, 0.38052, 0.37673}, {6500, 0.31352, 0.32363}};
    // 2856 and 4000 K use the fit's lower branch for x, which includes 4000 itself, and 6500 K the
    // upper one.
    for (const Case& c : cases) {
        const scene::Chromaticity xy = scene::planckian(c.kelvin);
        EXPECT_NEAR(xy.x, c.x, 5e-4) << c.kelvin;
        EXPECT_NEAR(xy.y, c.y, 5e-4) << c.kelvin;
    }
}

TEST(Scene, FlickerIntegratesOutOverWholePeriodsOnly)
{
    scene::Scene s;
    // Steady light returns early with exactly 1, hence no tolerance.
    EXPECT_EQ(scene::flicker_gain(s, 0.0123, 0.016), 1.0);
    s.mains_hz = 50;
    // 50 Hz mains flickers at 100 Hz, so 0.030 s holds three whole periods wherever the window
    // ends; at 60 Hz, 1/30 s holds four.
    for (double end : {0.0, 0.0031, 0.017})
        EXPECT_NEAR(scene::flicker_gain(s, end, 0.030), 1.0, 1e-12) << end;
    s.mains_hz = 60;
    EXPECT_NEAR(scene::flicker_gain(s, 0.0042, 1.0 / 30), 1.0, 1e-12);
    // A 100 Hz flicker through a 60 Hz integration time leaves a ripple.
    s.mains_hz = 50;
    double low = 2;
    double high = 0;
    // 100 steps of 0.1 ms move the window's end through one full 10 ms period. The window holds
    // 3.33 periods, which leaves a swing of about 0.08.
    for (int i = 0; i < 100; ++i) {
        const double g = scene::flicker_gain(s, i * 1e-4, 1.0 / 30);
        low = std::min(low, g);
        high = std::max(high, g);
    }
    EXPECT_GT(high - low, 0.02);
}

} // namespace
