#include "tumbel_testing/fake_clock.h"

#include <chrono>

namespace tumbeltest {

FakeClock::FakeClock(tumbel_sim::Board* board) : board_(board), seam_{now, msleep, this}
{
    tumbel_clock_set(&seam_);
}

FakeClock::~FakeClock()
{
    tumbel_clock_set(nullptr);
}

void FakeClock::now(void* ctx, struct timespec* out)
{
    auto* self = static_cast<FakeClock*>(ctx);
    out->tv_sec = self->now_ms / 1000;
    out->tv_nsec = (self->now_ms % 1000) * 1000000;
}

void FakeClock::msleep(void* ctx, unsigned ms)
{
    auto* self = static_cast<FakeClock*>(ctx);
    self->sleeps.push_back(ms);
    self->now_ms += ms;
    if (self->board_)
        self->board_->step(self->board_->now() + std::chrono::milliseconds(ms));
}

} // namespace tumbeltest
