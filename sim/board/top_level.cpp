#include "board/top_level.h"

#include "board/fpga_map.h"

namespace board {

namespace {
constexpr uint32_t SYSTEM_STATUS = fpga::CSR + 0x00;
constexpr uint32_t SYSTEM_CONTROL = fpga::CSR + 0x04;
constexpr uint32_t CHIP_ID_LOW = fpga::CSR + 0x20;
constexpr uint32_t CHIP_ID_HIGH = fpga::CSR + 0x24;
constexpr uint32_t CHIP_ID_READY = 1u << 4;
constexpr uint32_t IPP_RUNNING = 1u << 10;
constexpr uint32_t CHIP_ID_STROBE = 1u << 11;
} // namespace

TopLevel::TopLevel(const MappedRegion& bus, bool stuck) : bus_(bus), stuck_(stuck)
{
    // The strobe lasts two register writes, far shorter than any step, so
    // the id is latched at power-on and stays valid, as the chip's id does.
    bus_.write(CHIP_ID_LOW, static_cast<uint32_t>(CHIP_ID));
    bus_.write(CHIP_ID_HIGH, static_cast<uint32_t>(CHIP_ID >> 32));
    bus_.write(SYSTEM_STATUS, stuck_ ? 0 : CHIP_ID_READY);
    bus_.write(SYSTEM_CONTROL, IPP_RUNNING);
}

void TopLevel::step(SimTime)
{
    uint32_t status = bus_.read(SYSTEM_STATUS);
    if (stuck_)
        status &= ~CHIP_ID_READY;
    else if (bus_.read(SYSTEM_CONTROL) & CHIP_ID_STROBE)
        status |= CHIP_ID_READY;
    bus_.write(SYSTEM_STATUS, status);
}

bool TopLevel::pipelines_running() const
{
    return bus_.read(SYSTEM_CONTROL) & IPP_RUNNING;
}

} // namespace board
