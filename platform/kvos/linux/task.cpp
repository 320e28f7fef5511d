// KVOS tasks, the task registry and its dumps, and the layer's start, stop
// and ticks.
#include "kvos/kvos_task.h"
#include "kvos/kvos_task_testing.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <link.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "comcore/console_output.h"
#include "eventlog/eventlog.h"
#include "kvos/kvos_affinity.h"
#include "kvos/kvos_mutex.h"
#include "kvos/kvos_time.h"
#include "kvos/ptrlist.h"
#include "thread_equipment.h"

// Zero point for KVOS_ticksCurrent; meaningful only while KVOS_bInited is true.
struct timespec KVOS_sInitTime;
bool KVOS_bInited = false;

namespace {

constexpr unsigned minimum_stack = 16384;
// glibc's thread descriptor and the static reserve it keeps for modules
// loaded later, both taken from the same stack as the thread-local data;
// together well under this on every glibc the camera runs.
constexpr size_t glibc_thread_reserve = 8192;
constexpr int task_kind = 1;

// Hands the creation data to the new thread. KVOS_taskCreate allocates it, and task_wrapper frees
// it once the thread runs; the name is a separate allocation that lives until the task ends.
struct TaskStart {
    uint32_t dl_runtime;
    uint32_t dl_deadline;
    uint32_t dl_period;
    bool move_to_deadline;
    char* name;
    void (*fn)(void*);
    void* arg;
};

struct ExitHandler {
    int (*fn)(void*);
    void* arg;
};

// The registry keeps a pointer to this per-thread data, so a thread must leave the registry before
// it ends.
thread_local thread_local_clm clm_data;
thread_local ExitHandler thread_local_exit_handler;

// Besides the list, this keeps the clock readings of the previous KVOS_taskDump, from which the
// next one works out its shares. They start at zero, so the first dump measures from the origin of
// each clock.
struct TaskRegistry {
    struct timespec wall;
    struct timespec process;
    double idle;
    ptrlist list;
};
TaskRegistry tasks;
KVOS_mutex taskListLock = nullptr;
pthread_once_t registry_once = PTHREAD_ONCE_INIT;

void make_registry()
{
    ptrlist_init(&tasks.list);
    KVOS_mutexCreate(&taskListLock, "taskListLock");
}

// Creates the list and its lock on first use, so tasks can register without any earlier setup
// call.
void registry_lock()
{
    pthread_once(&registry_once, make_registry);
    KVOS_mutexLock(&taskListLock);
}

void registry_unlock()
{
    KVOS_mutexUnlock(&taskListLock);
}

double seconds(const struct timespec& t)
{
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Borrows a second when the nanoseconds go negative: 5.2 s minus 3.9 s is first 2 s and -700000000
// ns, then 1 s and 300000000 ns.
struct timespec difference(const struct timespec& a, const struct timespec& b)
{
    struct timespec d {
        a.tv_sec - b.tv_sec, a.tv_nsec - b.tv_nsec
    };
    if (d.tv_nsec < 0) {
        d.tv_nsec += 1000000000L;
        d.tv_sec -= 1;
    }
    return d;
}

// Carries at most once, which is enough when both inputs have less than a second of nanoseconds:
// 1.7 s plus 2.6 s becomes 4 s and 300000000 ns.
struct timespec sum(const struct timespec& a, const struct timespec& b)
{
    struct timespec s {
        a.tv_sec + b.tv_sec, a.tv_nsec + b.tv_nsec
    };
    if (s.tv_nsec >= 1000000000L) {
        s.tv_nsec -= 1000000000L;
        s.tv_sec += 1;
    }
    return s;
}

// An empty or negative interval gives 0 instead of a division by zero.
double percent(double part, double whole)
{
    return whole > 0 ? part / whole * 100.0 : 0.0;
}

struct timespec monotonic_now()
{
    struct timespec now;
    KVOS_currentTime(&now);
    return now;
}

struct timespec process_cpu_now()
{
    struct timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now;
}

// The CPU time of a registered thread; false (with the error word on
// standard output) when its clock cannot be read.
bool thread_cpu_time(const kvos_task* task, struct timespec* out)
{
    clockid_t clock;
    int error = pthread_getcpuclockid(task->thread, &clock);
    if (error == 0 && clock_gettime(clock, out) != 0)
        error = errno;
    if (error == 0)
        return true;
    printf("%s", error == EPERM ? "EPERM" : error == ESRCH ? "ESRCH" : "Unknown");
    return false;
}

// Minutes, seconds and milliseconds of a duration.
struct Clock {
    long minutes;
    long seconds;
    long millis;
};

// Minutes are not wrapped into hours, and smaller parts are cut off: 125.25 s becomes 2, 5 and
// 250.
Clock clock_of(const struct timespec& t)
{
    return {static_cast<long>(t.tv_sec / 60), static_cast<long>(t.tv_sec % 60), t.tv_nsec / 1000000};
}

// Prints one row of KVOS_taskDump. It runs under the registry lock, which keeps the record from
// being freed and guards the previous-dump readings it updates.
void dump_task(void* item, void* user)
{
    auto* channel = static_cast<console_output*>(user);
    auto* task = static_cast<kvos_task*>(item);

    int policy = SCHED_OTHER;
    struct sched_param param {};
    // A policy other than the three below, deadline included, keeps the blank type and priority 0.
    const char* type = "";
    int priority = 0;
    if (pthread_getschedparam(task->thread, &policy, &param) == 0) {
        if (policy == SCHED_FIFO || policy == SCHED_RR) {
            type = policy == SCHED_FIFO ? "FF" : "RR";
            priority = param.sched_priority;
        } else if (policy == SCHED_OTHER) {
            type = "OT";
            // On Linux the nice value belongs to the thread, so the kernel thread id is passed
            // where a process id is expected.
            priority = getpriority(PRIO_PROCESS, static_cast<id_t>(task->tid));
        }
    }

    double cpu = 0.0;
    double proc = 0.0;
    // The -1 values are printed when the thread's clock cannot be read.
    Clock time{-1, -1, -1};
    struct timespec thread_now;
    if (thread_cpu_time(task, &thread_now)) {
        struct timespec wall_now = monotonic_now();
        struct timespec process_now = process_cpu_now();
        thread_local_clm* load = task->load;
        // Both shares cover the time since this task's last dump. With 0.5 s used in 2 s of wall
        // time, during which the process used 1 s, they are 25 and 50 percent.
        double used = seconds(difference(thread_now, load->dump_thread));
        cpu = percent(used, seconds(difference(wall_now, load->dump_wall)));
        proc = percent(used, seconds(difference(process_now, load->dump_process)));
        // Stored only after a successful reading, so a failed one leaves its interval to be
        // counted by the next dump.
        load->dump_wall = wall_now;
        load->dump_process = process_now;
        load->dump_thread = thread_now;
        time = clock_of(thread_now);
    }

    char affinity[256] = "-";
    // The column stays "-" where affinity masks are not applied to tasks.
    if (KVOS_taskAffinityApplied()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        sched_getaffinity(task->tid, sizeof set, &set);
        kvos_affinity_text(&set, sysconf(_SC_NPROCESSORS_CONF), affinity, sizeof affinity);
    }
    con_out(channel, "%-20s %2s % 3d  %5d 0x%0*lx %5.1f %5.1f %2ld:%02ld.%03ld %5lu/%-6lu %s\n", task->name, type,
            priority, task->tid, 8, static_cast<unsigned long>(reinterpret_cast<uintptr_t>(task->stack_low)), cpu, proc,
            time.minutes, time.seconds, time.millis, check_stack_usage(task),
            static_cast<unsigned long>(task->stack_size), affinity);
}

struct AdhocSums {
    struct timespec time;
    struct timespec dtime;
    struct timespec adhoc;
    struct timespec dadhoc;
};

struct AdhocCursor {
    console_output* channel;
    AdhocSums sums;
};

// Prints one row of KVOS_adhocDump and adds it to the sums. The row shows totals since the thread
// started and the changes since the previous ad hoc dump.
void adhoc_task(void* item, void* user)
{
    auto* cursor = static_cast<AdhocCursor*>(user);
    auto* task = static_cast<kvos_task*>(item);
    thread_local_clm* load = task->load;

    struct timespec now {};
    clockid_t clock;
    if (pthread_getcpuclockid(task->thread, &clock) == 0)
        clock_gettime(clock, &now);
    if (load->adhoc_depth > 0) {
        // An open interval counts up to now and goes on from here.
        load->adhoc_total = sum(load->adhoc_total, difference(now, load->adhoc_start));
        load->adhoc_start = now;
    }
    struct timespec dtime = difference(now, load->adhoc_dump_thread);
    struct timespec dadhoc = difference(load->adhoc_total, load->adhoc_dump_total);
    Clock total = clock_of(now);
    Clock adhoc = clock_of(load->adhoc_total);
    double share = seconds(dtime) > 0 ? seconds(dadhoc) / seconds(dtime) * 100.0 : 0.0;
    con_out(cursor->channel, "%-20s %5d %3ld:%02ld.%03ld %2ld.%06ld %3ld:%02ld.%03ld %2ld.%06ld %4.1f\n", task->name,
            task->tid, total.minutes, total.seconds, total.millis, static_cast<long>(dtime.tv_sec),
            dtime.tv_nsec / 1000, adhoc.minutes, adhoc.seconds, adhoc.millis, static_cast<long>(dadhoc.tv_sec),
            dadhoc.tv_nsec / 1000, share);
    // These readings are separate from those of KVOS_taskDump, so neither dump shortens the
    // other's interval.
    load->adhoc_dump_thread = now;
    load->adhoc_dump_total = load->adhoc_total;

    AdhocSums& sums = cursor->sums;
    sums.time = sum(sums.time, now);
    sums.dtime = sum(sums.dtime, dtime);
    sums.adhoc = sum(sums.adhoc, load->adhoc_total);
    sums.dadhoc = sum(sums.dadhoc, dadhoc);
}

struct FindCursor {
    int tid;
    pthread_t thread;
};

// Both ids must match, since either one can be reused after a thread ends.
int same_thread(void* item, void* user)
{
    auto* task = static_cast<kvos_task*>(item);
    auto* wanted = static_cast<FindCursor*>(user);
    return task->tid == wanted->tid && pthread_equal(task->thread, wanted->thread);
}

void collect_tid(void* item, void* user)
{
    static_cast<std::vector<int>*>(user)->push_back(static_cast<kvos_task*>(item)->tid);
}

// Must run on the task itself, because thread id 0 in the call means the calling thread. The
// structure follows the layout the kernel expects, and the assertion below catches padding that
// would change its size.
void move_to_deadline(const TaskStart* start)
{
    struct {
        uint32_t size;
        uint32_t policy;
        uint64_t flags;
        int32_t nice;
        uint32_t priority;
        uint64_t runtime;
        uint64_t deadline;
        uint64_t period;
    } attributes{48, 6, 0, 0, 0, start->dl_runtime, start->dl_deadline, start->dl_period};
    static_assert(sizeof attributes == 48);
    int result = static_cast<int>(syscall(SYS_sched_setattr, 0, &attributes, 0));
    if (result != 0) {
        // Saved at once, since later calls may overwrite errno. A refused request ends the process
        // rather than letting the task run under another policy.
        int error = errno;
        eventlog_die("Failed to move task %s to SCHED_DEADLINE -> %d (%d - %s)  runtime=%lu "
                     "deadline=%lu period=%lu\n",
                     start->name, result, error, strerror(error), static_cast<unsigned long>(start->dl_runtime),
                     static_cast<unsigned long>(start->dl_deadline), static_cast<unsigned long>(start->dl_period));
    }
}

// The second board's kernel has no deadline class for its tasks: the task is
// spread over every CPU first, then the request fails as that kernel fails it.
[[noreturn]] void refuse_deadline(const TaskStart* start)
{
    cpu_set_t set;
    cpuset_from_int(&set, 0xffff);
    if (sched_setaffinity(0, sizeof set, &set) != 0)
        eventlog_die("Failed to set affinity for task %s -> %d (%ld online CPUs)\n", start->name, -1,
                     sysconf(_SC_NPROCESSORS_ONLN));
    eventlog_die("Failed to move task %s to SCHED_DEADLINE -> %d (%d - %s)  runtime=%lu "
                 "deadline=%lu period=%lu\n",
                 start->name, -1, ENOSYS, strerror(ENOSYS), static_cast<unsigned long>(start->dl_runtime),
                 static_cast<unsigned long>(start->dl_deadline), static_cast<unsigned long>(start->dl_period));
}

// Entry point of every thread made by KVOS_taskCreate, and from here on the owner of start and its
// name. Deadline scheduling is settled before the task's function runs, so that function never
// starts under the wrong policy.
void* task_wrapper(void* argument)
{
    auto* start = static_cast<TaskStart*>(argument);
    void* signal_stack = kvos::detail::equip();
    if (start->move_to_deadline) {
        if (KVOS_taskAffinityApplied())
            refuse_deadline(start);
        move_to_deadline(start);
    }
    // Everything still needed is copied out before start is freed; the deadline step above had to
    // come first because it reads start.
    char* name = start->name;
    void (*fn)(void*) = start->fn;
    void* arg = start->arg;
    free(start);
    kvos::detail::enter(name);

    fn(arg);
    // Runs on the same thread and only when fn returns normally; the handler's result is ignored.
    if (thread_local_exit_handler.fn)
        thread_local_exit_handler.fn(thread_local_exit_handler.arg);

    // The dumps read the name while the task is registered.
    kvos::detail::leave(signal_stack);
    free(name);
    return nullptr;
}

// Every scheduler value other than the time-sharing and deadline ones.
bool is_round_robin(int scheduler)
{
    return scheduler != KVOS_SCHED_OTHER && scheduler != KVOS_SCHED_OTHER_ALT && scheduler != KVOS_SCHED_DEADLINE;
}

// Turns the attributes into pthread settings and, for a deadline task, into data that the thread
// applies to itself later. A null attr means scheduler 0 and priority 0.
void apply_scheduling(pthread_attr_t* attributes, const KVOS_taskAttr* attr, TaskStart* start)
{
    int scheduler = attr ? attr->scheduler : 0;
    int priority = attr ? attr->priority : 0;
    int rr_max = 0;
    int rr_min = 0;
    bool allowed = is_scheduler_changes_allowed();
    // The range is looked up only when it will be used; otherwise the zeros passed below are
    // ignored.
    if (allowed && is_round_robin(scheduler)) {
        rr_max = sched_get_priority_max(SCHED_RR);
        if (rr_max == -1)
            eventlog_die("Fatal: Failed to lookup max priority!\n");
        rr_min = sched_get_priority_min(SCHED_RR);
        if (rr_min == -1)
            eventlog_die("Fatal: Failed to lookup min priority!\n");
    }
    kvos_sched_choice choice = kvos_task_sched_choice(scheduler, priority, allowed, rr_min, rr_max);
    if (choice.move_to_deadline) {
        start->move_to_deadline = true;
        start->dl_runtime = attr->dl_runtime;
        start->dl_deadline = attr->dl_deadline;
        start->dl_period = attr->dl_period;
    }
    // Without permission the attributes stay untouched and the new thread inherits its creator's
    // scheduling.
    if (!choice.explicit_sched)
        return;
    // Without this, pthread_create ignores the policy and priority set below and inherits the
    // creator's.
    if (pthread_attr_setinheritsched(attributes, PTHREAD_EXPLICIT_SCHED) != 0)
        eventlog_die("Fatal: Failed to set inherit sched! Aborting!\n");
    if (pthread_attr_setschedpolicy(attributes, choice.policy) != 0)
        eventlog_die("Fatal: Failed to set sched policy! Aborting!\n");
    struct sched_param param {};
    param.sched_priority = choice.priority;
    if (pthread_attr_setschedparam(attributes, &param) != 0)
        eventlog_die("Fatal: Failed to set sched param! Aborting!\n");
}

} // namespace

extern "C" {

// Turns the scale round, so a lower number is more urgent. With a range of 1 to 99, 10 becomes 90,
// 0 becomes 100 and is cut to 99, and 150 becomes -50 and is raised to 1.
int kvos_rr_priority(int priority, int rr_min, int rr_max)
{
    return std::clamp(100 - priority, rr_min, rr_max);
}

// Decides from its arguments alone, without asking the system. A deadline task is created as
// SCHED_OTHER with priority 0 and marked to move itself once it runs.
struct kvos_sched_choice kvos_task_sched_choice(int scheduler, int priority, bool allowed, int rr_min, int rr_max)
{
    kvos_sched_choice choice{false, SCHED_OTHER, 0, false};
    if (!allowed)
        return choice;
    choice.explicit_sched = true;
    if (scheduler == KVOS_SCHED_DEADLINE) {
        choice.move_to_deadline = true;
    } else if (is_round_robin(scheduler)) {
        choice.policy = SCHED_RR;
        choice.priority = kvos_rr_priority(priority, rr_min, rr_max);
    }
    return choice;
}

// Adds a page and the thread-local data on top of the request, so neither eats into the stack the
// task asked for. With 4096-byte pages, 10000 requested and 8192 of static data: 4096 + 16384 +
// 8192 = 28672.
size_t kvos_task_stack_size(unsigned requested, unsigned pagesize, size_t static_tls)
{
    return static_cast<size_t>(pagesize) + std::max(requested, minimum_stack) + static_tls;
}

// Sums the thread-local segments of the loaded modules, plus the fixed reserve. The result is
// computed on the first call and kept, so modules loaded later are not added.
size_t kvos_static_tls_size(void)
{
    static const size_t size = [] {
        size_t modules = 0;
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void* data) {
                for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                    if (segment.p_type != PT_TLS)
                        continue;
                    // An alignment of 0 means none and would otherwise divide by zero. Sizes are
                    // rounded up to the alignment: 100 bytes at 64 become 128.
                    const size_t align = segment.p_align ? segment.p_align : 1;
                    *static_cast<size_t*>(data) += (segment.p_memsz + align - 1) / align * align;
                }
                // A nonzero result would stop the walk before the remaining modules are seen.
                return 0;
            },
            &modules);
        return modules + glibc_thread_reserve;
    }();
    return size;
}

