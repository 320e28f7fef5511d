/*
 * Checks where name labels are placed under people in a picture. Regions of interest go in through
 * update together with a framing, and the resulting labels are read back in placement order.
 * Coordinates are those of the sensor, -1 to 1 across, with y growing downwards. The generator
 * remembers its labels between updates, so consecutive placements within one test affect each
 * other.
 */
#include "director/NameLabelGenerator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NameLabelTestSupport.h"

namespace director {
namespace {

using fixtures::labelConfig;
using fixtures::PersonOnSensor;

constexpr float tolerance = 1e-4f;

struct NameLabelGeneratorTest : ::testing::Test {
    Framing const framing = Framing::fullOverview(fixtures::labelCamera());
    NameLabelGenerator generator{labelConfig};

    // Runs one update and returns a copy of the labels. The framing stays the same throughout, so
    // changes between calls come from the people and from what the generator remembers.
    std::vector<NameLabel> place(std::vector<PersonOnSensor> const& people)
    {
        std::vector<RegionOfInterest> rois;
        for (PersonOnSensor const& p : people)
            rois.push_back(p.roi());
        generator.update(rois, framing);
        return generator.get_labels();
    }
    // A margin of 0.01 on both sides plus 0.0155 per character of the longer line: "Ann" gives
    // 0.02 + 3 * 0.0155 = 0.0665.
    static float widthOf(std::size_t chars) { return 0.02f + 0.0155f * chars; }
};

// The other tests compare label positions with sensor coordinates directly, which works only while
// the crop covers the whole width from -1 to 1.
TEST_F(NameLabelGeneratorTest, TheCropIsTheWholeImage)
{
    Crop const crop = framing.toCrop();
    ASSERT_NEAR(crop.centerX(), 0.0f, tolerance);
    ASSERT_NEAR(crop.width(), 2.0f, tolerance);
}

// Lines are 0.042 high each, and the line break is not counted as a character. The second and
// third case swap which line is longer. The text starts 0.01 from the left and ends 0.005 above
// the bottom of the label.
TEST_F(NameLabelGeneratorTest, TheLongerLineGivesTheWidthAndTwoLinesTheHeight)
{
    struct Case {
        char const* text;
        std::size_t chars;
        float height;
    };
    Case const cases[] = {{"Ann", 3, 0.042f}, {"abc\nabcde", 5, 0.084f}, {"abcdefghijk\nab", 11, 0.084f}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        auto const labels = place({{.x = 0.2f, .label = c.text, .user = "u"}});
        ASSERT_EQ(labels.size(), 1u);
        NameLabel const& l = labels[0];
        EXPECT_NEAR(l.width(), widthOf(c.chars), tolerance);
        EXPECT_NEAR(l.top_left_position().x, 0.2f - widthOf(c.chars) / 2, tolerance);
        EXPECT_FLOAT_EQ(l.top_left_position().y, 0.29f);
        EXPECT_EQ(l.id(), "u");
        EXPECT_EQ(l.name(), c.text);
        EXPECT_NEAR(l.sensor_area_estimate().height(), c.height, tolerance);
        EXPECT_NEAR(l.top_left_text_position().x, l.top_left_position().x + 0.01f, tolerance);
        EXPECT_NEAR(l.bottom_left_text_position().y, 0.29f + c.height - 0.005f, tolerance);
    }
}

TEST_F(NameLabelGeneratorTest, OnlyLabelledPeopleInsideTheCropGetLabels)
{
    // A person without a name is skipped even when well inside the picture.
    EXPECT_TRUE(place({{.x = 0.2f, .label = "", .user = "u"}}).empty());
    EXPECT_TRUE(place({{.x = 0.99f, .label = "Edge", .user = "u"}}).empty()); // sticks out
    EXPECT_TRUE(place({}).empty());
}

// Eleven characters make a label 0.1905 wide. Centred on 0.94 it would end at 1.035, so its left
// edge is moved to 0.8095; on the other side it would begin at -1.035 and is moved to -1.
TEST_F(NameLabelGeneratorTest, LabelsArePinnedToTheCropLeftEdgeFirst)
{
    auto labels = place({{.x = 0.94f, .label = "Bartholomew", .user = "u"}});
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_NEAR(labels[0].top_left_position().x, 1.0f - widthOf(11), tolerance);

    labels = place({{.x = -0.94f, .label = "Bartholomew", .user = "u"}});
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_FLOAT_EQ(labels[0].top_left_position().x, -1.0f);

    // Wider than the crop: raised to -1 first, then lowered to 1 - w.
    std::string const longName(200, 'x');
    labels = place({{.x = 0.0f, .label = longName, .user = "u"}});
    ASSERT_EQ(labels.size(), 1u);
    // The label is 3.12 wide, so its left edge ends up at -2.12, outside the crop. The order of
    // the two corrections decides this; reversed, it would be -1.
    EXPECT_NEAR(labels[0].top_left_position().x, 1.0f - widthOf(200), tolerance);
}

// A label that overlaps one already placed is raised by its height of 0.042 until it is free, but
// four times at most. The fifth reaches 0.29 - 4 * 0.042 = 0.122, and the sixth stops there as
// well and overlaps it.
TEST_F(NameLabelGeneratorTest, OverlappingLabelsStackUpAtMostFourSteps)
{
    std::vector<PersonOnSensor> people;
    for (int i = 0; i < 6; ++i)
        people.push_back({.x = 0.01f * i, .label = "Name" + std::to_string(i), .user = "u"});
    auto const labels = place(people);
    ASSERT_EQ(labels.size(), 6u);
    float const expected[] = {0.29f, 0.248f, 0.206f, 0.164f, 0.122f, 0.122f};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(labels[i].name(), "Name" + std::to_string(i)); // left to right in a row
        EXPECT_NEAR(labels[i].top_left_position().y, expected[i], tolerance) << i;
    }
}

TEST_F(NameLabelGeneratorTest, LabelsApartStayOnTheRowAndTwoLinesDoubleTheStep)
{
    auto labels = place({{.x = -0.5f, .label = "Left", .user = "a"}, {.x = 0.5f, .label = "Right", .user = "b"}});
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_FLOAT_EQ(labels[0].top_left_position().y, 0.29f);
    EXPECT_FLOAT_EQ(labels[1].top_left_position().y, 0.29f);

    labels = place({{.x = 0.0f, .label = "One", .user = "a"}, {.x = 0.02f, .label = "Two\nlines", .user = "b"}});
    ASSERT_EQ(labels.size(), 2u);
    // The two-line label stands further right, so it is placed second and is the one to move, by
    // its own height of 0.084.
    EXPECT_NEAR(labels[1].top_left_position().y, 0.29f - 0.084f, tolerance);
}

// A larger y is lower in the picture and goes first. 0.23 and 0.25 are close enough to be one row,
// which is then ordered from left to right, so Side comes before Front although it is slightly
// higher.
TEST_F(NameLabelGeneratorTest, LowerRowsArePlacedFirst)
{
    auto const labels = place({{.x = 0.0f, .y = -0.2f, .label = "Back", .user = "a"},
                               {.x = 0.3f, .y = 0.25f, .label = "Front", .user = "b"},
                               {.x = -0.3f, .y = 0.23f, .label = "Side", .user = "c"}});
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].name(), "Side");
    EXPECT_EQ(labels[1].name(), "Front");
    EXPECT_EQ(labels[2].name(), "Back");
}

