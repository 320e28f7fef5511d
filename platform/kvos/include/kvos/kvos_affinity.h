// CPU affinity of KVOS tasks, as the second board's programs use it: task
// creation applies the affinity of the task attributes and the task dump
// lists each task's CPUs. Other programs leave it off and run as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sched.h>

extern "C" {

// Clears the whole set (1024 CPUs) and adds CPU i for every set bit i of
// mask. Returns 0.
int cpuset_from_int(cpu_set_t* set, uint64_t mask);
// The CPUs 0..configured-1 of the set as "first-last " and "cpu " entries
// ("0-1 3 "); empty when configured is negative. An entry that would not fit
// in len - 1 characters ends the text there.
void kvos_affinity_text(const cpu_set_t* set, long configured, char* buf, size_t len);

// On: KVOS_taskCreate applies a non-zero affinity mask of the attributes,
// a task asking for the deadline scheduler is moved to CPUs 0-15 and then
// ends the process (this kernel build has no deadline class for it), stacks
// are no longer painted (the dump shows 0 bytes used) and the task dump
// shows each task's CPUs.
void KVOS_taskApplyAffinity(int on);
int KVOS_taskAffinityApplied(void);
}
