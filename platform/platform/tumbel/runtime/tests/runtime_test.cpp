#include "tumbel_runtime/tumbel_runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <unistd.h>

#include "comcore/console_output.h"
#include "eventlog/eventlog.h"
#include "kvos/kvos_affinity.h"
#include "kvos/kvos_semaphore.h"
#include "kvos/kvos_task.h"
#include "kvos/kvos_task_attrib.h"
#include "testsupport/sysroot_fixture.h"

namespace {

std::string text_of(const cpu_set_t& set, long configured, size_t room = 256)
{
    std::string buffer(room, '\x7f');
    kvos_affinity_text(&set, configured, buffer.data(), buffer.size());
    return buffer.c_str();
}

cpu_set_t set_of(std::initializer_list<int> cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus)
        CPU_SET(static_cast<size_t>(cpu), &set);
    return set;
}

TEST(CpuSet, FromMaskTakesEveryBit)
{
    cpu_set_t set = set_of({5, 900});
    cpuset_from_int(&set, 0x8000000000000001ULL);
    EXPECT_EQ(CPU_COUNT(&set), 2);
    EXPECT_TRUE(CPU_ISSET(0, &set));
    EXPECT_TRUE(CPU_ISSET(63, &set));
    cpuset_from_int(&set, 0);
    EXPECT_EQ(CPU_COUNT(&set), 0);
}

TEST(CpuSet, AffinityTextGroupsRanges)
{
    struct Case {
        cpu_set_t set;
        long configured;
        size_t room;
        const char* text;
    };
    const Case cases[] = {
        {set_of({0, 1, 3}), 4, 256, "0-1 3 "},
        {set_of({0}), 1, 256, "0 "},
        {set_of({0, 2, 4, 5, 6}), 8, 256, "0 2 4-6 "},
        {set_of({6, 7}), 8, 256, "6-7 "}, // a range open at the last CPU
        {set_of({0, 1}), -1, 256, ""},    // configured count unknown
        {set_of({1022, 1023}), 2000, 256, "1022-1023 "},
        {set_of({0, 2, 4}), 8, 5, "0 2 "}, // only whole entries that fit
    };
    for (const Case& c : cases)
        EXPECT_EQ(text_of(c.set, c.configured, c.room), c.text) << c.text;
}

// What Python reports for a thread, as the same range list.
std::string python_affinity(int tid)
{
    std::string command = "python3 -c \"import os,sys\n"
                          "s=sorted(os.sched_getaffinity(" +
                          std::to_string(tid) +
                          "))\n"
                          "out=[];i=0\n"
                          "while i<len(s):\n"
                          "  j=i\n"
                          "  while j+1<len(s) and s[j+1]==s[j]+1: j+=1\n"
                          "  out.append(str(s[i]) if i==j else '%d-%d'%(s[i],s[j]))\n"
                          "  i=j+1\n"
                          "sys.stdout.write(''.join(x+' ' for x in out))\"";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "<no python3>";
    std::string out;
    char chunk[256];
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe))
        out.append(chunk, n);
    pclose(pipe);
    return out;
}

int append_to_string(console_output* channel, const char* format, va_list args)
{
    char line[1024];
    int n = vsnprintf(line, sizeof line, format, args);
    reinterpret_cast<std::string*>(channel->context)->append(line);
    return n;
}

struct Parked {
    KVOS_semaphore started = nullptr;
    KVOS_semaphore release = nullptr;
};

void park(void* arg)
{
    auto* parked = static_cast<Parked*>(arg);
    KVOS_semaphorePost(&parked->started);
    KVOS_semaphoreWait(&parked->release);
}

