// Simulated time for the drivers' waits: sleeping advances the clock (and
// the board, when one is given) instead of the wall clock.
#pragma once

#include <cstdint>
#include <vector>

#include "tumbel_runtime/tumbel_clock.h"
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
    static void now(void* ctx, struct timespec* out);
    static void msleep(void* ctx, unsigned ms);
    tumbel_sim::Board* board_;
    tumbel_clock seam_;
};

} // namespace tumbeltest
