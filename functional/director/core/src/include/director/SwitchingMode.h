// How eagerly the multi-camera director switches between its cameras.
#pragma once

namespace director {

// Only Fast is told apart; any other value switches at the standard pace.
enum class SwitchingMode : int {
    Standard = 0,
    Fast = 1,
};

} // namespace director