TEST_F(NameLabelGeneratorTest, AChainOfNearbyRowsIsSortedIntoRows)
{
    // Each region lies within the row tolerance of the next, but not of all.
    std::vector<PersonOnSensor> people;
    for (int i = 0; i < 40; ++i)
        people.push_back({.x = -0.9f + 0.045f * i,
                          .y = -0.3f + 0.015f * (i % 20),
                          .label = "P" + std::to_string(i),
                          .user = "u",
                          .width = 0.02f});
    auto const labels = place(people);
    EXPECT_EQ(labels.size(), 40u);
}

// Small movements must not make a label jitter. The distance is measured from where the person was
// when the label was placed, so slow drift adds up and in the end moves it.
TEST_F(NameLabelGeneratorTest, SmallMovesKeepTheLabelWhereItWas)
{
    auto const first = place({{.x = 0.2f, .label = "Ann", .user = "a"}});
    ASSERT_EQ(first.size(), 1u);
    float const x0 = first[0].top_left_position().x;

    // Less than 2.4 region widths of the crop's width: 0.1 < 0.12.
    auto labels = place({{.x = 0.3f, .label = "Ann", .user = "a"}});
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_FLOAT_EQ(labels[0].top_left_position().x, x0);

    // Measured from where the label stayed: 0.15 > 0.12.
    labels = place({{.x = 0.35f, .label = "Ann", .user = "a"}});
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_NEAR(labels[0].top_left_position().x, 0.35f - widthOf(3) / 2, tolerance);

    // Another name does not hold the place.
    generator.clear_labels();
    place({{.x = 0.2f, .label = "Ann", .user = "a"}});
    // The same user and the same distance as above, where the label stayed; the different name
    // alone makes it move.
    labels = place({{.x = 0.3f, .label = "Bob", .user = "a"}});
    EXPECT_NEAR(labels[0].top_left_position().x, 0.3f - widthOf(3) / 2, tolerance);
}

} // namespace
} // namespace director
