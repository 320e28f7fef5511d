/*
 * Turns a block slot number into its bus address. The two pipeline groups share one table of
 * offsets and differ only in their base; the other slots are found in a list of evenly spaced
 * runs.
 */
#include "board/fpga_map.h"

#include <array>
#include <stdexcept>
#include <string>

namespace board::fpga {

namespace {

// The blocks of an image pipeline group, from the group base: control,
// input window, the two halves of ten blocks, then the output blocks.
constexpr std::array<uint32_t, ipp::GROUP_BLOCKS> group_blocks = {
    0x0000, 0x1000, 0x2000, 0x2080, 0x2100, 0x2180, 0x2200, 0x2280, 0x2300, 0x2340, 0x2380, 0x2400, 0x3000,
    0x3080, 0x3100, 0x3180, 0x3200, 0x3280, 0x3300, 0x3340, 0x3380, 0x3400, 0x4000, 0x5000, 0x5100, 0x5200,
    0x5300, 0x5400, 0x5500, 0x5600, 0x5700, 0x5800, 0x5900, 0x5A00, 0x5B00, 0x5C00, 0x6000, 0x7000, 0x8000,
};

// Both ends are inclusive. A run of one slot can have stride 0, since its only index is 0.
struct Run {
    int first;
    int last;
    uint32_t base;
    uint32_t stride;
};

// Every block outside the pipeline groups, by runs of evenly spaced blocks.
constexpr Run runs[] = {
    {0, 0, CSR, 0},
    {1, 1, 0x020000, 0},
    {2, 2, CLOCKS_AND_RESETS, 0},
    {3, 11, 0x060000, 0x80},
    {12, 20, 0x080000, 0x80},
    {21, 29, 0x0A0000, 0x80},
    {30, 38, 0x0C0000, 0x80},
    {117, 124, 0x100000, 0x1000},
    {125, 126, 0x120000, 0x1000},
    {127, 132, 0x122000, 0x1000},
    {133, 133, 0x140000, 0},
    {134, 137, 0x140100, 0x100},
    {138, 144, 0x141000, 0x100},
    {145, 145, 0x142000, 0},
    {146, 148, 0x160000, 0x1000},
    {149, 149, 0x180000, 0},
    {150, 156, 0x180040, 0x40},
    {157, 164, 0x180200, 0x40},
    {165, 172, 0x180400, 0x40},
    {173, 173, 0x1A0000, 0},
    {174, 174, SENSOR_SELECT, 0},
    {175, 175, 0x1E0000, 0},
};

// With 39 blocks per group, the groups take slots 39 to 77 and 78 to 116, which is the gap left in
// the runs.
constexpr int FIRST_IPP_SLOT = 39;

} // namespace

uint32_t block(int slot)
{
    if (slot < 0 || slot >= NUM_BLOCKS)
        throw std::out_of_range("no FPGA block in slot " + std::to_string(slot));
    // Slot 80 gives 41: group 41 / 39 = 1, entry 41 % 39 = 2, so offset 0x2000 from the base of
    // group 1.
    const int in_groups = slot - FIRST_IPP_SLOT;
    if (in_groups >= 0 && in_groups < 2 * ipp::GROUP_BLOCKS)
        return ipp_group(in_groups / ipp::GROUP_BLOCKS) +
               group_blocks[static_cast<size_t>(in_groups % ipp::GROUP_BLOCKS)];
    // Slot 5 lies in the run from 3 to 11 and gives 0x060000 + 2 * 0x80 = 0x060100.
    for (const Run& run : runs)
        if (slot >= run.first && slot <= run.last)
            return run.base + run.stride * static_cast<uint32_t>(slot - run.first);
    // A valid slot gets here only if the tables do not cover it, so a mistake in them raises an
    // error instead of yielding a wrong address.
    throw std::logic_error("FPGA block map has a gap");
}

} // namespace board::fpga
