/*
 * Tests how people are gathered into groups by the strength of the links between them. Each person
 * starts as a group with a one-letter name; join_groups merges one pair and returns false when
 * nothing is left to join, while run carries the grouping through to its end. Most tests place
 * people where no camera frames them and set the links by hand with link(), so the order of joins
 * follows from known weights. The last two use real positions and the framing history.
 */
#include "director/GroupFinder.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FramerTestSupport.h"
#include "director/DigitalFramer.h"
#include "director/Participant.h"
#include "director/TrackingParameters.h"

namespace director::testing {
namespace {

using detail::CropGroup;
using detail::GroupFinder;
using detail::Person;

// The distance comes second here but last in StandardCoordinate, so the arguments change places.
Person personAt(float azimuth, float distance, float elevation = 0.0f)
{
    return Person(StandardCoordinate(azimuth, elevation, distance), 0.9f);
}

// High above the cameras: no camera frames them, so nobody links to them.
Person unseen()
{
    return personAt(0.0f, 2.0f, 70.0f);
}

// Keeps the finder's own order, in which a joined group goes to the end; the expected lists rely
// on that.
std::vector<std::string> names(GroupFinder const& finder)
{
    std::vector<std::string> result;
    for (auto const& g : finder.get_groups()) {
        result.push_back(g->get_name());
    }
    return result;
}

class GroupFinderTest : public ::testing::Test {
protected:
    // A new fixture is built for each test, so the history is empty until a test stores a framing.
    GroupFinder make(std::vector<Person> people)
    {
        return GroupFinder(config, std::move(people), detail::findPeopleCrop, history);
    }

    // Replaces the computed links by the given weights.
    static void link(GroupFinder const& finder, std::vector<std::tuple<char, char, float>> const& weights)
    {
        // All old links go first, so that no computed weight survives beside the given ones.
        for (auto const& g : finder.get_groups()) {
            g->disconnect();
        }
        for (auto const& [a, b, w] : weights) {
            // Looks groups up by a single letter, so this works before any join has made longer
            // names. The group is handed its own pointer along with the neighbour's.
            auto const ga = finder.get_group(std::string(1, a));
            ga->connect_with(ga, finder.get_group(std::string(1, b)), w);
        }
        // Done in a loop of its own because the spread has to reflect the complete set of links,
        // and is_alone_on_edge is asked right after.
        for (auto const& g : finder.get_groups()) {
            g->calculate_spread();
        }
    }

