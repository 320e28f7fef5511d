/*
 * Models the digital zoom block frame by frame. step() runs the frames that have fallen due; each
 * one reads the control register, moves three axes towards their targets, then writes the status,
 * picture size and sync counters back to the register window. An axis that arrives sets its end
 * flag and may raise an interrupt, which is waited for only after the registers are up to date.
 */
#include "tumbel_sim/dzoom_block.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "tumbel_sim/front_end.h"

namespace tumbel_sim {

namespace {

constexpr uint32_t ctrl = 0x00;
constexpr uint32_t status = 0x04;
constexpr uint32_t active_width = 0x08;
constexpr uint32_t active_height = 0x0C;
constexpr uint32_t vsync_west = 0x74;
constexpr uint32_t vsync_east = 0x78;
constexpr uint32_t hsync_west = 0x7C;
constexpr uint32_t hsync_east = 0x80;
constexpr uint32_t output_bit = 1u << 0;
constexpr uint32_t vsync_count_bit = 1u << 10;
constexpr uint32_t hsync_count_bit = 1u << 11;
constexpr uint32_t frontend_30p_bit = 1u << 4;
constexpr int lines = 1084;

board::SimTime frame_period(const UioWindow& window)
{
    using namespace std::chrono;
    // Read anew for each frame, so a change of rate applies from the next period that is
    // scheduled.
    bool slow = window.read(FrontEnd::BLOCK) & frontend_30p_bit;
    return duration_cast<nanoseconds>(duration<double>(slow ? 1.0 / 30 : 1.0 / 60));
}

} // namespace

DzoomBlock::DzoomBlock(UioWindow& window, Interrupts& interrupts)
    : window_(window),
      interrupts_(interrupts), axes_{
                                   {1u << 1, 1u << 5, 1u << 1, 1u << 2, 0x20, 0x2C, 0x30, 0x34, 0x08000000, 16384},
                                   {1u << 2, 1u << 6, 1u << 3, 1u << 4, 0x44, 0x48, 0x4C, 0x50, 0x00800000, 3849},
                                   {1u << 3, 1u << 7, 1u << 5, 1u << 6, 0x5C, 0x60, 0x64, 0x68, 0x01000000, 2169},
                               }
{
    // Makes the starting positions readable before the first frame has run.
    for (const Axis& a : axes_)
        publish_current(a);
    next_frame_ = frame_period(window_);
}

void DzoomBlock::step(board::SimTime now)
{
    // Catches up on each missed frame: a first call at 50 ms with 60 Hz frames runs three.
    while (next_frame_ <= now) {
        frame();
        next_frame_ += frame_period(window_);
    }
}

// Every one of the three channels reports the same current value.
void DzoomBlock::publish_current(const Axis& a)
{
    for (uint32_t ch = 0; ch < 3; ++ch)
        set_reg(a.current_reg + 4 * ch, static_cast<uint32_t>(a.current));
}

void DzoomBlock::frame()
{
    const uint32_t control = reg(ctrl);
    bool raised = false;
    for (Axis& a : axes_) {
        if (!(control & a.enable_bit)) {
            a.enabled = false;
            a.ongoing = false;
            a.end = false; // every stop disables the axis, then clears the flag
            continue;
        }
        const int target = static_cast<int>(reg(a.target));
        // Enabling the axis or changing its target starts a new move: the ramp begins again and
        // the old end flag goes.
        if (!a.enabled || target != a.last_target) {
            a.enabled = true;
            a.last_target = target;
            a.frames = 0;
            a.arrived = false;
            a.end = false;
        }
        // The end flag stays set and no second interrupt comes until the axis is disabled or gets
        // another target.
        if (a.arrived)
            continue;
        // An axis enabled while already on its target skips the move and ends in this same frame.
        if (a.current != target) {
            ++a.frames;
            const int delta = static_cast<int>(reg(a.delta));
            const unsigned ramp = 1u << std::min<uint32_t>(reg(a.acc), 10);
            // The speed grows linearly over `ramp` frames and then stays at delta. With delta 80
            // and acc 3 the steps are 10, 20 and so on up to 80 in the eighth frame. The 64-bit
            // product cannot overflow.
            int step = static_cast<int>(static_cast<int64_t>(delta) * std::min(a.frames, ramp) / ramp);
            if (delta <= 0)
                step = std::abs(target - a.current); // no step: the block jumps
            // Integer division can give 0 early in the ramp, such as 4 * 1 / 8; one unit per frame
            // keeps the axis moving.
            step = std::max(step, 1);
            a.current = a.current < target ? std::min(target, a.current + step) : std::max(target, a.current - step);
            publish_current(a);
        }
        a.ongoing = a.current != target;
        if (!a.ongoing) {
            a.arrived = true;
            a.end = true;
            // Only interrupts that raise() accepted are counted in `ends` and waited for.
            if ((control & a.interrupt_bit) && interrupts_.raise(a.edge)) {
                ++a.ends;
                raised = true;
            }
        }
    }

    uint32_t word = control & output_bit;
    for (const Axis& a : axes_)
        word |= (a.ongoing ? a.ongoing_bit : 0) | (a.end ? a.end_bit : 0);
    set_reg(status, word);

    const bool showing = (control & output_bit) && !broken_;
    set_reg(active_width, showing ? 1924 : 0);
    set_reg(active_height, showing ? lines : 0);
    // Counters go back to 0 as soon as counting or the picture stops; while running, vsync gains 1
    // per frame and hsync 1084.
    for (uint32_t counter : {vsync_west, vsync_east})
        set_reg(counter, (control & vsync_count_bit) && showing ? reg(counter) + 1 : 0);
    for (uint32_t counter : {hsync_west, hsync_east})
        set_reg(counter, (control & hsync_count_bit) && showing ? reg(counter) + lines : 0);

    // Comes last so that a handler woken by the interrupt finds this frame's status and positions
    // in the registers.
    if (raised)
        interrupts_.wait_delivered();
}

} // namespace tumbel_sim
