// The director state that the application reports to the codec.
#pragma once

namespace director {

enum class State : int {
    Startup = 0,
    Widescope = 1,
    LocalOverview = 2,
    Closeup = 3,
    StickyPreset = 4,
};

} // namespace director
