#include "tumbel_sim/front_end.h"

namespace tumbel_sim {

namespace {
constexpr uint32_t status = FrontEnd::BLOCK + 0x04;
constexpr uint32_t pll_locked = 1u << 1;
constexpr uint32_t pll_changed = 1u << 4;
} // namespace

void FrontEnd::set_pll(bool locked, bool flapping)
{
    locked_ = locked;
    flapping_ = flapping;
}

void FrontEnd::step(board::SimTime)
{
    // Writing 1 to a flag clears it in the FPGA; the model cannot see the
    // write, so each step sets the flag anew from what happened since the
    // step before, and clears it otherwise.
    uint32_t word = window_.read(status) & ~(pll_locked | pll_changed);
    if (locked_)
        word |= pll_locked;
    if (flapping_ || locked_ != was_locked_)
        word |= pll_changed;
    was_locked_ = locked_;
    window_.write(status, word);
}

} // namespace tumbel_sim
