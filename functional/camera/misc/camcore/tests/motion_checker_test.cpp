#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "aaa_board.h"
#include "camcore/MotionChecker.h"
#include "omvar_motor/omvar_motor.h"
#include "sensor/sensor.h"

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

namespace {

// The drivers' own reader on the simulated board: each field comes from its
// own device, the wide lens's and sensor 0's, and an absent motor reads -1.
class MotionStateReader : public camcoretest::AaaBoardTest {
protected:
    void move(std::string const& motor, int position)
    {
        const int fd = omvar_motor_open(motor.c_str());
        ASSERT_GE(fd, 0) << motor;
        omvar_motor_goto_pos(fd, position);
        omvar_motor_close(fd);
        step_frames(1);
    }
};

TEST_F(MotionStateReader, ReadsTheWideFocusAndIrisAndSensorZerosGain)
{
    move("focus0", 140);
    move("iris0", 7);
    move("focus1", 90);
    move("iris1", 3);
    sensor_set_analog_gain(0, 6.0f);
    sensor_set_analog_gain(1, 12.0f);
    step_frames(1);
    const State2A state = readState2A();
    EXPECT_EQ(state.focusPosition, 140);
    EXPECT_EQ(state.irisPosition, 7);
    EXPECT_FLOAT_EQ(state.analogGain, sensor_get_analog_gain(0));
    EXPECT_NEAR(state.analogGain, 6.0f, 0.5f);

    board().lens_motors().remove("iris0");
    const State2A without = readState2A();
    EXPECT_EQ(without.irisPosition, -1);
    EXPECT_EQ(without.focusPosition, 140);
}

} // namespace
