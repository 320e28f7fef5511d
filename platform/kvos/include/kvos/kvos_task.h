// KVOS tasks: named POSIX threads that all carry the same equipment (painted
// stack, 64 KiB alternate signal stack, kernel name, task-registry entry,
// scheduling from a task-attributes record) and the task dump built on the
// registry. Also the start and stop of the KVOS layer and its tick counter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <pthread.h>

#include "kvos/kvos_task_attrib.h"

struct console_output;

extern "C" {

// A task handle is the pthread id; 0 means no task.
typedef pthread_t KVOS_task;

// Per-thread CPU bookkeeping for the dumps; zero at thread start.
struct thread_local_clm {
    struct timespec dump_wall;
    struct timespec dump_process;
    struct timespec dump_thread;
    int adhoc_depth;
    struct timespec adhoc_total;
    struct timespec adhoc_start;
    struct timespec adhoc_dump_thread;
    struct timespec adhoc_dump_total;
};

// One registered thread.
struct kvos_task {
    int kind; // 1 for every task
    const char* name;
    int tid;
    pthread_t thread;
    void* stack_low;     // null for the main thread
    unsigned stack_size; // 0 for the main thread
    thread_local_clm* load;
};

extern struct timespec KVOS_sInitTime;
extern bool KVOS_bInited;

// Registers the main thread as "applstart" and starts the tick counter.
void KVOS_init(void);
// Removes the calling thread's registry entry.
void KVOS_cleanup(void);
// Hundredths of a second since KVOS_init; 0 before it.
int KVOS_ticksCurrent(void);

// 0 when the task could not be made.
KVOS_task KVOS_taskCreate(const char* name, void (*fn)(void*), void* arg, KVOS_taskAttr* attr);
// Waits for a joinable task; a failure is fatal. Returns 0.
int KVOS_taskJoin(KVOS_task handle);
// The handler runs after the calling task's function returns. Returns 1.
int KVOS_taskOnExit(int (*fn)(void*), void* arg);
KVOS_task KVOS_taskID(void);
// The calling thread's kernel name; `length` must be at least 16.
char* KVOS_taskName(char* buffer, unsigned length);
// 0 or the error number of the send.
int KVOS_taskKill(KVOS_task handle, int signal);
int KVOS_taskResume(...);
void KVOS_taskPrioritySet(...);
// SIGUSR1 to every other registered task, 200 ms apart.
void KVOS_taskBacktraceAllOtherTasks(void);
void KVOS_taskDump(console_output* channel);

// Ad hoc CPU measurement of code intervals.
void CLM_AdhocStart(void);
void CLM_AdhocStop(void);
void CLM_AdhocName(...);
void KVOS_adhocDump(console_output* channel);

// Stack bytes a registered thread has used so far (its stack is painted at
// start); 0 for a task without stack bounds.
unsigned long check_stack_usage(const kvos_task* task);
thread_local_clm* getClmData(void);
void registerTask(const char* name, int tid, pthread_t thread, void* stack_low, unsigned stack_size,
                  thread_local_clm* load);
void unregisterTask(int tid, pthread_t thread);

// Alternate signal stacks, so that a stack overflow still reaches the crash
// handler.
void* allocate_signal_stack(size_t size);
void setup_signal_stack(void* stack, size_t size);
void teardown_signal_stack(void);
void deallocate_signal_stack(void* stack);
// Paints the calling thread's unused stack for check_stack_usage.
void init_thread_stack(void);

unsigned get_pagesize(void);
unsigned get_num_cpus(void);
// The idle seconds of all processors (the second number of /proc/uptime).
double procinfo_getUptime(void);
// Scheduling classes, priorities and priority inheritance apply only to a
// process running as root.
bool is_scheduler_changes_allowed(void);
bool is_priority_inheritance_mutex_supported(void);

// How KVOS_taskCreate schedules a task; a pure function of the attributes,
// the permission and the system's round-robin range.
struct kvos_sched_choice {
    bool explicit_sched;   // false: the thread inherits the creator's scheduling
    int policy;            // SCHED_OTHER or SCHED_RR when explicit
    int priority;          // the POSIX priority when explicit
    bool move_to_deadline; // the new thread moves itself to SCHED_DEADLINE
};
struct kvos_sched_choice kvos_task_sched_choice(int scheduler, int priority, bool allowed, int rr_min, int rr_max);
// 100 - priority, clamped into [rr_min, rr_max].
int kvos_rr_priority(int priority, int rr_min, int rr_max);
// One page plus the larger of the request and 16 KiB, plus `static_tls`:
// glibc carves a thread's static thread-local block out of its stack, and
// refuses the thread when the stack cannot hold it.
size_t kvos_task_stack_size(unsigned requested, unsigned pagesize, size_t static_tls);
// The program's static thread-local block as glibc places it on each stack:
// the thread-local data of every module loaded at start, aligned, with room
// for glibc's own thread descriptor and its reserve.
size_t kvos_static_tls_size(void);
}
