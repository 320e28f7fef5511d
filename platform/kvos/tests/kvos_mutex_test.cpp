/*
 * Exercises the KVOS mutex calls through their handles and reads the taken and blocked counters
 * straight from the record behind the handle. Contention is staged with a second thread, and the
 * main thread goes on only once that thread is seen to be blocked or has set an atomic step, so
 * the counts do not depend on luck. The dump is compared with text rebuilt from the same records.
 * Misuse ends the process, so those cases run in death-test children and leave the parent's mutex
 * untouched.
 */
#include "kvos/kvos_mutex.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "eventlog/eventlog.h"
#include "recording_channel.h"
#include "thread_probe.h"

namespace {

std::string dump_mutexes()
{
    return kvos_test::dump_to_string(KVOS_mutexDump);
}

// Rebuilds the dump line expected for one mutex from its live record. The counters must not change
// between the dump and this call, or the two texts differ. The name is padded to 20 columns, so
// "dump-idle" is followed by 11 padding blanks and one separator.
std::string row(const char* name, KVOS_mutex record, const char* status)
{
    char line[128];
    snprintf(line, sizeof line, "%-20s %p %8s %8u  %8u\n", name, static_cast<void*>(record), status, record->taken,
             record->blocked);
    return line;
}

TEST(KvosMutex, CountsTakenAndBlocked)
{
    static KVOS_mutex m;
    ASSERT_EQ(1, KVOS_mutexCreate(&m, "counted"));
    EXPECT_STREQ("counted", m->name);

    EXPECT_EQ(0, KVOS_mutexLock(&m));
    EXPECT_EQ(0, KVOS_mutexUnlock(&m));
    EXPECT_EQ(1u, m->taken);
    EXPECT_EQ(0u, m->blocked);

    // A lock that has to wait counts once in each counter.
    KVOS_mutexLock(&m);
    int waiter_tid = 0;
    std::thread waiter([&] {
        waiter_tid = kvos_test::current_tid();
        KVOS_mutexLock(&m);
        KVOS_mutexUnlock(&m);
    });
    // The id stays 0 until the waiter runs, and wait_until_blocked() needs a real thread id.
    while (__atomic_load_n(&waiter_tid, __ATOMIC_SEQ_CST) == 0)
        std::this_thread::yield();
    // The mutex may be released only after the waiter is seen to block. Released earlier, the
    // waiter could take it without waiting and blocked would stay 0.
    ASSERT_TRUE(kvos_test::wait_until_blocked(waiter_tid));
    KVOS_mutexUnlock(&m);
    waiter.join();
    // Three locks succeeded: the first pair, the main thread's second lock and the waiter's. Only
    // the waiter's had to wait.
    EXPECT_EQ(3u, m->taken);
    EXPECT_EQ(1u, m->blocked);

    EXPECT_EQ(1, KVOS_mutexDelete(&m));
    // Deleting also clears the caller's handle, which is why the call takes its address.
    EXPECT_EQ(nullptr, m);
}

TEST(KvosMutex, TryLockFailsWithoutCountingWhenHeld)
{
    static KVOS_mutex m;
    KVOS_mutexCreate(&m, "try");
    // Handshake between the threads: 1 means the holder has the mutex, 2 lets it release.
    std::atomic<int> step{0};
    std::thread holder([&] {
        KVOS_mutexLock(&m);
        step = 1;
        while (step != 2)
            std::this_thread::yield();
        KVOS_mutexUnlock(&m);
    });
    while (step != 1)
        std::this_thread::yield();
    // The result is reversed from KVOS_mutexLock(): here 0 means the mutex was not obtained and 1
    // means it was.
    EXPECT_EQ(0, KVOS_mutexTryLock(&m));
    step = 2;
    holder.join();
    // The one count belongs to the holder's lock; the refused attempt changed neither counter.
    EXPECT_EQ(1u, m->taken);
    EXPECT_EQ(0u, m->blocked);
    KVOS_mutexDelete(&m);

    static KVOS_mutex free_mutex;
    KVOS_mutexCreate(&free_mutex, "free");
    EXPECT_EQ(1, KVOS_mutexTryLock(&free_mutex));
    EXPECT_EQ(0, KVOS_mutexTryLock(&free_mutex)); // also when the caller holds it
    EXPECT_EQ(1u, free_mutex->taken);
    KVOS_mutexUnlock(&free_mutex);
    KVOS_mutexDelete(&free_mutex);
}

TEST(KvosMutex, LongNamesKeepNineteenCharacters)
{
    static KVOS_mutex m;
    KVOS_mutexCreate(&m, "abcdefghijklmnopqrstuvwxy");
    // Of the 25 letters given, "a" to "s" stay, which makes 19 characters before the terminator.
    EXPECT_STREQ("abcdefghijklmnopqrs", m->name);
    KVOS_mutexDelete(&m);
}

TEST(KvosMutex, DumpListsEveryMutexWithItsState)
{
    static KVOS_mutex idle, busy;
    KVOS_mutexCreate(&idle, "dump-idle");
    KVOS_mutexCreate(&busy, "dump-busy");
    // Busy stays held across the dump, while idle is taken and released once, so the dump has to
    // show both states and a nonzero count for each.
    KVOS_mutexLock(&busy);
    KVOS_mutexLock(&idle);
    KVOS_mutexUnlock(&idle);

    std::string text = dump_mutexes();
    const std::string header = "Mutex                Address    Status     #Taken  #Blocked\n"
                               "-----------------------------------------------------------\n";
    ASSERT_EQ(0u, text.find(header));
    // The registry's own lock is the first entry and is held during the dump.
    EXPECT_EQ(header.size(), text.find("mutexListLock        0x"));
    EXPECT_NE(std::string::npos, text.find(" locked ", header.size()));
    EXPECT_NE(std::string::npos, text.find(row("dump-idle", idle, "unlocked")));
    EXPECT_NE(std::string::npos, text.find(row("dump-busy", busy, "locked")));
    // The probe is not counted.
    EXPECT_EQ(1u, idle->taken);

    size_t info_at = text.rfind("List info: ");
    ASSERT_NE(std::string::npos, info_at);
    unsigned long size = 0, capacity = 0, additions = 0, removals = 0, reallocations = 0;
    char end = 0;
    // The trailing %c makes a sixth conversion, so a result of 6 proves that all five numbers were
    // read and that a character follows the last one.
    ASSERT_EQ(6, sscanf(text.c_str() + info_at,
                        "List info: size %lu, capacity %lu, additions %lu, removals %lu reallocations %lu%c", &size,
                        &capacity, &additions, &removals, &reallocations, &end));
    EXPECT_EQ('\n', end);
    size_t rows = 0;
    // Each step jumps to the character after the next newline, so this counts the lines between
    // the header and the "List info" line.
    for (size_t at = header.size(); at < info_at; at = text.find('\n', at) + 1)
        ++rows;
    EXPECT_EQ(rows, size);
    // An entry that was added is either still listed or has been removed: 7 additions with 3 rows
    // left need 4 removals.
    EXPECT_EQ(additions - size, removals);

    KVOS_mutexUnlock(&busy);
    KVOS_mutexDelete(&busy);
    KVOS_mutexDelete(&idle);
    EXPECT_EQ(std::string::npos, dump_mutexes().find("dump-idle"));
}

TEST(KvosMutexDeathTest, MisuseIsFatalWithTheMutexName)
{
    static KVOS_mutex m;
    KVOS_mutexCreate(&m, "twice");
    // The statement runs in a child process, so the lock taken there does not exist in the parent.
    // The next case can therefore unlock a mutex that nobody holds, and the final delete finds it
    // free. The sink is set to standard error because that is the stream the pattern is matched
    // against.
    EXPECT_DEATH(
        {
            eventlog_set_sink(EVENTLOG_SINK_STDERR);
            KVOS_mutexLock(&m);
            KVOS_mutexLock(&m);
        },
        "^KVOS_mutexLock\\(\\): Mutex error for twice: Resource deadlock avoided \\(35\\)\n");
    EXPECT_DEATH(
        {
            eventlog_set_sink(EVENTLOG_SINK_STDERR);
            KVOS_mutexUnlock(&m);
        },
        "^KVOS_mutexUnlock\\(\\): Mutex error for twice: Operation not permitted \\(1\\)\n");
    KVOS_mutexDelete(&m);
}

TEST(KvosMutex, RecursiveMutexMayBeTakenTwice)
{
    static KVOS_mutex m;
    ASSERT_EQ(1, kvos_recursiveMutexCreate(&m, "recursive"));
    KVOS_mutexLock(&m);
    EXPECT_EQ(0, KVOS_mutexLock(&m));
    KVOS_mutexUnlock(&m);
    // Each lock needs its own unlock; after the first one the mutex is still held.
    KVOS_mutexUnlock(&m);
    // The nested lock counts like the first, so taken follows lock calls and not changes of owner.
    EXPECT_EQ(2u, m->taken);
    KVOS_mutexDelete(&m);
}

} // namespace
