#include "camera_launcher/framing_watch.h"

#include <gtest/gtest.h>

#include <vector>

#include "camera_launcher/framing_timeline.h"
#include "scenario/PinholeLens.h"
#include "scenario/Scenario.h"
#include "scenario/StatisticsScene.h"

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
    EXPECT_DOUBLE_EQ(changes[1].reached, 1.1);
    EXPECT_DOUBLE_EQ(changes[1].settled, 1.5);
    EXPECT_DOUBLE_EQ(changes[0].reached, 0.0);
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
    EXPECT_DOUBLE_EQ(changes[1].reached, 0.75) << "the last step of the move";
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

// Framed close means a close framing holding the whole face: not a face
// whose centre alone is inside, nor a whole face in a group shot.
TEST(FramedCloseTest, OnlyACloseCropHoldingTheWholeFaceFramesItClose)
{
    const scenario::Scenario meeting = scenario::parseScenario("room 5 6 1.2\nduration 10\n"
                                                               "person left\n  seat -0.8 2.5 1.2\n"
                                                               "person right\n  seat 0.9 2.2 1.2\n",
                                                               "test");
    const scenario::Point right{0.9, 2.2, 1.2};
    // A crop of `share` of lens `sensor`'s width, its centre `dx` face
    // widths to the right of the right person's face.
    auto around = [&](uint32_t sensor, double share, double dx) {
        const scenario::PinholeLens lens = scenario::PinholeLens::board(static_cast<int>(sensor));
        const auto face = lens.project(right, meeting.room);
        const double face_width = lens.widthOnSensor(right, meeting.room, scenario::faceWidth);
        const double x = (face->x + dx * face_width + 1) * 2528, y = 1458 + face->y * 2528;
        return Crop{sensor, static_cast<uint32_t>(2 * x), static_cast<uint32_t>(2 * y),
                    static_cast<uint32_t>(share * 5056 / 1924 * 8192)};
    };
    // Half the crop's width in face widths: a shift by that much less a
    // quarter face leaves the face's centre in and its far side out.
    const double to_edge =
        0.4 / scenario::PinholeLens::board(1).widthOnSensor(right, meeting.room, scenario::faceWidth);
    struct Case {
        const char* what;
        Crop crop;
        std::vector<std::string> close;
    } const cases[] = {
        {"a close-up on the right lens", around(1, 0.4, 0), {"right"}},
        {"the same cutting the face", around(1, 0.4, to_edge - 0.25), {}},
        {"a group shot on the wide lens", around(0, 0.6, -2), {}},
        {"the whole wide lens", OVERVIEW, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(camera_launcher::framed_close(meeting, 1, c.crop), c.close) << c.what;
        EXPECT_FALSE(camera_launcher::framed_people(meeting, 1, c.crop).empty()) << c.what << " shows a face's centre";
    }
}

} // namespace
