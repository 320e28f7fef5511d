/*
 * Checks KVOS tasks from creation to exit: stack size, scheduling, names, the task table, exit
 * handlers, backtrace signals and the ad hoc time measurement. Most tests start a joinable task
 * that records its own state in a structure on the test's stack, then join it before reading the
 * results. The table has to be captured while the task runs, because its entry disappears when it
 * ends. Tests that change privileges or expect an abort run in child processes. Scheduling results
 * depend on the rights of the user and on the kernel, so several tests skip or accept more than
 * one outcome.
 */
#include "kvos/kvos_task.h"
#include "kvos/kvos_task_testing.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sched.h>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "capabilities.h"
#include "eventlog/capture.h"
#include "eventlog/eventlog.h"
#include "kvos/kvos_semaphore.h"
#include "kvos/kvos_time.h"
#include "recording_channel.h"
#include "thread_probe.h"

namespace {

std::string task_table()
{
    return kvos_test::dump_to_string(KVOS_taskDump);
}

// The used and total stack bytes of a task-table line.
std::pair<unsigned long, unsigned long> stack_columns(const std::string& line)
{
    // The used and total sizes stand on either side of the first slash. For "... 8304/36864" the
    // search backwards for a blank finds the start of 8304, and stoul() stops at the slash. A line
    // without a slash, such as the empty one for a missing task, gives two zeros.
    size_t slash = line.find('/');
    if (slash == std::string::npos)
        return {0, 0};
    return {std::stoul(line.substr(line.rfind(' ', slash) + 1)), std::stoul(line.substr(slash + 1))};
}

// What a task saw of itself.
struct Seen {
    KVOS_semaphore done = nullptr;
    std::atomic<int> tid{0};
    int policy = -1;
    int priority = -1;
    char name[16] = {};
    std::string comm;
    stack_t signal_stack{};
    // The whole task table as the task saw it while it was still registered.
    std::string table;
    std::atomic<bool> exit_handler_ran{false};
    std::string table_at_exit;
};

// Runs as the body of a task and fills in the Seen structure passed to it. The caller must keep
// that structure alive and join the task before reading it, since most fields are written without
// a lock.
void look_at_self(void* argument)
{
    auto* seen = static_cast<Seen*>(argument);
    seen->tid = kvos_test::current_tid();
    sched_param param{};
    pthread_getschedparam(pthread_self(), &seen->policy, &param);
    seen->priority = param.sched_priority;
    // This is the name as KVOS reports it; the line after next asks the kernel for the same
    // thread, so the two can be compared.
    KVOS_taskName(seen->name, sizeof seen->name);
    seen->comm = kvos_test::kernel_name(seen->tid);
    // With a null first argument this only reports the alternate signal stack and changes nothing.
    sigaltstack(nullptr, &seen->signal_stack);
    seen->table = task_table();
}

// Creates a task that the caller has to join, with scheduler 0, priority 0 and a 32768-byte stack
// unless told otherwise. Returns 0 when the task could not be created. The argument is passed on
// as a bare pointer, so it must outlive the task.
KVOS_task start_joinable(const char* name, void (*fn)(void*), void* arg, int scheduler = 0, int priority = 0,
                         unsigned stack_size = 32768)
{
    KVOS_taskAttr* attr = KVOS_taskAttrCreate();
    KVOS_taskAttrSetJoinable(attr);
    KVOS_taskAttrSetScheduler(attr, scheduler);
    KVOS_taskAttrSetPriority(attr, priority);
    KVOS_taskAttrSetStackSize(attr, stack_size);
    KVOS_task task = KVOS_taskCreate(name, fn, arg, attr);
    // The attributes are needed only for the create call and are destroyed while the task may
    // still be running.
    KVOS_taskAttrDestroy(attr);
    return task;
}

TEST(KvosTask, StackSizesAndPriorityMap)
{
    // Arguments are the requested size, the page size and the size of the thread-local block.
    // Requests of 0 and 8000 are both raised to 16384, and one page is added: 16384 + 4096 =
    // 20480. A request of 32768 is above that floor and gives 36864. With a thread-local block the
    // sum is 16384 + 4096 + 16568 = 37048, which is not rounded to whole pages.
    EXPECT_EQ(20480u, kvos_task_stack_size(0, 4096, 0));
    EXPECT_EQ(20480u, kvos_task_stack_size(8000, 4096, 0));
    EXPECT_EQ(36864u, kvos_task_stack_size(32768, 4096, 0));
    // The thread-local block comes on top of what the task asked for.
    EXPECT_EQ(37048u, kvos_task_stack_size(8000, 4096, 16568));

    // KVOS priorities run the other way from round-robin ones: the result is 100 less the
    // priority, held within 1 to 99. So 20 becomes 80, 0 would become 100 and is cut to 99, and
    // 150 would become -50 and is raised to 1.
    struct {
        int priority;
        int rr;
    } map[] = {{0, 99}, {1, 99}, {20, 80}, {80, 20}, {99, 1}, {100, 1}, {150, 1}, {-10, 99}};
    for (const auto& m : map)
        EXPECT_EQ(m.rr, kvos_rr_priority(m.priority, 1, 99)) << m.priority;
}

TEST(KvosTask, SchedulingChoice)
{
    // Without permission the choice is to inherit, whatever was asked for. With it, 0 and 3 select
    // time sharing, and 1 as well as the unknown value 7 select round robin with the reversed
    // priority. 2 starts as time sharing with a flag that asks for the later move to the deadline
    // class.
    struct {
        int scheduler;
        int priority;
        bool allowed;
        kvos_sched_choice expected;
    } cases[] = {
        {1, 80, false, {false, SCHED_OTHER, 0, false}}, {2, 0, false, {false, SCHED_OTHER, 0, false}},
        {0, 50, true, {true, SCHED_OTHER, 0, false}},   {3, 50, true, {true, SCHED_OTHER, 0, false}},
        {2, 50, true, {true, SCHED_OTHER, 0, true}},    {1, 80, true, {true, SCHED_RR, 20, false}},
        {7, 0, true, {true, SCHED_RR, 99, false}},      {1, 100, true, {true, SCHED_RR, 1, false}},
    };
    for (const auto& c : cases) {
        kvos_sched_choice got = kvos_task_sched_choice(c.scheduler, c.priority, c.allowed, 1, 99);
        EXPECT_EQ(c.expected.explicit_sched, got.explicit_sched) << c.scheduler << "/" << c.priority;
        EXPECT_EQ(c.expected.policy, got.policy) << c.scheduler << "/" << c.priority;
        EXPECT_EQ(c.expected.priority, got.priority) << c.scheduler << "/" << c.priority;
        EXPECT_EQ(c.expected.move_to_deadline, got.move_to_deadline) << c.scheduler;
    }
}

TEST(KvosTask, TaskIsNamedEquippedAndRegistered)
{
    Seen seen;
    KVOS_task task = start_joinable("a-rather-long-task-name", look_at_self, &seen);
    ASSERT_NE(0u, task);
    // Joining first makes it certain that the task has finished writing to seen.
    EXPECT_EQ(0, KVOS_taskJoin(task));

    // The kernel keeps 15 characters; the table shows the whole name.
    EXPECT_EQ("a-rather-long-t", seen.comm);
    EXPECT_STREQ("a-rather-long-t", seen.name);
    // The task was given a 64 KiB alternate signal stack. Flags of 0 mean that it is enabled and
    // was not in use at the time of the query.
    EXPECT_EQ(0x10000u, seen.signal_stack.ss_size);
    EXPECT_EQ(0, seen.signal_stack.ss_flags);
    // The blank after the name keeps a longer name with the same beginning from matching.
    std::string line = kvos_test::line_starting(seen.table, "a-rather-long-task-name ");
    ASSERT_FALSE(line.empty()) << seen.table;
    EXPECT_NE(std::string::npos, line.find(" " + std::to_string(seen.tid.load()) + " 0x"));
    // Default attributes: 32768 bytes plus one page. The C library may hand
    // out a larger cached stack, never a smaller one.
    EXPECT_GE(stack_columns(line).second, 36864u) << line;

    // Gone from the registry once its function returned.
    EXPECT_EQ(std::string::npos, task_table().find("a-rather-long-task-name"));
}

TEST(KvosTask, SmallStacksGetTheMinimum)
{
    Seen seen;
    // Asks for a stack of 0 bytes, which must still give the minimum of 16384 bytes plus a page.
    KVOS_task task = start_joinable("small-stack", look_at_self, &seen, 0, 0, 0);
    ASSERT_NE(0u, task);
    KVOS_taskJoin(task);
    EXPECT_GE(stack_columns(kvos_test::line_starting(seen.table, "small-stack ")).second, 20480u) << seen.table;
}

// Touches 8 KiB of stack and takes the task table while that buffer is still in scope. The buffer
// is volatile so that the compiler cannot drop the writes.
void use_stack(void* argument)
{
    volatile char buffer[8192];
    for (size_t i = 0; i < sizeof buffer; ++i)
        buffer[i] = static_cast<char>(i);
    *static_cast<std::string*>(argument) = task_table();
}

// Thread-local data larger than the smallest stack a task may ask for, as a
// program's libraries may bring.
thread_local volatile char large_thread_local[24576];

// Writes to the last byte of the thread-local block and then uses a further 8 KiB of stack, so
// both needs have to be met at once.
void touch_thread_local(void* argument)
{
    large_thread_local[sizeof large_thread_local - 1] = 1;
    use_stack(argument);
}

TEST(KvosTask, SmallStacksStillHoldTheThreadLocalBlockAndTheirRequest)
{
    // The block must be part of the size that KVOS measures, or the creations below would not
    // prove that room was added for it.
    ASSERT_GE(kvos_static_tls_size(), sizeof large_thread_local);
    // These requests lie at or below the 16384-byte floor, while the thread-local block alone
    // takes 24576 bytes. Without the added room the stack could not hold both the block and the
    // work of use_stack().
    for (unsigned requested : {0u, 8000u, 16384u}) {
        std::string table;
        KVOS_task task = start_joinable("tls-holder", touch_thread_local, &table, 0, 0, requested);
        ASSERT_NE(0u, task) << requested;
        KVOS_taskJoin(task);
        EXPECT_NE(table.find("tls-holder "), std::string::npos) << requested;
    }
}

TEST(KvosTask, StackUseCoversWhatTheTaskTouched)
{
    std::string table;
    KVOS_task task = start_joinable("stack-user", use_stack, &table);
    ASSERT_NE(0u, task);
    KVOS_taskJoin(task);

    auto [used, size] = stack_columns(kvos_test::line_starting(table, "stack-user "));
    // The buffer was written in full, so at least its 8192 bytes count as used. The second check
    // rules out a report that simply repeats the total size.
    EXPECT_GE(used, 8192u);
    EXPECT_LT(used, size);
}

TEST(KvosTask, MainThreadShowsAsApplstart)
{
    // KVOS_init() registers the calling thread and KVOS_cleanup() removes it again, so the table
    // has to be taken between the two. The last check of this test confirms the removal.
    KVOS_init();
    std::string table = task_table();
    KVOS_cleanup();

    EXPECT_EQ(
        0u, table.find("Task                Type Pri  TID  STACK PTR  %CPU  %PROC TIME+     STACK        "
                       "AFFINITY\n"
                       "-----------------------------------------------------------------------------------------\n"));
    // A time-sharing task shows its nice value, which the test runner may
    // have raised.
    char prefix[64];
    // The priority column is compared with the nice value read from the system, and the stack
    // pointer column is zero for this thread.
    snprintf(prefix, sizeof prefix, "applstart            OT %3d  %5d 0x00000000 ",
             getpriority(PRIO_PROCESS, static_cast<id_t>(kvos_test::current_tid())), kvos_test::current_tid());
    std::string line = kvos_test::line_starting(table, "applstart ");
    EXPECT_EQ(0u, line.find(prefix)) << line;
    // The main thread's stack is shown as 0/0 and its affinity as a dash.
    EXPECT_NE(std::string::npos, line.find("     0/0      -\n")) << line;

    size_t footer =
        table.find("\n-------------------------------------------------------------------------------------\nCpu: ");
    ASSERT_NE(std::string::npos, footer) << table;
    EXPECT_NE(std::string::npos, table.find("%proc, ", footer));
    EXPECT_NE(std::string::npos, table.find("%idle       Total time: ", footer));
    EXPECT_EQ(std::string::npos, task_table().find("applstart"));
}

TEST(KvosTask, TicksCountHundredthsSinceInit)
{
    // Null clears the stored start time. Tick readings then give 0 and log a message, which the
    // capture in this block collects.
    KVOS_resetInitForTest(nullptr);
    {
        evlog::Capture capture;
        EXPECT_EQ(0, KVOS_ticksCurrent());
        EXPECT_TRUE(capture.contains("KVOS_ticksCurrent: OS not inited yet\n"));
    }
    KVOS_init();
    KVOS_cleanup();
    timespec now;
    KVOS_currentTime(&now);
    // Pretends that init happened 2500 ms ago. One tick is 10 ms, so 250 ticks have passed, and
    // the upper limit of 260 allows 100 ms for the calls in between.
    const timespec earlier = kvos_timespec_add_ms(now, -2500);
    KVOS_resetInitForTest(&earlier);
    int ticks = KVOS_ticksCurrent();
    EXPECT_GE(ticks, 250);
    EXPECT_LE(ticks, 260);
}

// Takes the table from inside the exit handler, which shows whether the task is still registered
// at that moment.
int mark_exit(void* argument)
{
    auto* seen = static_cast<Seen*>(argument);
    seen->table_at_exit = task_table();
    seen->exit_handler_ran = true;
    return 0;
}

void task_with_exit_handler(void* argument)
{
    // The handler gets the same Seen structure as the task, so the test can read what it recorded
    // after the join.
    KVOS_taskOnExit(mark_exit, argument);
    EXPECT_EQ(1, KVOS_taskResume());
}

TEST(KvosTask, ExitHandlerRunsWhileTheTaskIsStillListed)
{
    Seen seen;
    KVOS_task task = start_joinable("with-exit", task_with_exit_handler, &seen);
    ASSERT_NE(0u, task);
    KVOS_taskJoin(task);
    EXPECT_TRUE(seen.exit_handler_ran);
    // The leading newline ties the name to the start of a line; a match inside another task's row
    // would not count.
    EXPECT_NE(std::string::npos, seen.table_at_exit.find("\nwith-exit "));
    EXPECT_EQ(std::string::npos, task_table().find("\nwith-exit "));
}

TEST(KvosTask, DetachedTaskRunsAndLeaves)
{
    // Static, so that the task function can reach it without a capture; a capturing lambda would
    // not convert to a plain function pointer.
    static KVOS_semaphore done;
    KVOS_semaphoreCreate(&done, "detached-done", 0);
    // Null attributes give a task that cannot be joined, so the semaphore is how the test learns
    // that it ran.
    KVOS_task task = KVOS_taskCreate(
        "detached", [](void*) { KVOS_semaphorePost(&done); }, nullptr, nullptr);
    ASSERT_NE(0u, task);
    EXPECT_EQ(0, KVOS_semaphoreTimedWait(&done, 10000));
    KVOS_semaphoreDelete(&done);
}

TEST(KvosTask, RoundRobinAsRootOrInheritedOtherwise)
{
    Seen seen;
    KVOS_task task = start_joinable("rr-task", look_at_self, &seen, 1, 80);
    // Without the right to change scheduling the request is not an error: the task is created and
    // keeps the inherited time-sharing policy.
    if (!is_scheduler_changes_allowed()) {
        ASSERT_NE(0u, task);
        KVOS_taskJoin(task);
        EXPECT_EQ(SCHED_OTHER, seen.policy);
        return;
    }
    if (task == 0)
        GTEST_SKIP() << "this machine refuses SCHED_RR to root; RefusedRoundRobin covers it";
    KVOS_taskJoin(task);
    EXPECT_EQ(SCHED_RR, seen.policy);
    // The KVOS priority of 80 is reversed to a round-robin priority of 20, which the table shows
    // as well.
    EXPECT_EQ(20, seen.priority);
    EXPECT_NE(std::string::npos, kvos_test::line_starting(seen.table, "rr-task ").find(" RR  20 "));
}

TEST(KvosTaskDeathTest, WithoutRootTasksInheritTheScheduling)
{
    // The user id changes only in the child, so later tests keep their rights. The exit codes tell
    // the failures apart: 2 for the id change, 3 for a refused task and 4 for a wrong policy.
    EXPECT_EXIT(
        {
            eventlog_set_sink(EVENTLOG_SINK_STDERR);
            if (geteuid() == 0 && seteuid(65534) != 0)
                _exit(2);
            Seen seen;
            KVOS_task task = start_joinable("rr-as-user", look_at_self, &seen, 1, 80);
            if (task == 0)
                _exit(3);
            KVOS_taskJoin(task);
            _exit(seen.policy == SCHED_OTHER ? 0 : 4);
        },
        testing::ExitedWithCode(0), "");
}

TEST(KvosTaskDeathTest, RefusedRoundRobinMeansNoTask)
{
    if (!is_scheduler_changes_allowed())
        GTEST_SKIP() << "needs root";
    // Unlike the unprivileged case above, round robin is requested here and the kernel refuses it.
    // The create call then returns 0 and logs the reason; it does not fall back to another policy.
    EXPECT_EXIT(
        {
            eventlog_set_sink(EVENTLOG_SINK_STDERR);
            if (!kvos_test::drop_sys_nice())
                _exit(2);
            Seen seen;
            _exit(start_joinable("rr-refused", look_at_self, &seen, 1, 80) == 0 ? 0 : 3);
        },
        testing::ExitedWithCode(0), ": Failed to create new thread rr-refused \\(Operation not permitted\\)\\.\n");
}

void report_deadline(void*)
{
    // Policy 6 is SCHED_DEADLINE on Linux, and an id of 0 asks about the calling thread.
    if (sched_getscheduler(0) == 6)
        fprintf(stderr, "running under SCHED_DEADLINE\n");
    // _exit() does not flush stdio buffers. It does end the whole process, including the main
    // thread that waits in pause().
    fflush(stderr);
    _exit(0);
}

// Accepts both endings of a deadline task: it ran and left with 0, or the kernel refused the move
// and the process aborted.
bool exited_or_aborted(int status)
{
    return testing::ExitedWithCode(0)(status) || testing::KilledBySignal(SIGABRT)(status);
}

TEST(KvosTaskDeathTest, DeadlineTaskMovesItselfOrAborts)
{
    if (!is_scheduler_changes_allowed() || !KVOS_deadlineSchedulerCapable())
        GTEST_SKIP() << "needs root and a deadline-capable kernel";
    // The task moves itself after it has started, so a refusal shows up as an abort and not as a
    // failed create call. pause() keeps the child's main thread from finishing the statement
    // before the task has ended the process.
    EXPECT_EXIT(
        {
            eventlog_set_sink(EVENTLOG_SINK_STDERR);
            KVOS_taskAttr* attr = KVOS_taskAttrCreate();
            KVOS_taskAttrSetSchedDeadline(attr, 1000000, 10000000, 10000000);
            KVOS_taskCreate("dl-task", report_deadline, nullptr, attr);
            pause();
        },
        exited_or_aborted, "running under SCHED_DEADLINE|Failed to move task dl-task to SCHED_DEADLINE");

    // A machine that refuses the class to root.
    EXPECT_DEATH(
        {
            eventlog_set_sink(EVENTLOG_SINK_STDERR);
            kvos_test::drop_sys_nice();
            KVOS_taskAttr* attr = KVOS_taskAttrCreate();
            KVOS_taskAttrSetSchedDeadline(attr, 1000000, 10000000, 10000000);
            KVOS_taskCreate("dl-refused", report_deadline, nullptr, attr);
            pause();
        },
        "^Failed to move task dl-refused to SCHED_DEADLINE -> -1 \\(1 - Operation not permitted\\)  "
        "runtime=1000000 deadline=10000000 period=10000000\n");
}

TEST(KvosTaskDeathTest, TaskNameNeedsSixteenBytes)
{
    // 16 bytes hold the 15 characters that the kernel keeps and the terminator; a smaller buffer
    // is refused outright instead of getting a shorter name.
    EXPECT_DEATH(
        {
            eventlog_set_sink(EVENTLOG_SINK_STDERR);
            char small[8];
            KVOS_taskName(small, sizeof small);
        },
        "Assertion `len >= 16' failed");
}

// Tasks of earlier tests may still be leaving; only the target counts.
std::atomic<int> usr1_target{0};
// Set in the signal handler on the target's thread and read by the test's thread, hence atomic.
std::atomic<bool> usr1_reached_target{false};

// Keeps a task alive and blocked until the test posts the semaphore passed to it.
void wait_for_semaphore(void* argument)
{
    KVOS_semaphoreWait(static_cast<KVOS_semaphore*>(argument));
}

TEST(KvosTask, BacktraceRequestReachesEveryOtherTask)
{
    struct sigaction action {
    }, previous{};
    // A handler is a plain function pointer and cannot capture, so it works with the two globals
    // above. Signals that arrive in other tasks are ignored.
    action.sa_handler = [](int) {
        if (kvos_test::current_tid() == usr1_target)
            usr1_reached_target = true;
    };
    sigaction(SIGUSR1, &action, &previous);

    static KVOS_semaphore release;
    KVOS_semaphoreCreate(&release, "release", 0);
    KVOS_task task = start_joinable("bt-target", wait_for_semaphore, &release);
    ASSERT_NE(0u, task);
    KVOS_init();
    std::string table;
    int target_tid = 0;
    // The create call can return before the new task appears in the table, so the table is read
    // again until its row is there.
    while (target_tid == 0) {
        table = task_table();
        std::string line = kvos_test::line_starting(table, "bt-target ");
        // The thread id starts at column 29: 21 for the name and its blank, 3 for the type, 3 for
        // the priority and 2 blanks. It is five characters wide.
        if (!line.empty())
            target_tid = std::stoi(line.substr(29, 5));
    }

    // Must be set before the request, because the handler compares against it as soon as a signal
    // arrives.
    usr1_target = target_tid;
    KVOS_taskBacktraceAllOtherTasks();
    KVOS_cleanup();
    // Read without any further wait, so the target must have handled its signal by the time the
    // calls above have returned.
    EXPECT_TRUE(usr1_reached_target);

    // The order matters: the post lets the task finish, the join waits until it has left the
    // semaphore, and only then may the semaphore be deleted.
    KVOS_semaphorePost(&release);
    KVOS_taskJoin(task);
    KVOS_semaphoreDelete(&release);
    // The earlier handler comes back, so other tests do not run with the one installed here.
    sigaction(SIGUSR1, &previous, nullptr);
}

struct AdhocDumps {
    std::string first;
    std::string second;
};

// Measures a busy loop with nested start and stop calls, then dumps twice. The first dump covers
// the loop, and the second shows what is left when nothing was measured in between.
void measured_work(void* argument)
{
    auto* dumps = static_cast<AdhocDumps*>(argument);
    CLM_AdhocStart();
    CLM_AdhocStart();
    // Volatile keeps the compiler from removing the loop, which has to use measurable processor
    // time.
    volatile unsigned long sink = 0;
    for (unsigned long i = 0; i < 5000000; ++i)
        sink = sink + i;
    CLM_AdhocStop();
    CLM_AdhocStop();
    CLM_AdhocName("ignored");
    dumps->first = kvos_test::dump_to_string(KVOS_adhocDump);
    dumps->second = kvos_test::dump_to_string(KVOS_adhocDump);
}

// The four time columns of an ad hoc line, in seconds.
std::vector<double> adhoc_times(const std::string& line)
{
    // The text after the first 27 characters holds ten numbers that form four times. Minutes,
    // seconds and milliseconds such as 1:02.500 become 62.5, and the two differences have six
    // decimals, so 0.012345 stays 0.012345. Fewer than ten numbers give an empty vector, which the
    // callers check by size.
    long m1, s1, ms1, ds1, dus1, m2, s2, ms2, ds2, dus2;
    if (sscanf(line.c_str() + 27, "%ld:%ld.%ld %ld.%ld %ld:%ld.%ld %ld.%ld", &m1, &s1, &ms1, &ds1, &dus1, &m2, &s2,
               &ms2, &ds2, &dus2) != 10)
        return {};
    return {m1 * 60 + s1 + ms1 / 1e3, ds1 + dus1 / 1e6, m2 * 60 + s2 + ms2 / 1e3, ds2 + dus2 / 1e6};
}

TEST(KvosTask, AdhocDumpShowsMeasuredIntervals)
{
    AdhocDumps dumps;
    KVOS_task task = start_joinable("adhoc", measured_work, &dumps);
    ASSERT_NE(0u, task);
    KVOS_taskJoin(task);

    const std::string dashes(80, '-');
    EXPECT_EQ(0u, dumps.first.find("Task                  TID    TIME+     dTIME      Adhoc+    dAdhoc    %adhoc\n" +
                                   dashes + "\n"))
        << dumps.first;
    EXPECT_NE(std::string::npos, dumps.first.find(dashes + "\nSum:                       "));

    // The order is total time, its change, ad hoc total and its change. The row is found under the
    // task's own name, although the task also called CLM_AdhocName() with another one.
    std::vector<double> first = adhoc_times(kvos_test::line_starting(dumps.first, "adhoc "));
    ASSERT_EQ(4u, first.size()) << dumps.first;
    EXPECT_GT(first[2], 0.0);      // time inside the intervals
    EXPECT_LE(first[3], first[1]); // never more than the thread's own time
    // Nothing was measured between the two dumps.
    std::vector<double> second = adhoc_times(kvos_test::line_starting(dumps.second, "adhoc "));
    ASSERT_EQ(4u, second.size()) << dumps.second;
    // The ad hoc total carries over unchanged from dump to dump, while the change counts from the
    // previous dump and is therefore exactly 0 here.
    EXPECT_EQ(first[2], second[2]);
    EXPECT_EQ(0.0, second[3]);
}

} // namespace
