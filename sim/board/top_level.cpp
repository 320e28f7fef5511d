/*
 * Plays the board's control and status registers on a bus shared with the driver. A strobe pulse
 * in the control word, seen by port_write, makes latch_chip_id publish the id. step then rebuilds
 * the ready bit from latched_, so the bit follows the model's state and not what was last written.
 */
#include "board/top_level.h"

#include "board/fpga_map.h"

namespace board {

namespace {
constexpr uint32_t SYSTEM_STATUS = fpga::CSR + 0x00;
constexpr uint32_t CHIP_ID_LOW = fpga::CSR + 0x20;
constexpr uint32_t CHIP_ID_HIGH = fpga::CSR + 0x24;
constexpr uint32_t CHIP_ID_READY = 1u << 4;
constexpr uint32_t SENSOR_IF_ENABLE = 1u << 9;
constexpr uint32_t IPP_RUNNING = 1u << 10;
constexpr uint32_t CHIP_ID_STROBE = 1u << 11;
} // namespace

TopLevel::TopLevel(const MappedRegion& bus, bool stuck, bool pulses_unseen) : bus_(bus), stuck_(stuck)
{
    bus_.write(fpga::CSR + SYSTEM_CONTROL, IPP_RUNNING);
    if (pulses_unseen)
        latch_chip_id();
}

void TopLevel::latch_chip_id()
{
    // With stuck_ set latched_ stays false, so step keeps the ready bit clear however often the
    // strobe is pulsed.
    if (stuck_)
        return;
    latched_ = true;
    bus_.write(CHIP_ID_LOW, static_cast<uint32_t>(CHIP_ID));
    bus_.write(CHIP_ID_HIGH, static_cast<uint32_t>(CHIP_ID >> 32));
    bus_.write(SYSTEM_STATUS, bus_.read(SYSTEM_STATUS) | CHIP_ID_READY);
}

void TopLevel::port_write(uint32_t offset, uint32_t value)
{
    if (offset != fpga::CSR + SYSTEM_CONTROL)
        return;
    const bool high = value & CHIP_ID_STROBE;
    // The id is taken on the strobe's falling edge, once the pulse is whole.
    if (strobe_high_ && !high)
        latch_chip_id();
    // Writing 0x800 and then 0 latches once; another 0 finds strobe_high_ false and does nothing.
    strobe_high_ = high;
}

void TopLevel::step(SimTime)
{
    // A driver's write to the status word does not set the ready bit.
    uint32_t status = bus_.read(SYSTEM_STATUS) & ~CHIP_ID_READY;
    if (latched_)
        status |= CHIP_ID_READY;
    bus_.write(SYSTEM_STATUS, status);
}

bool TopLevel::pipelines_running() const
{
    return bus_.read(fpga::CSR + SYSTEM_CONTROL) & IPP_RUNNING;
}

bool TopLevel::sensor_interface_enabled() const
{
    return bus_.read(fpga::CSR + SYSTEM_CONTROL) & SENSOR_IF_ENABLE;
}

} // namespace board
