#include "camera_launcher/framing_watch.h"

#include <gtest/gtest.h>

#include <vector>

#include "camera_launcher/framing_timeline.h"
#include "scenario/Scenario.h"

namespace {

using Crop = board::Board::Crop;
using camera_launcher::FramingWatch;

// The whole width of the wide lens, and a close crop of its left part.
constexpr Crop OVERVIEW{0, 5056, 2916, 21527};
constexpr Crop LEFT{0, 3200, 2916, 6000};

struct Sample {
    double t;
    Crop crop;
};

std::vector<camera_launcher::FramingChange> play(const std::vector<Sample>& samples)
{
    FramingWatch watch(0.3);
    std::vector<camera_launcher::FramingChange> changes;
    for (const Sample& s : samples)
        if (auto change = watch.sample(s.t, s.crop))
            changes.push_back(*change);
    return changes;
}

TEST(FramingWatchTest, TheFirstSettledCropIsTheFirstFramingAndAJumpIsACut)
{
    const auto changes = play({{0.0, OVERVIEW},
                               {0.1, OVERVIEW},
                               {0.3, OVERVIEW},
                               {1.0, OVERVIEW},
                               {1.1, LEFT},
                               {1.2, LEFT},
                               {1.3, LEFT},
                               {1.5, LEFT},
                               {2.0, LEFT}});
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_TRUE(changes[0].first);
    EXPECT_EQ(changes[0].crop, OVERVIEW);
    EXPECT_FALSE(changes[1].first);
    EXPECT_TRUE(changes[1].cut);
    EXPECT_EQ(changes[1].crop, LEFT);
    EXPECT_DOUBLE_EQ(changes[1].started, 1.1);
    EXPECT_DOUBLE_EQ(changes[1].settled, 1.5);
}

TEST(FramingWatchTest, ACropPassingThroughOthersIsOneMoveReportedOnceSettled)
{
    std::vector<Sample> samples{{0.0, OVERVIEW}, {0.5, OVERVIEW}};
    Crop moving = OVERVIEW;
    for (int i = 1; i <= 5; ++i) {
        moving.zoom -= 3000;
        moving.x -= 400;
        samples.push_back({0.5 + 0.05 * i, moving});
    }
    for (double t : {0.8, 0.9, 1.0, 1.1})
        samples.push_back({t, moving});
    const auto changes = play(samples);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_FALSE(changes[1].cut);
    EXPECT_DOUBLE_EQ(changes[1].started, 0.55);
    EXPECT_EQ(changes[1].crop, moving);
}

TEST(FramingWatchTest, ACropThatComesBackBeforeSettlingIsNoChange)
{
    const auto changes =
        play({{0.0, OVERVIEW}, {0.5, OVERVIEW}, {0.6, LEFT}, {0.7, OVERVIEW}, {1.0, OVERVIEW}, {2.0, OVERVIEW}});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(changes[0].first);
}

TEST(FramedPeopleTest, TheOverviewShowsEveryoneAndACloseCropOnlyWhoIsInIt)
{
    const scenario::Scenario meeting = scenario::parseScenario("room 5 6 1.2\nduration 10\n"
                                                               "person left\n  seat -0.8 2.5 1.2\n"
                                                               "person right\n  seat 0.9 2.2 1.2\n",
                                                               "test");
    EXPECT_EQ(camera_launcher::framed_people(meeting, 1, OVERVIEW), (std::vector<std::string>{"left", "right"}));
    EXPECT_NEAR(camera_launcher::crop_width_share(OVERVIEW), 1.0, 0.01);
    // Azimuth grows to the left: the left person is on the left of the picture.
    EXPECT_EQ(camera_launcher::framed_people(meeting, 1, LEFT), std::vector<std::string>{"left"});
    // Another lens's crop places the same faces elsewhere or nowhere.
    const Crop out_of_range{7, 5056, 2916, 21527};
    EXPECT_TRUE(camera_launcher::framed_people(meeting, 1, out_of_range).empty());
}

} // namespace