// Only an effective root user counts. The answer steers both task scheduling and priority
// inheritance in mutexes.
bool is_scheduler_changes_allowed(void)
{
    return geteuid() == 0;
}

bool is_priority_inheritance_mutex_supported(void)
{
    return true;
}

// Falls back to 1, so KVOS_taskDump does not multiply its interval by zero or a negative count.
unsigned get_num_cpus(void)
{
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<unsigned>(n) : 1;
}

// Returns the second number of /proc/uptime, the idle seconds summed over the CPUs; the first is
// read only to get past it. Failure gives 0.
double procinfo_getUptime(void)
{
    FILE* file = fopen("/proc/uptime", "r");
    if (!file)
        return 0;
    double uptime = 0;
    double idle = 0;
    int fields = fscanf(file, "%lf %lf", &uptime, &idle);
    fclose(file);
    if (fields != 2) {
        eventlog("procinfo_getUptime: Failed to read uptime!\n");
        return 0;
    }
    return idle;
}

thread_local_clm* getClmData(void)
{
    return &clm_data;
}

// Keeps the name and load pointers without copying what they point to, so both must outlive the
// registration. Running out of memory aborts.
void registerTask(const char* name, int tid, pthread_t thread, void* stack_low, unsigned stack_size,
                  thread_local_clm* load)
{
    auto* task = static_cast<kvos_task*>(calloc(1, sizeof(kvos_task)));
    if (!task)
        abort();
    *task = {task_kind, name, tid, thread, stack_low, stack_size, load};
    registry_lock();
    ptrlist_add(&tasks.list, task);
    registry_unlock();
}

