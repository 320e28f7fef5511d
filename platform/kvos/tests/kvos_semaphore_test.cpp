/*
 * Checks the KVOS semaphore calls: counting, names, timed waits, the deadline arithmetic and the
 * registry of handles. The calls report success in different ways, so the expected values matter:
 * the plain wait, post, reset, create and delete give 1, while the try and timed waits give 0 or
 * an errno value. Registry checks are relative to the count found at the start, so semaphores that
 * already exist do not disturb them.
 */
#include "kvos/kvos_semaphore.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "kvos/kvos_time.h"

namespace {

TEST(KvosSemaphore, CountsAndNames)
{
    static KVOS_semaphore s;
    ASSERT_EQ(1, KVOS_semaphoreCreate(&s, "sem-count", 3));
    EXPECT_STREQ("sem-count", KVOS_semaphoreGetName(&s));
    // The name is the record's first member.
    EXPECT_STREQ("sem-count", reinterpret_cast<const char*>(s));
    EXPECT_EQ(3, KVOS_semaphoreShow(&s));

    // The count goes from 3 to 1 through the two waits, then back to 3 through the two posts
    // below.
    EXPECT_EQ(1, KVOS_semaphoreWait(&s));
    EXPECT_EQ(0, KVOS_semaphoreTryWait(&s));
    EXPECT_EQ(1, KVOS_semaphoreShow(&s));
    EXPECT_EQ(1, KVOS_semaphorePost(&s));
    EXPECT_EQ(1, KVOS_semaphorePost(&s));

    // Reset drops all three available units at once, so the next attempt fails with EAGAIN instead
    // of waiting.
    EXPECT_EQ(1, KVOS_semaphoreReset(&s));
    EXPECT_EQ(0, KVOS_semaphoreShow(&s));
    EXPECT_EQ(EAGAIN, KVOS_semaphoreTryWait(&s));

    EXPECT_EQ(1, KVOS_semaphoreDelete(&s));
    EXPECT_EQ(nullptr, s);
}

TEST(KvosSemaphore, LongNamesAreCutAndKeepTheirTerminator)
{
    static KVOS_semaphore s;
    // sizeof does not evaluate its operand, so the null handle is never followed; the limit comes
    // from the record's own array.
    const size_t room = sizeof(static_cast<KVOS_semaphore>(nullptr)->name);
    std::string name(room + 100, 'n');
    // Changing letters make a cut at the wrong place visible, which a run of equal letters could
    // hide.
    for (size_t i = 0; i < name.size(); ++i)
        name[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(1, KVOS_semaphoreCreate(&s, name.c_str(), 0));
    EXPECT_EQ(std::string(KVOS_semaphoreGetName(&s)), name.substr(0, room - 1));
    EXPECT_EQ(1, KVOS_semaphoreDelete(&s));
}

TEST(KvosSemaphore, TimedWaitTimesOutOrIsWokenByAPost)
{
    static KVOS_semaphore s;
    KVOS_semaphoreCreate(&s, "sem-timed", 0);
    // With a timeout of 0 an empty semaphore reports ETIMEDOUT without a real wait.
    EXPECT_EQ(ETIMEDOUT, KVOS_semaphoreTimedWait(&s, 0));

    // The delay gives the main thread time to start waiting, but the result is the same if the
    // post comes first. The 10 second limit below matters only when the wakeup is lost.
    std::thread poster([] {
        KVOS_msleep(20);
        KVOS_semaphorePost(&s);
    });
    EXPECT_EQ(0, KVOS_semaphoreTimedWait(&s, 10000));
    poster.join();
    KVOS_semaphoreDelete(&s);
}

TEST(KvosSemaphore, DeadlinesAreNormalised)
{
    // Nanoseconds must end up between 0 and 999999999. Adding 1500 ms to 10 s and 600000000 ns
    // gives 11 s and 1100000000 ns, which carries to 12 s and 100000000 ns. Taking 1 ms from 10 s
    // and 100 ns gives -999900 ns, which borrows a second and leaves 9 s and 999000100 ns.
    struct Case {
        timespec base;
        long ms;
        timespec expected;
    } cases[] = {
        {{10, 600000000}, 1500, {12, 100000000}}, {{10, 0}, 1500, {11, 500000000}}, {{10, 999999999}, 1, {11, 999999}},
        {{10, 100}, -1, {9, 999000100}},          {{10, 0}, -1500, {8, 500000000}}, {{10, 0}, 0, {10, 0}},
    };
    for (const Case& c : cases) {
        timespec got = kvos_timespec_add_ms(c.base, c.ms);
        EXPECT_EQ(c.expected.tv_sec, got.tv_sec) << c.ms;
        EXPECT_EQ(c.expected.tv_nsec, got.tv_nsec) << c.ms;
    }
}

TEST(KvosSemaphore, RegistryListsHandlesInOrder)
{
    static KVOS_semaphore first, second, third;
    int before = KVOS_semaphoreCount();
    KVOS_semaphoreCreate(&first, "list-1", 0);
    KVOS_semaphoreCreate(&second, "list-2", 0);
    KVOS_semaphoreCreate(&third, "list-3", 0);
    EXPECT_EQ(before + 3, KVOS_semaphoreCount());

    void* all[64] = {};
    int n = KVOS_semaphoreList(all, 64);
    ASSERT_EQ(before + 3, n);
    // The list holds the addresses of the callers' handle variables, not the records they point
    // to. New entries come last, so the three made here fill the end.
    EXPECT_EQ(&first, all[n - 3]);
    EXPECT_EQ(&third, all[n - 1]);

    void* some[2] = {};
    // The second argument limits how many entries are written, and the result is that number even
    // when more are registered.
    EXPECT_EQ(2, KVOS_semaphoreList(some, 2));

    KVOS_semaphoreDelete(&second);
    EXPECT_EQ(before + 2, KVOS_semaphoreCount());
    KVOS_semaphoreDelete(&first);
    KVOS_semaphoreDelete(&third);
}

} // namespace
