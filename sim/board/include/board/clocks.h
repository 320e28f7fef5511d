// The clocks-and-resets block: frequency counters that read the board's
// clocks as counts per measuring window, times the counter scale.
// Seam: its block of the register bus in "/dev/mem".
#pragma once

#include <cstdint>

#include "board/mapped_file.h"
#include "board/model.h"

namespace board {

class Clocks : public Model {
public:
    enum Clock {
        core,
        clk_72,
        slvs,
        regbus,
        hdmi_ref,
        clk_74_25,
        clk_148_5,
        clk_200,
        ddr4_fpga,
        ddr4_hps,
        clk_27m,
        clk_24m576,
        count
    };
    // Counts are taken over 1 ms, so the drivers multiply by 1000.
    static constexpr uint32_t SCALE = 1000;

    explicit Clocks(const MappedRegion& bus);
    void step(SimTime now) override;

    // Runs one clock at `hz` from now on (a multiple of SCALE is exact).
    void set_frequency(Clock clock, uint32_t hz);
    static uint32_t nominal(Clock clock);

private:
    const MappedRegion& bus_;
    uint32_t hz_[count];
};

} // namespace board
