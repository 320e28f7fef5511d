#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "camcore/MotionChecker.h"

namespace {

// The validity of each grid handed through the checker, one state per
// report.
std::vector<bool> run(std::vector<State2A> const& states, bool arrivesValid = true)
{
    std::size_t next = 0;
    MotionChecker checker([&] { return states[next]; });
    std::vector<bool> valid;
    for (; next < states.size(); ++next) {
        director::BitGrid grid(2, 2);
        grid.set_validity(arrivesValid);
        checker.verifyMotion(grid);
        valid.push_back(grid.is_valid());
    }
    return valid;
}

constexpr State2A rest{0, 0, -20.0f};

TEST(MotionChecker, AChangeHoldsBackItsOwnGridAndTheNextTwo)
{
    struct Case {
        const char* what;
        std::vector<State2A> states;
        std::vector<bool> valid;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {"focus moves", {rest, {5, 0, -20}, {5, 0, -20}, {5, 0, -20}, {5, 0, -20}}, {true, false, false, false, true}},
        {"iris moves", {rest, {0, 3, -20}, {0, 3, -20}, {0, 3, -20}, {0, 3, -20}}, {true, false, false, false, true}},
        {"gain within a thousandth", {rest, {0, 0, -19.9995f}, {0, 0, -19.9995f}}, {true, true, true}},
        {"gain beyond a thousandth", {rest, {0, 0, -19.998f}, {0, 0, -19.998f}}, {true, false, false}},
        {"three changes in a row",
         {rest, {1, 0, -20}, {2, 0, -20}, {3, 0, -20}, {3, 0, -20}, {3, 0, -20}, {3, 0, -20}},
         {true, false, false, false, false, false, true}},
        {"a change during the quarantine restarts it",
         {rest, {1, 0, -20}, {1, 0, -20}, {2, 0, -20}, {2, 0, -20}, {2, 0, -20}, {2, 0, -20}},
         {true, false, false, false, false, false, true}},
        {"an unreadable motor stays unreadable",
         {{-1, -1, 0}, {-1, -1, 0}, {-1, -1, 0}, {-1, -1, 0}},
         {false, false, false, true}},
        {"a gain that is not a number never settles",
         {rest, {0, 0, nan}, {0, 0, nan}, {0, 0, nan}, {0, 0, nan}},
         {true, false, false, false, false}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(run(c.states), c.valid) << c.what;
}

TEST(MotionChecker, TheFirstReportComparesWithTheDefaultState)
{
    EXPECT_EQ(run({{10, 20, 3.0f}, {10, 20, 3.0f}, {10, 20, 3.0f}, {10, 20, 3.0f}}),
              (std::vector<bool>{false, false, false, true}));
}

TEST(MotionChecker, NeverMakesAnInvalidGridValid)
{
    EXPECT_EQ(run({rest, rest, rest}, false), (std::vector<bool>{false, false, false}));
}

} // namespace
