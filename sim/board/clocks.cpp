/*
 * Publishes simulated clock frequencies in the counter registers of the bus. step rewrites the
 * registers from hz_, so a value from set_frequency persists, and set_frequency calls step itself
 * to make it visible at once.
 */
#include "board/clocks.h"

#include "board/fpga_map.h"

namespace board {

namespace {
struct Counter {
    uint32_t offset;
    uint32_t hz;
};
// In the order of Clocks::Clock.
constexpr Counter counters[Clocks::count] = {
    {0x14, 460800000}, {0x20, 72000000},  {0x24, 230400000}, {0x28, 100000000}, {0x2C, 100000000}, {0x30, 74250000},
    {0x34, 148500000}, {0x38, 200000000}, {0x3C, 50000000},  {0x40, 50000000},  {0x44, 27000000},  {0x48, 24576000},
};
constexpr uint32_t COUNTER_SCALE = 0x0C;
} // namespace

Clocks::Clocks(const MappedRegion& bus) : bus_(bus)
{
    for (int c = 0; c < count; ++c)
        hz_[c] = counters[c].hz;
    step(SimTime{0});
}

void Clocks::step(SimTime)
{
    bus_.write(fpga::CLOCKS_AND_RESETS + COUNTER_SCALE, SCALE);
    // Adding half of SCALE before the integer division rounds to the nearest count instead of
    // down.
    for (int c = 0; c < count; ++c)
        bus_.write(fpga::CLOCKS_AND_RESETS + counters[c].offset, (hz_[c] + SCALE / 2) / SCALE);
}

void Clocks::set_frequency(Clock clock, uint32_t hz)
{
    hz_[clock] = hz;
    step(SimTime{0});
}

uint32_t Clocks::nominal(Clock clock)
{
    return counters[clock].hz;
}

} // namespace board