void unregisterTask(int tid, pthread_t thread)
{
    FindCursor wanted{tid, thread};
    registry_lock();
    void* task = ptrlist_find_if(&tasks.list, same_thread, &wanted);
    // Once unlinked under the lock, the record can no longer be reached by a dump, so it may be
    // freed after the unlock. An unknown thread leaves task null, and freeing null does nothing.
    if (task)
        ptrlist_remove(&tasks.list, task);
    registry_unlock();
    free(task);
}

// Registers the calling thread with no stack bounds, as it was not created here. The start time is
// stored before the flag that lets KVOS_ticksCurrent use it.
void KVOS_init(void)
{
    registerTask("applstart", static_cast<int>(gettid()), pthread_self(), nullptr, 0, getClmData());
    KVOS_currentTime(&KVOS_sInitTime);
    KVOS_bInited = true;
}

// A null time puts the layer back in its uninitialised state; otherwise ticks count from the given
// time.
void KVOS_resetInitForTest(const struct timespec* init_time)
{
    KVOS_bInited = init_time != nullptr;
    KVOS_sInitTime = init_time ? *init_time : timespec{};
}

// Must be called from the thread that ran KVOS_init, since the entry is looked up by the caller's
// own ids.
void KVOS_cleanup(void)
{
    unregisterTask(static_cast<int>(gettid()), pthread_self());
}

