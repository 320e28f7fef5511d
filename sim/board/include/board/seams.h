// The board's seams in one place: what a process installs so that the
// production drivers in it reach this board instead of the hardware.
//
// The camera launcher and any test that drives a whole board make this one
// call; nothing outside sim/ knows it exists.
#pragma once

#include "board/sim_time.h"
#include "kvos/kvos_time.h"

namespace board {

class Board;

enum class SeamTime {
    // The process keeps the system's clock (the board is stepped from it).
    Wall,
    // KVOS time is the board's simulated clock: a driver's sleep steps the
    // board, so nothing waits for real.
    Simulated,
};

// Installs, for the whole process, the device-operations table of every
// device class the board models, the observer of FPGA port writes and, with SeamTime::Simulated, KVOS time on
// the board's clock. The board must outlive the installation.
void install_seams(Board& board, SeamTime time = SeamTime::Wall);
// Puts the system calls and the system's clock back.
void remove_seams();

// KVOS time on the board's simulated clock (sleeping steps the board), for
// a test that wants the clock without the devices.
kvos_clock simulated_time(Board& board);

// The same clock for any simulated board: one with now() and step(SimTime).
template <class SteppedBoard>
kvos_clock stepped_clock(SteppedBoard& board)
{
    auto now = [](void* ctx, clockid_t, timespec* out) {
        const auto ns = static_cast<SteppedBoard*>(ctx)->now().count();
        *out = {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    };
    auto sleep = [](void* ctx, timespec duration) {
        auto* stepped = static_cast<SteppedBoard*>(ctx);
        stepped->step(stepped->now() + std::chrono::seconds(duration.tv_sec) +
                      std::chrono::nanoseconds(duration.tv_nsec));
    };
    return {now, sleep, &board};
}

} // namespace board
