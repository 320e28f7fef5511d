/*
 * Tests the splitting of people into clusters by their position on the primary camera's sensor,
 * the adjustment that moves a crop off another person, and the mean and distance helpers
 * underneath. People outside the overview are dropped before clustering, so the tests compare
 * results with those in view and not with everybody passed in.
 */
#include "director/PeopleClusterCreator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "director/ProductProfiles.h"

namespace director::detail {
namespace {

Person at(float azimuth, float elevation = 0)
{
    return Person(StandardCoordinate(azimuth, elevation, 2.5f), 0.9f);
}

// The creator is built from config, so config has to stay declared before it.
struct PeopleClusterCreatorTest : ::testing::Test {
    Config const& config = korvaneConfig();
    PeopleClusterCreator creator{config};
    float sensorX(Person const& p) const { return p.getPosition().toSensorPosition(config.getPrimaryCamera()).x; }
};

TEST_F(PeopleClusterCreatorTest, FewerThanTwoPeopleInViewGiveTheTrivialGrouping)
{
    EXPECT_TRUE(creator.clusterPeople({}).clusters.empty());
    EXPECT_TRUE(creator.clusterPeople({at(0, 80)}).clusters.empty()) << "outside the overview";
    // The person at elevation 80 is dropped, which leaves one. That one still gets a cluster, but
    // the count stays 0 because no real clustering took place.
    Clustering<Person> const one = creator.clusterPeople({at(10), at(0, 80)});
    ASSERT_EQ(one.clusters.size(), 1u);
    ASSERT_EQ(one.clusters[0].members.size(), 1u);
    EXPECT_EQ(creator.getLastClusterCount(), 0u);
}

TEST_F(PeopleClusterCreatorTest, TwoPeopleMakeTwoGroupsWithTheLargerSensorXFirst)
{
    Person const a = at(-30);
    Person const b = at(30);
    Clustering<Person> const result = creator.clusterPeople({a, b});
    ASSERT_EQ(result.clusters.size(), 2u);
    ASSERT_EQ(result.clusters[0].members.size(), 1u);
    ASSERT_EQ(result.clusters[1].members.size(), 1u);
    EXPECT_GT(sensorX(result.clusters[0].members[0]), sensorX(result.clusters[1].members[0]));
    EXPECT_EQ(creator.getLastClusterCount(), 2u);
}

TEST_F(PeopleClusterCreatorTest, ManyPeopleSettleIntoAGroupingInBoundedTime)
{
    // Azimuths run from -40 to 30 in steps of 10, with every second person 3 higher. The sum of
    // members must equal the people in view, and at least 6 of the 8 have to be in view for the
    // test to mean much.
    People people;
    for (int i = 0; i < 8; ++i)
        people.push_back(at(-40.0f + 10.0f * static_cast<float>(i), (i % 2) * 3.0f));
    Clustering<Person> const result = creator.clusterPeople(people);
    std::size_t members = 0;
    for (auto const& c : result.clusters)
        members += c.members.size();
    EXPECT_EQ(members, creator.removePeopleOutside(people).size());
    EXPECT_GE(members, 6u);
    EXPECT_GE(result.clusters.size(), 2u);
    EXPECT_LE(result.clusters.size(), 3u);
}

TEST_F(PeopleClusterCreatorTest, CropAdjustmentsMoveAwayFromTheOtherPersonWithinTheLimits)
{
    struct Case {
        float oLow, oHigh, cLow, cHigh, mLow, mHigh, limit, maxStep, expected;
    } const cases[] = {
        // other overlaps the low edge a little: move up by the overlap
        {-0.6f, -0.35f, -0.4f, 0.2f, -0.2f, 0.1f, 1.0f, 0.1f, 0.05f},
        // the step cap
        {-0.6f, -0.1f, -0.4f, 0.2f, 0.0f, 0.1f, 1.0f, 0.1f, 0.1f},
        // other overlaps the high edge: move down, capped by the members
        {0.15f, 0.5f, -0.4f, 0.2f, -0.3f, 0.18f, 1.0f, 0.1f, -0.02f},
    };
    // First case: -0.35 - (-0.4) = 0.05. Second: the overlap of 0.3 is cut to the step of 0.1.
    // Third: the overlap asks for -0.05, but the members reach up to 0.18 and the crop to 0.2, so
    // just -0.02 is free.
    for (Case const& c : cases) {
        EXPECT_NEAR(creator.findCropAdjustment(c.oLow, c.oHigh, c.cLow, c.cHigh, c.mLow, c.mHigh, c.limit, c.maxStep),
                    c.expected, 1e-6f);
    }
}

TEST(ClusteringMath, TheMeanOfNothingIsNotANumberAndTiesGoToTheEarlierCluster)
{
    PersonPosition const mean = calculateMean(std::vector<PersonPosition>{});
    EXPECT_TRUE(std::isnan(mean.position.x) && std::isnan(mean.position.y));
    Clustering<PersonPosition> c;
    c.clusters.resize(2);
    c.clusters[0].mean.position = SensorPosition(-1, 0);
    c.clusters[1].mean.position = SensorPosition(1, 0);
    // Exactly 1 away from both means, so the choice falls to the rule for ties. The addresses are
    // compared because both clusters are otherwise alike in having no members.
    PersonPosition const middle{nullptr, SensorPosition(0, 0)};
    EXPECT_EQ(&c.getClosestCluster(middle), &c.clusters[0]);
}

} // namespace
} // namespace director::detail