// Counts ticks of 10 ms and drops the rest: 2.345 s after the start gives 234. Before
// initialisation it logs and returns 0.
int KVOS_ticksCurrent(void)
{
    if (!KVOS_bInited) {
        eventlog("KVOS_ticksCurrent: OS not inited yet\n");
        return 0;
    }
    struct timespec since = difference(monotonic_now(), KVOS_sInitTime);
    return static_cast<int>(since.tv_sec * 100 + since.tv_nsec / 10000000);
}

// Returns the thread, or 0 when memory or thread creation fails; errors in preparing the thread
// attributes end the process instead. A null attr gives the default stack size, no affinity and a
// detached thread.
KVOS_task KVOS_taskCreate(const char* name, void (*fn)(void*), void* arg, KVOS_taskAttr* attr)
{
    auto* start = static_cast<TaskStart*>(calloc(1, sizeof(TaskStart)));
    // The task gets its own copy of the name, so the caller's string may go away after this call.
    // A null name becomes an empty one.
    char* copy = start ? strdup(name ? name : "") : nullptr;
    if (!start || !copy) {
        eventlog("malloc failed, thread not created: %s\n", strerror(errno));
        free(start);
        return 0;
    }
    start->name = copy;
    start->fn = fn;
    start->arg = arg;

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        eventlog_die("Fatal: Failed to initialize thread attribute object! Aborting!\n");
    apply_scheduling(&attributes, attr, start);

    unsigned requested = attr ? attr->stack_size : KVOS_TASK_DEFAULT_STACK_SIZE;
    size_t stack_size = kvos_task_stack_size(requested, get_pagesize(), kvos_static_tls_size());
    if (pthread_attr_setstacksize(&attributes, stack_size) != 0)
        eventlog_die("%s: Failed to set stack size to %zu\n", "KVOS_taskCreate", stack_size);
    uint64_t mask = attr ? KVOS_taskAttrGetAffinity(attr) : 0;
    if (mask != 0 && KVOS_taskAffinityApplied()) {
        cpu_set_t set;
        cpuset_from_int(&set, mask);
        int error = pthread_attr_setaffinity_np(&attributes, sizeof set, &set);
        // A refused mask is only logged; the task is still created, without the binding.
        if (error != 0)
            eventlog("%p: Failed to set affinity for thread %s (%d).\n", reinterpret_cast<void*>(pthread_self()), copy,
                     error);
    }
    // Detached is the default, so KVOS_taskJoin suits only tasks whose attributes were made
    // joinable.
    bool joinable = attr && KVOS_taskAttrGetJoinable(attr);
    pthread_attr_setdetachstate(&attributes, joinable ? PTHREAD_CREATE_JOINABLE : PTHREAD_CREATE_DETACHED);

    pthread_t thread = 0;
    int error = pthread_create(&thread, &attributes, task_wrapper, start);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        eventlog("%p: Failed to create new thread %s (%s).\n", reinterpret_cast<void*>(pthread_self()), copy,
                 strerror(error));
        // The thread never started, so the name and the start data still belong to this function.
        free(copy);
        free(start);
        return 0;
    }
    // From here the new thread owns both allocations and may already have freed them, so they must
    // not be touched after a successful creation.
    return thread;
}

