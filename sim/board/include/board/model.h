// One simulated device of the board. Each model serves one seam (a region of
// a mapped file, a device-operations backend, or files under the system root)
// and advances to a point of simulated time in `step`.
#pragma once

#include "board/sim_time.h"

namespace board {

class Model {
public:
    virtual ~Model() = default;
    // Brings the device to `now`; time never runs backwards between calls.
    virtual void step(SimTime now) = 0;
};

} // namespace board
