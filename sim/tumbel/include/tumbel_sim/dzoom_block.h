// The FPGA's digital zoom block: once a frame it steps the stride and the
// crop's pan and tilt offsets of every enabled axis towards their targets
// (the step ramps up over 2^acc frames), reports the move in progress and
// its end in the status register, and raises the end-of-move interrupt of
// an axis whose interrupt is enabled. The output shows 1924 x 1084 frames
// and counts sync pulses while enabled.
// Seam: the block's registers in the register window; edges through the
// interrupt device.
#pragma once

#include <cstdint>

#include "board/model.h"
#include "tumbel_sim/interrupts.h"
#include "tumbel_sim/uio_window.h"

namespace tumbel_sim {

class DzoomBlock : public board::Model {
public:
    static constexpr uint32_t BLOCK = 0x04A0000;
    enum AxisId { ZOOM = 0, PAN = 1, TILT = 2 };

    DzoomBlock(UioWindow& window, Interrupts& interrupts);
    void step(board::SimTime now) override;

    // The axis's current value (stride, native pan or native tilt).
    int current(AxisId axis) const { return axes_[axis].current; }
    // End-of-move edges raised so far for the axis.
    unsigned ends(AxisId axis) const { return axes_[axis].ends; }
    // An output that produces no frames, as with a broken pipeline.
    void set_output_broken(bool broken) { broken_ = broken; }

private:
    struct Axis {
        uint32_t enable_bit;
        uint32_t interrupt_bit;
        uint32_t ongoing_bit;
        uint32_t end_bit;
        uint32_t target;
        uint32_t delta;
        uint32_t acc;
        uint32_t current_reg;
        uint32_t edge;
        int current;
        bool enabled = false;
        int last_target = 0;
        unsigned frames = 0;
        bool arrived = false;
        bool ongoing = false;
        bool end = false;
        unsigned ends = 0;
    };

    void frame();
    void publish_current(const Axis& a);
    uint32_t reg(uint32_t offset) const { return window_.read(BLOCK + offset); }
    void set_reg(uint32_t offset, uint32_t value) { window_.write(BLOCK + offset, value); }

    UioWindow& window_;
    Interrupts& interrupts_;
    Axis axes_[3];
    board::SimTime next_frame_{0};
    bool broken_ = false;
};

} // namespace tumbel_sim
