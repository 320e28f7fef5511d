/*
 * Checks the task attribute object: defaults, setters with their getters, the deadline values and
 * the kernel release test behind them. Deadline values are stored in the object but read as 0
 * unless the deadline scheduler is chosen. Inconsistent values and a null object end in a failed
 * assertion, so those calls run in child processes. Whether the running kernel supports deadlines
 * decides if the setter is tried, while the parsing of release strings is checked on any machine.
 */
#include "kvos/kvos_task_attrib.h"

#include <gtest/gtest.h>

#include "eventlog/eventlog.h"

namespace {

TEST(KvosTaskAttr, DefaultsAndStoredFields)
{
    KVOS_taskAttr* attr = KVOS_taskAttrCreate();
    // A new object already holds usable values: a 32768-byte stack, priority 0, scheduler 0 and
    // not joinable.
    EXPECT_EQ(32768u, KVOS_taskAttrGetStackSize(attr));
    EXPECT_EQ(0, KVOS_taskAttrGetPriority(attr));
    EXPECT_EQ(0, KVOS_taskAttrGetScheduler(attr));
    EXPECT_FALSE(KVOS_taskAttrGetJoinable(attr));

    KVOS_taskAttrSetPriority(attr, 80);
    KVOS_taskAttrSetScheduler(attr, 1);
    KVOS_taskAttrSetStackSize(attr, 8000);
    KVOS_taskAttrSetStackSegment(attr, 3);
    // The mask uses bits above the lowest 32, so a path that cuts it to 32 bits would show.
    KVOS_taskAttrSetAffinity(attr, 0xF0F0F0F0F0ull);
    KVOS_taskAttrSetJoinable(attr);
    EXPECT_EQ(80, KVOS_taskAttrGetPriority(attr));
    EXPECT_EQ(1, KVOS_taskAttrGetScheduler(attr));
    EXPECT_EQ(8000u, KVOS_taskAttrGetStackSize(attr));
    EXPECT_EQ(3, KVOS_taskAttrGetStackSegment(attr));
    EXPECT_EQ(0xF0F0F0F0F0ull, KVOS_taskAttrGetAffinity(attr));
    EXPECT_TRUE(KVOS_taskAttrGetJoinable(attr));
    KVOS_taskAttrDestroy(attr);
}

TEST(KvosTaskAttr, DeadlineValuesShowOnlyUnderTheDeadlineScheduler)
{
    KVOS_taskAttr* attr = KVOS_taskAttrCreate();
    // The fields are written directly, past the setter, so the scheduler stays at 0 and the
    // getters must hide these nonzero values.
    attr->dl_runtime = 1;
    attr->dl_deadline = 2;
    attr->dl_period = 3;
    EXPECT_EQ(0u, KVOS_taskAttrGetDLRuntime(attr));
    EXPECT_EQ(0u, KVOS_taskAttrGetDLPeriod(attr));
    if (KVOS_deadlineSchedulerCapable()) {
        // One call stores the three times in nanoseconds (1, 5 and 10 ms here) and also switches
        // the scheduler to 2, which is what makes the getters show them.
        EXPECT_EQ(1, KVOS_taskAttrSetSchedDeadline(attr, 1000000, 5000000, 10000000));
        EXPECT_EQ(2, KVOS_taskAttrGetScheduler(attr));
        EXPECT_EQ(1000000u, KVOS_taskAttrGetDLRuntime(attr));
        EXPECT_EQ(5000000u, KVOS_taskAttrGetDLDeadline(attr));
        EXPECT_EQ(10000000u, KVOS_taskAttrGetDLPeriod(attr));
    }
    KVOS_taskAttrDestroy(attr);
}

TEST(KvosTaskAttrDeathTest, InconsistentDeadlinesAreProgrammingErrors)
{
    KVOS_taskAttr* attr = KVOS_taskAttrCreate();
    // Only the second rule is broken here: the runtime of 1000 is below the deadline, but the
    // deadline of 20000 exceeds the period of 10000.
    EXPECT_DEATH(
        {
            eventlog_set_sink(EVENTLOG_SINK_STDERR);
            KVOS_taskAttrSetSchedDeadline(attr, 1000, 20000, 10000);
        },
        "Assertion `sched_deadline_ns <= sched_period_ns' failed");
    // Runtime and deadline are both 5000. The comparison is strict, so equal values already fail,
    // whereas a deadline equal to the period would pass its own check.
    EXPECT_DEATH(
        {
            eventlog_set_sink(EVENTLOG_SINK_STDERR);
            KVOS_taskAttrSetSchedDeadline(attr, 5000, 5000, 10000);
        },
        "Assertion `sched_runtime_ns < sched_deadline_ns' failed");
    // Even a getter insists on an object; null is not read as default attributes.
    EXPECT_DEATH(
        {
            eventlog_set_sink(EVENTLOG_SINK_STDERR);
            KVOS_taskAttrGetPriority(nullptr);
        },
        "Assertion `attr != NULL' failed");
    KVOS_taskAttrDestroy(attr);
}

TEST(KvosTaskAttr, DeadlineNeedsKernel4_12)
{
    // The minor number is compared only within the same major: 5.4 passes although 4 is less than
    // 12. A patch level may be absent, as in "6.1", but a lone "5" has no minor number and is
    // refused.
    struct {
        const char* release;
        bool capable;
    } cases[] = {
        {"4.12.0", true},  {"4.19.94-rt", true}, {"5.4.0-generic", true}, {"6.1", true},
        {"4.11.9", false}, {"3.18.20", false},   {"garbage", false},      {"5", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.capable, kvos_release_supports_deadline(c.release)) << c.release;
    EXPECT_FALSE(kvos_release_supports_deadline(nullptr));
}

} // namespace
