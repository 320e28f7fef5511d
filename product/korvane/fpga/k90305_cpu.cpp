// The register-block table: which block of the FPGA design each slot names.
#include <cstddef>
#include <cstdint>

#include "fpga/fpga.h"

namespace {

// A run of slots whose blocks lie `stride` apart from `base`.
struct SlotRun {
    int count;
    uint32_t base;
    uint32_t stride;
};

// Offsets of the 39 blocks of an image pipeline group from the group base.
constexpr uint32_t ipp_group_offsets[K90305_IPP_GROUP_SIZE] = {
    0x0000, 0x1000,
    // west half
    0x2000, 0x2080, 0x2100, 0x2180, 0x2200, 0x2280, 0x2300, 0x2340, 0x2380, 0x2400,
    // east half
    0x3000, 0x3080, 0x3100, 0x3180, 0x3200, 0x3280, 0x3300, 0x3340, 0x3380, 0x3400, 0x4000, 0x5000, 0x5100, 0x5200,
    0x5300, 0x5400, 0x5500, 0x5600, 0x5700, 0x5800, 0x5900, 0x5A00, 0x5B00, 0x5C00, 0x6000, 0x7000, 0x8000};

constexpr uint32_t ipp_group_base[2] = {0x0E0000, 0x0F0000};

// Slots 0..38, then (after the two pipeline groups) slots 117..175.
constexpr SlotRun front_runs[] = {
    {1, 0x000000, 0},    {1, 0x020000, 0},    {1, 0x040000, 0},    {9, 0x060000, 0x80},
    {9, 0x080000, 0x80}, {9, 0x0A0000, 0x80}, {9, 0x0C0000, 0x80},
};
constexpr SlotRun back_runs[] = {
    {8, 0x100000, 0x1000}, {2, 0x120000, 0x1000}, {6, 0x122000, 0x1000}, {1, 0x140000, 0}, {4, 0x140100, 0x100},
    {7, 0x141000, 0x100},  {1, 0x142000, 0},      {3, 0x160000, 0x1000}, {1, 0x180000, 0}, {7, 0x180040, 0x40},
    {8, 0x180200, 0x40},   {8, 0x180400, 0x40},   {1, 0x1A0000, 0},      {1, 0x1C0000, 0}, {1, 0x1E0000, 0},
};

template <size_t N>
int fill_runs(k90305_block* table, int slot, volatile uint8_t* base, const SlotRun (&runs)[N])
{
    for (const SlotRun& run : runs)
        for (int k = 0; k < run.count; ++k)
            table[slot++] = reinterpret_cast<k90305_block>(base + run.base + run.stride * k);
    return slot;
}

} // namespace

extern "C" void k90305_cpu(k90305_block* table, volatile void* bus_base)
{
    auto* base = static_cast<volatile uint8_t*>(bus_base);
    int slot = fill_runs(table, 0, base, front_runs);
    for (uint32_t group : ipp_group_base)
        for (uint32_t offset : ipp_group_offsets)
            table[slot++] = reinterpret_cast<k90305_block>(base + group + offset);
    fill_runs(table, slot, base, back_runs);
}
