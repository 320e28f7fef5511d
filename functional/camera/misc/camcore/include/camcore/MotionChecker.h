// Holds back motion grids taken while the wide lens's focus or iris moves or
// sensor 0's gain changes: the picture then changes although nothing in the
// room moved. The grid that sees the change and the next two are marked
// invalid.
#pragma once

#include <functional>

#include "director/BitGrid.h"

// The image-control state that disturbs motion detection.
struct State2A {
    int focusPosition = 0; // -1 when the motor cannot be read
    int irisPosition = 0;  // -1 when the motor cannot be read
    float analogGain = -20.0f;

    // A gain that is not a number never compares equal.
    bool equalConditions(State2A const& other) const;
};

// Sensor 0's gain and the positions of "focus0" and "iris0" as the drivers
// report them now.
State2A readState2A();

class MotionChecker {
public:
    using StateReader = std::function<State2A()>;

    // The reader is the seam to the drivers; tests give their own.
    explicit MotionChecker(StateReader reader = readState2A);

    // Only ever clears the grid's validity.
    void verifyMotion(director::BitGrid& grid);

    void updateCurrentState();
    void updatePreviousState() { previousState_ = currentState_; }
    bool isDataValid() const { return currentState_.equalConditions(previousState_); }
    void markDataAsInvalid(director::BitGrid& grid);
    bool activeQuarantine() const { return quarantine_ > 0; }
    void handleQuarantine(director::BitGrid& grid);

private:
    StateReader reader_;
    State2A currentState_;
    State2A previousState_;
    int quarantine_ = 0;
};
