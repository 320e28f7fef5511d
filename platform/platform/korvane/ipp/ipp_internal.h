// Helpers shared by the pipeline driver's sources.
#pragma once

#include <cassert>
#include <cmath>
#include <cstdint>
#include <mutex>

#include "fpga/fpga.h"
#include "ipp/ipp_regs.h"
#include "kv/require/require.h"

#define IPP_REQUIRE(cond) KV_REQUIRE(cond, #cond, "platform/platform/korvane/ipp/ipp", __func__)

// The driver's own lock over the pipelines' registers. The main thread and
// console tasks (service commands) both call in, and most operations are
// read-modify-writes or sequences that have to land in one shadow-register
// load, so every operation that writes holds it; a nested call takes it
// again. Callbacks run outside it.
std::recursive_mutex& ipp_register_lock();
#define IPP_LOCKED() const std::lock_guard<std::recursive_mutex> ipp_locked_(ipp_register_lock())

// A register value from a computed one: limited to [lo, hi] while still a
// float and only then converted, so that a negative or huge input never
// reaches an unsigned conversion. NaN gives `lo`.
static inline uint32_t ipp_clamp_u32(double value, double lo, double hi)
{
    if (!(value >= lo))
        return static_cast<uint32_t>(lo);
    if (value > hi)
        return static_cast<uint32_t>(hi);
    return static_cast<uint32_t>(value);
}

static inline uint32_t ipp_register_value(double value)
{
    return ipp_clamp_u32(value, 0.0, 4294967295.0);
}

// Half blocks: half 0 west, 1 east.
static inline k90305_block ipp_half(k90305_block* group, int half, int block)
{
    return group[(half ? IPP_EAST : IPP_WEST) + block];
}

static inline bool ipp_group_present(k90305_block* group)
{
    return ioread32(group[IPP_CONTROL], IPP_CONTROL_STATUS) != FPGA_ABSENT_BLOCK;
}

// Which pipeline a group of the table is.
static inline int ipp_index_of(k90305_block* group)
{
    return group == iomapbus() + K90305_SLOT_IPP(0) ? 0 : 1;
}

extern "C" {
void ipp_pulse_update(k90305_block* group);
// The group forms of the index operations, for start-up, which also runs on
// a pipeline that a missing IPP 0 would leave unreachable by index.
void ipp_set_cc_coeff_internal(k90305_block* group, const int32_t weights[9]);
void ipp_rtfilter_set_threshold_internal(k90305_block* group, int channel, float value);
}
