#include "kvos/kvos_affinity.h"

#include <atomic>
#include <cstdio>
#include <cstring>

namespace {
std::atomic<bool> affinity_applied{false};
constexpr long set_capacity = CPU_SETSIZE; // 1024

bool has_cpu(const cpu_set_t* set, long cpu)
{
    return cpu < set_capacity && CPU_ISSET(static_cast<size_t>(cpu), set);
}
} // namespace

extern "C" {

int cpuset_from_int(cpu_set_t* set, uint64_t mask)
{
    CPU_ZERO(set);
    for (unsigned cpu = 0; cpu < 64; ++cpu)
        if (mask & (uint64_t{1} << cpu))
            CPU_SET(cpu, set);
    return 0;
}

void kvos_affinity_text(const cpu_set_t* set, long configured, char* buf, size_t len)
{
    if (len == 0)
        return;
    buf[0] = '\0';
    if (configured < 0)
        return;
    size_t used = 0;
    long first = -1;
    long last = -1;
    // One step past the last CPU closes a range still open.
    for (long cpu = 0; cpu <= configured; ++cpu) {
        if (has_cpu(set, cpu)) {
            if (first < 0 || cpu != last + 1)
                first = cpu;
            last = cpu;
            continue;
        }
        if (first < 0)
            continue;
        char entry[32];
        int n = first == last ? snprintf(entry, sizeof entry, "%ld ", first)
                              : snprintf(entry, sizeof entry, "%ld-%ld ", first, last);
        first = -1;
        if (used + static_cast<size_t>(n) >= len)
            return;
        memcpy(buf + used, entry, static_cast<size_t>(n) + 1);
        used += static_cast<size_t>(n);
    }
}

void KVOS_taskApplyAffinity(int on)
{
    affinity_applied = on != 0;
}

int KVOS_taskAffinityApplied(void)
{
    return affinity_applied ? 1 : 0;
}
}
