/*
 * Installs one handler for the signals of a table and decides what happens when one arrives.
 * SIGUSR1 dumps and returns; any other signal dumps once, under an alarm, and is then raised again
 * with its default action. An atomic entry count and the first thread's id tell a second failing
 * thread, which is stalled, from a fault inside the dump itself, which skips straight to the end.
 * Registration should run early, since it prepares what the dump later relies on.
 */
#include "signal_handler/signal_handler.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <pthread.h>
#include <unistd.h>

#include "backtrace/backtrace.h"
#include "comcore/console_output.h"
#include "crash_dump.h"
#include "eventlog/eventlog.h"
#include "eventlog/peer_lines.h"

// An entry's position is also its index in old_sigaction and old_saved, and the loops stop at
// signal 0. A new entry goes before that end and needs a larger handled_count.
extern "C" const struct signal_map_entry signal_map[] = {
    {SIGABRT, "SIGABRT"},
    {SIGBUS, "SIGBUS"},
    {SIGFPE, "SIGFPE"},
    {SIGILL, "SIGILL"},
    {SIGSEGV, "SIGSEGV"},
    {SIGUSR1, "SIGUSR1"},
    {SIG_MESSAGE_TIMEOUT, "SIG_MESSAGE_TIMEOUT"},
    {0, nullptr},
};

namespace {

constexpr int handled_count = 7;
constexpr unsigned alarm_seconds = 60;

struct sigaction old_sigaction[handled_count];
// Tells a saved action from an untouched zeroed one, which would otherwise be restored as SIG_DFL.
bool old_saved[handled_count];

// Entries into the handler for fatal signals, and the thread that came first.
std::atomic<int> in_signal_handler{0};
std::atomic<pthread_t> thread_in_handler{};

struct crash_callback {
    signal_handler_callback callback;
    crash_callback* next;
};
crash_callback* callbacks = nullptr;
pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;

int table_index(int signal)
{
    for (int i = 0; signal_map[i].signal != 0; ++i)
        if (signal_map[i].signal == signal)
            return i;
    return -1;
}

int kernel_tid()
{
    return static_cast<int>(gettid());
}

unsigned long thread_word()
{
    return static_cast<unsigned long>(pthread_self());
}

// A dump that hangs must still end the process.
void alarm_handler(int)
{
    // SIGABRT is in the table, so without this abort() would enter the dump handler again instead
    // of ending the process.
    signal(SIGABRT, SIG_DFL);
    abort();
}

void install_alarm_handler()
{
    struct sigaction action {};
    action.sa_handler = alarm_handler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
}

[[noreturn]] void stall()
{
    // sleep returns early when a signal is handled, so it is repeated until the first thread ends
    // the process.
    for (;;)
        sleep(60);
}

void reraise(int signal)
{
    // The sender of the timeout signal expects an abort.
    if (signal == SIG_MESSAGE_TIMEOUT)
        signal = SIGABRT;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    // The signal being handled is blocked until its handler returns, so the raised one stays
    // pending and kills the process on return. The SIGABRT that replaces a message timeout is not
    // blocked and acts at once.
    raise(signal);
}

} // namespace

extern "C" {

const char* get_signal_name(int signal)
{
    int i = table_index(signal);
    return i < 0 ? "Unknown signal" : signal_map[i].name;
}

void sig_message_timeout_handler(union sigval) {}

void register_signal_handler(int signal)
{
    int i = table_index(signal);
    if (i < 0)
        eventlog_die("Unknown signal %d", signal);
    struct sigaction action {};
    action.sa_sigaction = sig_handler_bt_exit;
    sigemptyset(&action.sa_mask);
    // SA_SIGINFO supplies info and context, and SA_ONSTACK uses the thread's alternate stack, if
    // it has one, so a stack overflow can still be dumped. SA_RESTART lets many interrupted system
    // calls resume after a SIGUSR1 dump.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    if (sigaction(signal, &action, &old_sigaction[i]) != 0) {
        eventlog("Failed to register signal handler for %s!\n", signal_map[i].name);
        return;
    }
    old_saved[i] = true;
}

