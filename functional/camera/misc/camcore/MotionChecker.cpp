#include "camcore/MotionChecker.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "omvar_motor/omvar_motor.h"
#include "sensor/sensor.h"

namespace {

// The grid of the change and this many after it are held back.
constexpr int quarantineGrids = 2;

int motorPosition(const char* name)
{
    const int fd = omvar_motor_open(name);
    if (fd < 0)
        return -1;
    int32_t position = -1;
    omvar_motor_get_pos(fd, &position);
    omvar_motor_close(fd);
    return position;
}

} // namespace

bool State2A::equalConditions(State2A const& other) const
{
    const float difference = std::fabs(analogGain - other.analogGain);
    return focusPosition == other.focusPosition && irisPosition == other.irisPosition &&
           static_cast<double>(difference) < 0.001;
}

State2A readState2A()
{
    State2A state;
    state.analogGain = sensor_get_analog_gain(0);
    state.focusPosition = motorPosition("focus0");
    state.irisPosition = motorPosition("iris0");
    return state;
}

MotionChecker::MotionChecker(StateReader reader) : reader_(std::move(reader)) {}

void MotionChecker::updateCurrentState()
{
    currentState_ = reader_();
}

void MotionChecker::markDataAsInvalid(director::BitGrid& grid)
{
    grid.set_validity(false);
    quarantine_ = quarantineGrids;
}

void MotionChecker::handleQuarantine(director::BitGrid& grid)
{
    grid.set_validity(false);
    --quarantine_;
}

void MotionChecker::verifyMotion(director::BitGrid& grid)
{
    updateCurrentState();
    if (!isDataValid())
        markDataAsInvalid(grid);
    else if (activeQuarantine())
        handleQuarantine(grid);
    updatePreviousState();
}