int KVOS_taskJoin(KVOS_task handle)
{
    int error = pthread_join(handle, nullptr);
    if (error != 0)
        eventlog_die("KVOS_taskJoin on %ld returned %d\n", static_cast<long>(handle), error);
    return 0;
}

// Applies to the calling thread alone. There is one slot, so a second call replaces the first
// handler, and a null function clears it.
int KVOS_taskOnExit(int (*fn)(void*), void* arg)
{
    thread_local_exit_handler = {fn, arg};
    return 1;
}

KVOS_task KVOS_taskID(void)
{
    return pthread_self();
}

char* KVOS_taskName(char* buffer, unsigned length)
{
    unsigned len = length;
    // Linux thread names take up to 16 bytes with the terminator, so a shorter buffer could make
    // the lookup fail.
    assert(len >= 16);
    pthread_getname_np(pthread_self(), buffer, len);
    return buffer;
}

// Returns the error number from pthread_kill, 0 on success, and treats no error as fatal.
int KVOS_taskKill(KVOS_task handle, int signal)
{
    return pthread_kill(handle, signal);
}

int KVOS_taskResume(...)
{
    return 1;
}

void KVOS_taskPrioritySet(...) {}

void KVOS_taskBacktraceAllOtherTasks(void)
{
    // Each signalled task writes a dump that takes the registry lock itself,
    // so the signals go out after the lock is released, by kernel thread id:
    // a task that ends meanwhile then cannot leave a dangling pthread id.
    std::vector<int> tids;
    registry_lock();
    ptrlist_for_each(&tasks.list, collect_tid, &tids);
    registry_unlock();
    int self = static_cast<int>(gettid());
    for (int tid : tids) {
        if (tid == self)
            continue;
        // Naming the process as well keeps the signal from reaching a thread of another process
        // that has taken over the id.
        syscall(SYS_tgkill, getpid(), tid, SIGUSR1);
        // Spaces the signals so the dumps are less likely to overlap; with five other tasks the
        // call takes about a second.
        KVOS_msleep(200);
    }
}

