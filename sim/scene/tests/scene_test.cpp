#include "scene/scene.h"

#include <gtest/gtest.h>

namespace {

TEST(Scene, FrontRegionCoversEarlierOnesOnlyOnItsSensors)
{
    scene::Scene s;
    s.background.radiance = 1;
    s.regions.push_back(scene::patch(10, 10, 5, 5, 2));
    s.regions.push_back(scene::patch(12, 12, 1, 1, 9, 0x4));
    EXPECT_EQ(s.at(0, 9, 10).radiance, 1);
    EXPECT_EQ(s.at(0, 10, 10).radiance, 2);
    EXPECT_EQ(s.at(0, 14, 14).radiance, 2);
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
