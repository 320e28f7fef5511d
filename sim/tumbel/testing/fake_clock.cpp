#include "tumbel_testing/fake_clock.h"

#include <chrono>

namespace tumbeltest {

FakeClock::FakeClock(tumbel_sim::Board* board) : board_(board), seam_{now, sleep, this}
{
    KVOS_setClock(&seam_);
}

FakeClock::~FakeClock()
{
    KVOS_setClock(nullptr);
}

void FakeClock::now(void* ctx, clockid_t, struct timespec* out)
{
    auto* self = static_cast<FakeClock*>(ctx);
    out->tv_sec = self->now_ms / 1000;
    out->tv_nsec = (self->now_ms % 1000) * 1000000;
}

void FakeClock::sleep(void* ctx, struct timespec duration)
{
    auto* self = static_cast<FakeClock*>(ctx);
    const auto ms = static_cast<unsigned>(duration.tv_sec * 1000 + duration.tv_nsec / 1000000);
    self->sleeps.push_back(ms);
    self->now_ms += ms;
    if (self->board_)
        self->board_->step(self->board_->now() + std::chrono::milliseconds(ms));
}

} // namespace tumbeltest
