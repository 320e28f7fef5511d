// The board's one simulated clock: nanoseconds since power-on. Unit tests
// pass it by hand; the simulator program derives it from the wall clock.
#pragma once

#include <chrono>

namespace board {

using SimTime = std::chrono::nanoseconds;

} // namespace board