// Prints a row per task, then a summary of the whole machine since the previous dump. The lock is
// released between the two parts, so tasks may come and go before the summary.
void KVOS_taskDump(console_output* channel)
{
    con_out(channel, "Task                Type Pri  TID  STACK PTR%s  %%CPU  %%PROC TIME+     STACK        AFFINITY\n",
            "");
    con_out(channel, "-----------------------------------------------------------------------------------------%s\n",
            "");
    registry_lock();
    ptrlist_for_each(&tasks.list, dump_task, channel);
    registry_unlock();

    double n = get_num_cpus();
    double idle_now = procinfo_getUptime();
    struct timespec wall_now = monotonic_now();
    struct timespec process_now = process_cpu_now();
    // The previous-dump values belong to the registry and share its lock.
    registry_lock();
    double wall = seconds(difference(wall_now, tasks.wall));
    double process = seconds(difference(process_now, tasks.process));
    double idle = idle_now - tasks.idle;
    tasks.wall = wall_now;
    tasks.process = process_now;
    tasks.idle = idle_now;
    registry_unlock();
    // The CPU time available is the wall time times the number of CPUs. Over 10 s on 4 CPUs that
    // is 40 s, so 4 s of process time is 10 percent, 30 s idle is 75, and the remaining 15 is
    // other.
    double proc_share = percent(process, wall * n);
    double idle_share = percent(idle, wall * n);
    double other_share = 100.0 - idle_share - proc_share;
    Clock total = clock_of(process_now);

    con_out(channel, "-------------------------------------------------------------------------------------%s\n", "");
    con_out(channel, "Cpu: %4.1f%%proc, %4.1f%%other, %4.1f%%idle       Total time: %2ld:%02ld.%03ld\n", proc_share,
            other_share, idle_share, total.minutes, total.seconds, total.millis);
}

