// Simulated time for the drivers' waits, installed as KVOS time: sleeping
// advances the clock (and the board, when one is given) instead of the wall
// clock.
#pragma once

#include <cstdint>
#include <vector>

#include "kvos/kvos_time.h"
#include "tumbel_sim/board.h"

namespace tumbeltest {

class FakeClock {
public:
    explicit FakeClock(tumbel_sim::Board* board = nullptr);
    ~FakeClock();
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    int64_t now_ms = 1'000'000;
    std::vector<unsigned> sleeps;

private:
    static void now(void* ctx, clockid_t which, struct timespec* out);
    static void sleep(void* ctx, struct timespec duration);
    tumbel_sim::Board* board_;
    kvos_clock seam_;
};

} // namespace tumbeltest
