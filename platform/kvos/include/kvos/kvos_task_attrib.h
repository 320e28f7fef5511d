// The scheduling and stack wishes for one KVOS task. The creator makes,
// fills, passes to KVOS_taskCreate (which only reads it) and destroys it.
#pragma once

#include <cstdint>

extern "C" {

struct KVOS_taskAttr {
    int priority;         // round robin: lower is more urgent, 0..100
    uint32_t dl_runtime;  // SCHED_DEADLINE, ns
    uint32_t dl_deadline; // SCHED_DEADLINE, ns
    uint32_t dl_period;   // SCHED_DEADLINE, ns
    int scheduler;        // 0, 3: time sharing; 2: deadline; other: round robin
    unsigned stack_size;  // bytes
    int stack_segment;    // kept for callers, unused
    uint64_t affinity;    // applied only where KVOS_taskApplyAffinity is on
    int joinable;         // 1: joinable, else detached
};

// The stack size of fresh attributes.
constexpr unsigned KVOS_TASK_DEFAULT_STACK_SIZE = 0x8000;

enum {
    KVOS_SCHED_OTHER = 0,
    KVOS_SCHED_DEADLINE = 2,
    KVOS_SCHED_OTHER_ALT = 3,
};

KVOS_taskAttr* KVOS_taskAttrCreate(void);
void KVOS_taskAttrDestroy(KVOS_taskAttr* attr);
void KVOS_taskAttrSetPriority(KVOS_taskAttr* attr, int priority);
void KVOS_taskAttrSetScheduler(KVOS_taskAttr* attr, int scheduler);
void KVOS_taskAttrSetStackSize(KVOS_taskAttr* attr, unsigned stack_size);
void KVOS_taskAttrSetStackSegment(KVOS_taskAttr* attr, int stack_segment);
void KVOS_taskAttrSetAffinity(KVOS_taskAttr* attr, uint64_t affinity);
void KVOS_taskAttrSetJoinable(KVOS_taskAttr* attr);
int KVOS_taskAttrGetPriority(const KVOS_taskAttr* attr);
int KVOS_taskAttrGetScheduler(const KVOS_taskAttr* attr);
unsigned KVOS_taskAttrGetStackSize(const KVOS_taskAttr* attr);
int KVOS_taskAttrGetStackSegment(const KVOS_taskAttr* attr);
uint64_t KVOS_taskAttrGetAffinity(const KVOS_taskAttr* attr);
bool KVOS_taskAttrGetJoinable(const KVOS_taskAttr* attr);
// The deadline values when the scheduler is deadline, else 0.
uint32_t KVOS_taskAttrGetDLRuntime(const KVOS_taskAttr* attr);
uint32_t KVOS_taskAttrGetDLDeadline(const KVOS_taskAttr* attr);
uint32_t KVOS_taskAttrGetDLPeriod(const KVOS_taskAttr* attr);
// Selects SCHED_DEADLINE with the three values; returns 1.
int KVOS_taskAttrSetSchedDeadline(KVOS_taskAttr* attr, uint32_t sched_runtime_ns, uint32_t sched_deadline_ns,
                                  uint32_t sched_period_ns);
// True when the running kernel is 4.12 or later.
bool KVOS_deadlineSchedulerCapable(void);
// The same test on a release text such as "5.4.0-generic".
bool kvos_release_supports_deadline(const char* release);
}
