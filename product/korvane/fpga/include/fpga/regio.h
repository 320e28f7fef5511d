// Register access of the FPGA blocks: single 32-bit volatile loads and stores,
// so that the compiler neither merges nor splits them.
#pragma once

#include <cstdint>

extern "C" {

// A register block: its first register; offsets are in bytes.
typedef volatile uint32_t* k90305_block;

static inline uint32_t ioread32(k90305_block block, unsigned offset)
{
    return block[offset / 4];
}

static inline void iowrite32(k90305_block block, unsigned offset, uint32_t value)
{
    block[offset / 4] = value;
}

// Read, change, write back: not atomic, so each register has one writer or a
// lock of its own.
static inline void ioset32(k90305_block block, unsigned offset, uint32_t bits)
{
    iowrite32(block, offset, ioread32(block, offset) | bits);
}

static inline void ioclear32(k90305_block block, unsigned offset, uint32_t bits)
{
    iowrite32(block, offset, ioread32(block, offset) & ~bits);
}
}