// Intervals may nest, and only the outermost start reads the clock: two starts followed by two
// stops count as one interval. The thread's CPU clock is used, so time spent blocked is not
// counted.
void CLM_AdhocStart(void)
{
    if (clm_data.adhoc_depth++ == 0)
        KVOS_threadClock(&clm_data.adhoc_start);
}

void CLM_AdhocStop(void)
{
    // A stop without a start is ignored, which keeps the depth from going negative and upsetting
    // the next interval.
    if (clm_data.adhoc_depth <= 0)
        return;
    if (--clm_data.adhoc_depth == 0) {
        struct timespec now;
        KVOS_threadClock(&now);
        clm_data.adhoc_total = sum(clm_data.adhoc_total, difference(now, clm_data.adhoc_start));
    }
}

void CLM_AdhocName(...) {}

// Reports the CPU time spent between CLM_AdhocStart and CLM_AdhocStop for each registered task,
// then the sums. The walk also moves each task's baseline, so the next dump shows only what came
// after this one.
void KVOS_adhocDump(console_output* channel)
{
    static const char dashes[] = "--------------------------------------------------------------------------------\n";
    con_out(channel, "Task                  TID    TIME+     dTIME      Adhoc+    dAdhoc    %%adhoc\n");
    con_puts(channel, dashes);
    AdhocCursor cursor{channel, {}};
    registry_lock();
    ptrlist_for_each(&tasks.list, adhoc_task, &cursor);
    registry_unlock();
    const AdhocSums& sums = cursor.sums;
    Clock time = clock_of(sums.time);
    Clock adhoc = clock_of(sums.adhoc);
    // Taken from the summed times, not averaged over the rows, so busy tasks weigh more than idle
    // ones.
    double share = seconds(sums.dtime) > 0 ? seconds(sums.dadhoc) / seconds(sums.dtime) * 100.0 : 0.0;
    con_puts(channel, dashes);
    con_out(channel, "Sum:                       %3ld:%02ld.%03ld %2ld.%06ld %3ld:%02ld.%03ld %2ld.%06ld %4.1f\n",
            time.minutes, time.seconds, time.millis, static_cast<long>(sums.dtime.tv_sec), sums.dtime.tv_nsec / 1000,
            adhoc.minutes, adhoc.seconds, adhoc.millis, static_cast<long>(sums.dadhoc.tv_sec),
            sums.dadhoc.tv_nsec / 1000, share);
}
}
