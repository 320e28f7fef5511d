/*
 * Holds the overlay's framebuffer file and the register with its buffer address, both zeroed at
 * start. pixels() points straight into the shared mapping, so what it shows changes as others
 * draw.
 */
#include "board/overlay.h"

#include "board/fpga_map.h"

namespace board {

Overlay::Overlay(const DeviceFile& mem)
    : framebuffer_("/dev/fb0", fpga::FRAMEBUFFER_BYTES), address_register_(mem.map(fpga::OVERLAY_ADDR_PHYS, 16)),
      pixels_(framebuffer_.map(0, fpga::FRAMEBUFFER_BYTES))
{
    framebuffer_.zero(0, fpga::FRAMEBUFFER_BYTES);
    address_register_.write(0, 0);
}

uint32_t Overlay::buffer_address() const
{
    return address_register_.read(0);
}

const uint32_t* Overlay::pixels() const
{
    return reinterpret_cast<const uint32_t*>(pixels_.bytes());
}

} // namespace board
