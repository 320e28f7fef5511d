// The simulated second board. Construction is power-on: the device files and
// sysfs descriptions are laid out under the system root (KV_SYSROOT), the
// registers return to 0 and every model starts at time 0.
//
// UIO devices are numbered without gaps (the platform's scan stops at the
// first missing number): 0 is the register window.
//
// Adding a device is adding its model's file and one member here.
#pragma once

#include <vector>

#include "board/model.h"
#include "board/sim_time.h"
#include "tumbel_sim/uio_window.h"

namespace tumbel_sim {

class Board {
public:
    Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    void step(board::SimTime now);
    board::SimTime now() const { return now_; }

    UioWindow& window() { return window_; }

private:
    UioWindow window_;
    std::vector<board::Model*> models_;
    board::SimTime now_{0};
};

} // namespace tumbel_sim