    Config const& config = korvaneConfig();
    FramingHistory history;
};

TEST_F(GroupFinderTest, UnseenPeopleHaveNoCamerasAndNoLinks)
{
    GroupFinder finder = make({unseen(), unseen()});
    ASSERT_EQ(names(finder), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(finder.get_group("A")->get_cams(), "");
    EXPECT_EQ(finder.get_group("A")->strongest_weight(), 0.0f);
    finder.run();
    EXPECT_EQ(names(finder), (std::vector<std::string>{"A", "B"}));
}

TEST_F(GroupFinderTest, NoPeopleNoGroups)
{
    GroupFinder finder = make({});
    finder.run();
    EXPECT_TRUE(finder.get_groups().empty());
    // An unknown name gives a null pointer, so a test may dereference the result only for names it
    // knows to exist.
    EXPECT_EQ(finder.get_group("A"), nullptr);
}

TEST_F(GroupFinderTest, EndOfARowIsJoinedBeforeAStrongerMiddle)
{
    GroupFinder finder = make({unseen(), unseen(), unseen(), unseen()});
    // A - B - C - D in a row: B-C is the strongest link, but D, alone at
    // the end, scores 0.5 + 0.3.
    link(finder, {{'A', 'B', 0.2f}, {'B', 'C', 0.6f}, {'C', 'D', 0.5f}});
    EXPECT_TRUE(finder.get_group("D")->is_alone_on_edge());
    EXPECT_FALSE(finder.get_group("B")->is_alone_on_edge());
    EXPECT_EQ(finder.get_group("B")->get_spread(), 180.0f);

    // D scores 0.5 + 0.3 = 0.8 and beats the 0.6 of B-C, while A reaches just 0.2 + 0.3 = 0.5. So
    // C and D join first.
    ASSERT_TRUE(finder.join_groups());
    ASSERT_EQ(names(finder), (std::vector<std::string>{"A", "B", "CD"}));
    // B lost its link to C and is now the end of a row too; A wins the tie.
    EXPECT_TRUE(finder.get_group("B")->is_alone_on_edge());
    ASSERT_TRUE(finder.join_groups());
    ASSERT_EQ(names(finder), (std::vector<std::string>{"CD", "AB"}));
    // AB and CD have no link left between them, so the call reports that it joined nothing.
    EXPECT_FALSE(finder.join_groups());
    EXPECT_EQ(finder.get_group("AB")->group_size(), 2u);
}

TEST_F(GroupFinderTest, EqualLinksGoToTheSmallerName)
{
    GroupFinder finder = make({unseen(), unseen(), unseen()});
    // B-C is listed before A-B, so a result that followed the order of insertion would join C
    // first and fail.
    link(finder, {{'B', 'C', 0.4f}, {'A', 'B', 0.4f}});
    // A and C sit at the ends with equal scores: A, the earlier, goes first.
    finder.run();
    EXPECT_EQ(names(finder), (std::vector<std::string>{"C", "AB"}));

    GroupFinder middle = make({unseen(), unseen(), unseen()});
    link(middle, {{'B', 'C', 0.7f}, {'B', 'A', 0.7f}});
    EXPECT_EQ(middle.get_group("B")->strongest_link()->get_name(), "A");
}

TEST_F(GroupFinderTest, JoinedNamesSortTheirParts)
{
    GroupFinder finder = make({unseen(), unseen(), unseen()});
    finder.join(finder.get_group("C"), finder.get_group("A"));
    ASSERT_EQ(names(finder), (std::vector<std::string>{"B", "AC"}));
    // The parts are sorted as whole names, not letter by letter: "AC" comes before "B", which
    // gives "ACB" and not "ABC".
    finder.join(finder.get_group("AC"), finder.get_group("B"));
    EXPECT_EQ(names(finder), (std::vector<std::string>{"ACB"}));
    EXPECT_EQ(finder.get_groups().front()->group_size(), 3u);
}

TEST_F(GroupFinderTest, LeafNamesFollowTheCharacterCodes)
{
    // Counting from 'A' at code 65, the 26th person is 'Z' at 90 and the 27th gets code 91, the
    // character after it.
    GroupFinder finder = make(std::vector<Person>(27, unseen()));
    EXPECT_NE(finder.get_group(std::string(1, 'Z')), nullptr);
    EXPECT_NE(finder.get_group(std::string(1, static_cast<char>(91))), nullptr);
}

TEST_F(GroupFinderTest, AsManyPeopleAsTrackedGetDistinctNames)
{
    GroupFinder finder = make(std::vector<Person>(detail::maxTrackedPeople, unseen()));
    std::set<std::string> distinct;
    for (std::string const& name : names(finder)) {
        distinct.insert(name);
    }
    // Groups are found by name, so two people with the same name could not be told apart.
    EXPECT_EQ(distinct.size(), detail::maxTrackedPeople);
}

TEST_F(GroupFinderTest, NeighboursJoinAndDistantPeopleStayApart)
{
    // A and B are 8 degrees apart at the same distance; C is 56 degrees from A and much closer to
    // the cameras.
    GroupFinder finder = make({personAt(-4, 3), personAt(4, 3), personAt(-60, 1.5f)});
    EXPECT_GT(finder.get_group("A")->compatibility(*finder.get_group("B"), config, history), 0.0f);
    EXPECT_EQ(finder.get_group("A")->compatibility(*finder.get_group("C"), config, history), 0.0f);
    finder.run();
    EXPECT_EQ(names(finder), (std::vector<std::string>{"C", "AB"}));
}

TEST_F(GroupFinderTest, FramedTogetherBeforeAddsHalf)
{
    std::vector<Person> const people = {personAt(-4, 3), personAt(4, 3)};
    GroupFinder fresh = make(people);
    // Measured before the framing is stored, as the baseline for the 0.5 that the history adds.
    float const w = fresh.get_group("A")->compatibility(*fresh.get_group("B"), config, history);
    ASSERT_GT(w, 0.0f);

    Framing together = Framing::fullOverview(config.getCameraById('C'));
    together.setFramingType(TraditionalCloseUp);
    // The history refers to people by id, which is why both finders are built from the same people
    // vector.
    together.setSubjectIds({people[0].getId(), people[1].getId()});
    history.storeFraming(together, detail::Participant());
    GroupFinder again = make(people);
    EXPECT_FLOAT_EQ(again.get_group("A")->compatibility(*again.get_group("B"), config, history), w + 0.5f);
}

} // namespace
} // namespace director::testing