TEST(TaskAffinity, DumpAgreesWithPython)
{
    cpu_set_t mine;
    ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
    // The first and, when there is one, the third CPU this process may use,
    // so that the text holds a gap.
    uint64_t mask = 0;
    int taken = 0;
    for (int cpu = 0; cpu < 64 && taken < 3; ++cpu)
        if (CPU_ISSET(cpu, &mine)) {
            if (taken != 1)
                mask |= uint64_t{1} << cpu;
            ++taken;
        }
    ASSERT_NE(mask, 0u);

    KVOS_taskApplyAffinity(1);
    Parked parked;
    KVOS_semaphoreCreate(&parked.started, "started", 0);
    KVOS_semaphoreCreate(&parked.release, "release", 0);
    KVOS_taskAttr* attr = KVOS_taskAttrCreate();
    KVOS_taskAttrSetAffinity(attr, mask);
    KVOS_taskAttrSetJoinable(attr);
    KVOS_task task = KVOS_taskCreate("affine", park, &parked, attr);
    KVOS_taskAttrDestroy(attr);
    ASSERT_NE(task, 0u);
    KVOS_semaphoreWait(&parked.started);

    std::string dump;
    console_output channel{append_to_string, nullptr, nullptr, reinterpret_cast<uintptr_t>(&dump), 0};
    KVOS_taskDump(&channel);

    std::istringstream lines(dump);
    std::string line;
    while (std::getline(lines, line) && line.rfind("affine ", 0) != 0) {
    }
    ASSERT_EQ(line.rfind("affine ", 0), 0u) << dump;
    std::istringstream fields(line);
    std::string name, type, field;
    int priority = 0, tid = 0;
    fields >> name >> type >> priority >> tid;
    // The used-stack figure is 0: stacks are not painted.
    EXPECT_NE(line.find("     0/"), std::string::npos) << line;
    // Asked while the task still runs.
    std::string expected = python_affinity(tid);
    KVOS_semaphorePost(&parked.release);
    KVOS_taskJoin(task);
    KVOS_taskApplyAffinity(0);
    KVOS_semaphoreDelete(&parked.started);
    KVOS_semaphoreDelete(&parked.release);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(line.substr(line.size() - expected.size()), expected) << line;
    // The text is the mask's CPUs, which Python agreed with above.
    cpu_set_t set;
    cpuset_from_int(&set, mask);
    EXPECT_EQ(expected, text_of(set, sysconf(_SC_NPROCESSORS_CONF)));
}

long uptime_value = 0;
long fake_uptime()
{
    return uptime_value;
}

TEST(HlogDieDeathTest, SparesTheProcessOnlyEarlyAfterACrash)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    testsupport::TempSysroot root;
    tumbel_runtime_set_uptime_source(fake_uptime);
    EXPECT_DEATH(hlog_die("fatal %d\n", 1), "");
    root.write("/config/crashmarker", "");
    uptime_value = 300;
    hlog_die("spared %d\n", 300);
    uptime_value = 301;
    EXPECT_DEATH(hlog_die("fatal %d\n", 301), "");
    tumbel_runtime_set_uptime_source(nullptr);
}

TEST(TumbelRuntime, EventLogGoesToStandardOutput)
{
    eventlog_sink before = eventlog_get_sink();
    tumbel_runtime_init();
    EXPECT_EQ(eventlog_get_sink(), EVENTLOG_SINK_STDOUT);
    EXPECT_EQ(KVOS_taskAffinityApplied(), 1);
    testing::internal::CaptureStdout();
    eventlog("seen at once %d\n", 7);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "seen at once 7\n");
    KVOS_taskApplyAffinity(0);
    eventlog_set_sink(before);
}

void never_runs(void*) {}

TEST(TaskAffinityDeathTest, DeadlineTaskEndsTheProcessAsRoot)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "scheduling changes apply only to root";
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            eventlog_set_sink(EVENTLOG_SINK_STDERR);
            KVOS_taskApplyAffinity(1);
            KVOS_taskAttr* attr = KVOS_taskAttrCreate();
            KVOS_taskAttrSetSchedDeadline(attr, 1000000, 2000000, 3000000);
            KVOS_taskAttrSetJoinable(attr);
            KVOS_taskJoin(KVOS_taskCreate("deadline", never_runs, nullptr, attr));
        },
        "Failed to move task deadline to SCHED_DEADLINE -> -1 \\(38 - Function not implemented\\)");
}

} // namespace