void register_signal_handlers(void)
{
    // What the dump needs is set up now, while allocating is still safe.
    backtrace_prepare();
    reserve_spare_descriptor();
    eventlog_signal_safe_prepare();
    for (int i = 0; signal_map[i].signal != 0; ++i)
        register_signal_handler(signal_map[i].signal);
    // Writing to a closed pipe or socket then fails with EPIPE instead of killing the process.
    set_signal_handler(SIGPIPE, SIG_IGN);
}

int set_signal_handler(int signal, void (*handler)(int))
{
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    if (sigaction(signal, &action, nullptr) != 0)
        eventlog("Failed to set handler for %s!\n", get_signal_name(signal));
    return 0;
}

void restore_signal_handlers(void)
{
    for (int i = 0; signal_map[i].signal != 0; ++i) {
        if (!old_saved[i])
            continue;
        if (sigaction(signal_map[i].signal, &old_sigaction[i], nullptr) != 0)
            eventlog("Failed to restore signal handler for %s!\n", signal_map[i].name);
        else
            old_saved[i] = false;
    }
}

void register_signal_handler_callback(signal_handler_callback callback)
{
    // Allocated before the lock is taken, so the mutex covers just the two pointer changes.
    auto* entry = static_cast<crash_callback*>(std::malloc(sizeof(crash_callback)));
    if (!entry)
        eventlog_die("Failed to allocate space for signal handler callback!\n");
    entry->callback = callback;
    pthread_mutex_lock(&mutex);
    entry->next = callbacks;
    callbacks = entry;
    pthread_mutex_unlock(&mutex);
}

void free_callbacks(void)
{
    pthread_mutex_lock(&mutex);
    crash_callback* list = callbacks;
    // The list is detached under the lock and freed outside it; whoever locks next sees an empty
    // list.
    callbacks = nullptr;
    pthread_mutex_unlock(&mutex);
    while (list) {
        crash_callback* next = list->next;
        std::free(list);
        list = next;
    }
}

void sig_handler_bt_exit(int signal, siginfo_t* info, void* context)
{
    // A dump's many lines of one kind (frames, descriptors) are written
    // whole, even when the thread was in a peer's call whose lines are
    // limited.
    evlog::AdmittedLine whole;
    if (signal == SIGUSR1) {
        // The interrupted thread may be about to read errno, which the dump's own calls can
        // overwrite.
        int saved_errno = errno;
        dump_all_info(signal, info, context, false);
        errno = saved_errno;
        return;
    }

    install_alarm_handler();
    // fetch_add returns the earlier count, so exactly one entry sees 0 and writes the dump.
    int before = in_signal_handler.fetch_add(1);
    if (before != 0 && !pthread_equal(thread_in_handler.load(), pthread_self())) {
        eventlog("Stalling received signal %s (%d) in thread 0x%08lx, TID %d\n", get_signal_name(signal), signal,
                 thread_word(), kernel_tid());
        stall();
    }
    if (before != 0) {
        eventlog("Received recursive signal %s (%d) in thread 0x%08lx, TID %d\n", get_signal_name(signal), signal,
                 thread_word(), kernel_tid());
    } else {
        alarm(alarm_seconds);
        // Stored before the dump starts, so that a fault during it is recognised as coming from
        // the same thread.
        thread_in_handler = pthread_self();
        dump_all_info(signal, info, context, true);
    }
    reraise(signal);
}

} // extern "C"

void run_crash_callbacks(console_output* channel)
{
    // Held while the callbacks run, so a callback must not register or free callbacks: the mutex
    // is not recursive.
    pthread_mutex_lock(&mutex);
    for (crash_callback* entry = callbacks; entry; entry = entry->next)
        entry->callback(channel);
    pthread_mutex_unlock(&mutex);
}
