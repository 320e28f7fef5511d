// The FPGA design as the board simulator plays it: where its register
// windows lie in the physical address space and where its blocks and
// registers lie in the register bus. This is the hardware's side of the
// interface; the drivers carry their own description of it.
#pragma once

#include <cstdint>

namespace board::fpga {

constexpr uint64_t PHYS_MEM_SIZE = uint64_t{1} << 32;
constexpr uint64_t REGBUS_PHYS = 0xFF200000;
constexpr uint32_t REGBUS_SIZE = 0x200000;
constexpr uint64_t OVERLAY_ADDR_PHYS = 0xC0000230;
constexpr uint32_t FRAMEBUFFER_BYTES = 1924 * 1084 * 4;

constexpr uint32_t ABSENT = 0xbad90305;

// Block bases in the register bus.
constexpr uint32_t CSR = 0x000000;
constexpr uint32_t CLOCKS_AND_RESETS = 0x040000;
constexpr uint32_t frontend(int sensor)
{
    return 0x060000 + 0x20000 * static_cast<uint32_t>(sensor);
}
// The SPI master block of a front-end group, from the group base.
constexpr uint32_t FRONTEND_SPI = 0x80;
constexpr uint32_t ipp_group(int ipp)
{
    return 0x0E0000 + 0x10000 * static_cast<uint32_t>(ipp);
}
constexpr uint32_t IPP_GROUP_SPAN = 0x9000;
constexpr uint32_t SENSOR_SELECT = 0x1C0000;

// The design's 176 register blocks in the order of the drivers' block
// table: where block `slot` lies in the register bus.
constexpr int NUM_BLOCKS = 176;
uint32_t block(int slot);

// Blocks of a pipeline group, from the group base.
namespace ipp {
constexpr int GROUP_BLOCKS = 39;
constexpr uint32_t CONTROL = 0x0000;
constexpr uint32_t STATUS = CONTROL + 0x04;
constexpr uint32_t SHADOW_CONTROL = CONTROL + 0x0C;
constexpr uint32_t DZOOM = 0x4000;
constexpr uint32_t ROLL = 0x5B00;
constexpr uint32_t SCALER = 0x5C00;
constexpr uint32_t FRAMEBUFFER = 0x6000;
constexpr uint32_t WEST = 0x2000;
constexpr uint32_t EAST = 0x3000;
// Registers, from the group base.
constexpr uint32_t ZOOM_CONTROL = DZOOM + 0x00;
constexpr uint32_t ZOOM_TARGET = DZOOM + 0x14;
constexpr uint32_t CENTRE_X_TARGET = DZOOM + 0x24;
constexpr uint32_t CENTRE_Y_TARGET = DZOOM + 0x34;
constexpr uint32_t ROLL_TANGENT = DZOOM + 0x44;
constexpr uint32_t ROLL_ON = DZOOM + 0x48;
constexpr uint32_t ROLL_SINE_TERM = ROLL + 0x00;
constexpr uint32_t ROLL_IS_NEGATIVE = ROLL + 0x08;
constexpr uint32_t ZOOM_CLASS = SCALER + 0x0C;
constexpr uint32_t LINE_SHIFT = FRAMEBUFFER + 0x38;
constexpr uint32_t LINE_PITCH = FRAMEBUFFER + 0x3C;
constexpr uint32_t START_OFFSET = FRAMEBUFFER + 0x40;
// Within a half.
constexpr uint32_t DIGITAL_GAIN = 0x0080; // red, green, blue; 1024 = 1.0
constexpr uint32_t TF_WRITER = 0x0380;
constexpr uint32_t TF_READER = 0x0400;
} // namespace ipp

} // namespace board::fpga
