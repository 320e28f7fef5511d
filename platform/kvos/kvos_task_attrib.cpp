/*
 * Holds the settings a task is created with and decides whether the kernel can run deadline
 * scheduling. A caller creates an attribute object, adjusts it through the setters, passes it to
 * task creation and destroys it. The deadline parameters are set together with the scheduler
 * choice and read back as 0 under any other scheduler. Null arguments and bad deadline values are
 * caught by assertions, so those checks vanish in builds with NDEBUG.
 */
#include "kvos/kvos_task_attrib.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <sys/utsname.h>

namespace {

// The pointer to member lets the three deadline getters share one rule: values left from an
// earlier deadline setting stay hidden once another scheduler is chosen.
uint32_t deadline_field(const KVOS_taskAttr* attr, uint32_t KVOS_taskAttr::*field)
{
    assert(attr != NULL);
    return attr->scheduler == KVOS_SCHED_DEADLINE ? attr->*field : 0;
}

} // namespace

extern "C" {

// The memory is zeroed, so everything but the stack size starts at 0, including affinity and
// joinable. The caller owns the result and releases it with KVOS_taskAttrDestroy.
KVOS_taskAttr* KVOS_taskAttrCreate(void)
{
    auto* attr = static_cast<KVOS_taskAttr*>(calloc(1, sizeof(KVOS_taskAttr)));
    assert(attr != NULL);
    attr->stack_size = KVOS_TASK_DEFAULT_STACK_SIZE;
    return attr;
}

void KVOS_taskAttrDestroy(KVOS_taskAttr* attr)
{
    assert(attr != NULL);
    free(attr);
}

void KVOS_taskAttrSetPriority(KVOS_taskAttr* attr, int priority)
{
    assert(attr != NULL);
    attr->priority = priority;
}

void KVOS_taskAttrSetScheduler(KVOS_taskAttr* attr, int scheduler)
{
    assert(attr != NULL);
    attr->scheduler = scheduler;
}

void KVOS_taskAttrSetStackSize(KVOS_taskAttr* attr, unsigned stack_size)
{
    assert(attr != NULL);
    attr->stack_size = stack_size;
}

void KVOS_taskAttrSetStackSegment(KVOS_taskAttr* attr, int stack_segment)
{
    assert(attr != NULL);
    attr->stack_segment = stack_segment;
}

// One bit per CPU; a mask of 0 makes task creation leave the affinity alone.
void KVOS_taskAttrSetAffinity(KVOS_taskAttr* attr, uint64_t affinity)
{
    assert(attr != NULL);
    attr->affinity = affinity;
}

// There is no call to undo this; a task is detached unless it was made joinable here.
void KVOS_taskAttrSetJoinable(KVOS_taskAttr* attr)
{
    assert(attr != NULL);
    attr->joinable = 1;
}

int KVOS_taskAttrGetPriority(const KVOS_taskAttr* attr)
{
    assert(attr != NULL);
    return attr->priority;
}

int KVOS_taskAttrGetScheduler(const KVOS_taskAttr* attr)
{
    assert(attr != NULL);
    return attr->scheduler;
}

unsigned KVOS_taskAttrGetStackSize(const KVOS_taskAttr* attr)
{
    assert(attr != NULL);
    return attr->stack_size;
}

int KVOS_taskAttrGetStackSegment(const KVOS_taskAttr* attr)
{
    assert(attr != NULL);
    return attr->stack_segment;
}

uint64_t KVOS_taskAttrGetAffinity(const KVOS_taskAttr* attr)
{
    assert(attr != NULL);
    return attr->affinity;
}

bool KVOS_taskAttrGetJoinable(const KVOS_taskAttr* attr)
{
    assert(attr != NULL);
    return attr->joinable == 1;
}

uint32_t KVOS_taskAttrGetDLRuntime(const KVOS_taskAttr* attr)
{
    return deadline_field(attr, &KVOS_taskAttr::dl_runtime);
}

uint32_t KVOS_taskAttrGetDLDeadline(const KVOS_taskAttr* attr)
{
    return deadline_field(attr, &KVOS_taskAttr::dl_deadline);
}

uint32_t KVOS_taskAttrGetDLPeriod(const KVOS_taskAttr* attr)
{
    return deadline_field(attr, &KVOS_taskAttr::dl_period);
}

// Requires runtime < deadline <= period, for example 2000000, 5000000 and 10000000 ns. The 32-bit
// nanosecond fields limit each value to about 4.29 seconds. Also switches the scheduler, so no
// separate call is needed.
int KVOS_taskAttrSetSchedDeadline(KVOS_taskAttr* attr, uint32_t sched_runtime_ns, uint32_t sched_deadline_ns,
                                  uint32_t sched_period_ns)
{
    assert(attr != NULL);
    assert(sched_deadline_ns <= sched_period_ns);
    assert(sched_runtime_ns < sched_deadline_ns);
    assert(KVOS_deadlineSchedulerCapable());
    attr->dl_runtime = sched_runtime_ns;
    attr->dl_deadline = sched_deadline_ns;
    attr->dl_period = sched_period_ns;
    attr->scheduler = KVOS_SCHED_DEADLINE;
    return 1;
}

// Compares the parts as numbers, not as text: "4.9" fails because 9 < 12, while "4.12.3" and "5.0"
// pass. A release without two leading numbers, such as "5", counts as unsupported.
bool kvos_release_supports_deadline(const char* release)
{
    int major = 0;
    int minor = 0;
    if (!release || sscanf(release, "%d.%d", &major, &minor) != 2)
        return false;
    return major > 4 || (major == 4 && minor >= 12);
}

bool KVOS_deadlineSchedulerCapable(void)
{
    struct utsname name;
    if (uname(&name) != 0)
        return false;
    return kvos_release_supports_deadline(name.release);
}
}
