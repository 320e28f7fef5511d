/*
 * Checks the bounded pointer queue: refusal when full, order, timeouts, wakeups between threads
 * and the table dump. Blocking and try calls report success as 1, the timed calls as 0 or
 * ETIMEDOUT, and the try form of dequeue returns the item itself. The wakeup test changes the
 * queue only after the other thread is seen to be blocked. The dump test fills the shared table of
 * listed queues, so it must destroy what it created.
 */
#include "kvos/kvos_ptrq.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "recording_channel.h"
#include "thread_probe.h"

namespace {

using namespace std::chrono;

// Turns a number into a pointer value that serves as a label; these tests compare it and do not
// follow it.
void* item(intptr_t n)
{
    return reinterpret_cast<void*>(n);
}

std::string dump_queues()
{
    return kvos_test::dump_to_string(KVOS_ptrq_dump);
}

TEST(PtrQueue, FullQueueRefusesAndTimesOut)
{
    KVOS_ptrq* q = KVOS_ptrq_create("full", 2);
    EXPECT_STREQ("full", KVOS_ptrq_name(q));
    EXPECT_EQ(1, KVOS_ptrq_try_enqueue(q, item(1)));
    EXPECT_EQ(1, KVOS_ptrq_try_enqueue(q, item(2)));
    EXPECT_EQ(0, KVOS_ptrq_try_enqueue(q, item(3)));

    auto start = steady_clock::now();
    EXPECT_EQ(ETIMEDOUT, KVOS_ptrq_timed_enqueue(q, item(3), 30));
    EXPECT_GE(steady_clock::now() - start, milliseconds(30));

    // Taking one item makes room, so the same timed call that just expired now succeeds.
    EXPECT_EQ(item(1), KVOS_ptrq_try_dequeue(q));
    EXPECT_EQ(0, KVOS_ptrq_timed_enqueue(q, item(3), 30));
    KVOS_ptrq_destroy(q);
}

TEST(PtrQueue, ItemsKeepTheirOrderAcrossTheWrap)
{
    KVOS_ptrq* q = KVOS_ptrq_create("wrap", 3);
    std::vector<intptr_t> out;
    intptr_t next = 1;
    // Each round puts in two items and takes out two, so eight items pass through three places and
    // the positions must wrap. The two forms of dequeue alternate to show that they share one
    // order.
    for (int round = 0; round < 4; ++round) {
        ASSERT_EQ(1, ptrqueue_enqueue(q, item(next++)));
        ASSERT_EQ(1, ptrqueue_enqueue(q, item(next++)));
        void* taken = nullptr;
        ASSERT_EQ(1, KVOS_ptrq_dequeue(q, &taken));
        out.push_back(reinterpret_cast<intptr_t>(taken));
        ASSERT_EQ(0, KVOS_ptrq_timed_dequeue(q, &taken, 0));
        out.push_back(reinterpret_cast<intptr_t>(taken));
    }
    EXPECT_EQ((std::vector<intptr_t>{1, 2, 3, 4, 5, 6, 7, 8}), out);
    KVOS_ptrq_destroy(q);
}

TEST(PtrQueue, EmptyQueueAndNullItems)
{
    KVOS_ptrq* q = KVOS_ptrq_create(nullptr, 4);
    // A queue may be made without a name, and null is then what comes back.
    EXPECT_EQ(nullptr, KVOS_ptrq_name(q));
    EXPECT_EQ(nullptr, KVOS_ptrq_try_dequeue(q));
    // The marker value shows that a timed-out dequeue leaves the caller's variable as it was.
    void* out = item(99);
    EXPECT_EQ(ETIMEDOUT, KVOS_ptrq_timed_dequeue(q, &out, 0));
    EXPECT_EQ(item(99), out);

    // Null is an item like any other (a stop message for many owners).
    EXPECT_EQ(1, KVOS_ptrq_try_enqueue(q, nullptr));
    EXPECT_EQ(1, KVOS_ptrq_try_enqueue(q, item(5)));
    // Null from the try form can mean an empty queue or a stored null. That item 5 comes next
    // proves the null was really taken out; the timed form tells the cases apart by its result.
    EXPECT_EQ(nullptr, KVOS_ptrq_try_dequeue(q));
    EXPECT_EQ(0, KVOS_ptrq_timed_dequeue(q, &out, 0));
    EXPECT_EQ(item(5), out);
    KVOS_ptrq_destroy(q);
}

TEST(PtrQueue, WaitersWakeAcrossThreads)
{
    KVOS_ptrq* q = KVOS_ptrq_create("wake", 1);
    std::atomic<int> tid{0};
    // The consumer writes this and result without a lock; the main thread reads them only after
    // join(), which orders the accesses.
    void* received = nullptr;
    int result = -1;
    std::thread consumer([&] {
        tid = kvos_test::current_tid();
        result = KVOS_ptrq_timed_dequeue(q, &received, 10000);
    });
    while (tid == 0)
        std::this_thread::yield();
    // Waiting until the consumer sleeps makes the enqueue below exercise the wakeup and not just a
    // queue that already has an item.
    ASSERT_TRUE(kvos_test::wait_until_blocked(tid));
    EXPECT_EQ(1, KVOS_ptrq_try_enqueue(q, item(7)));
    consumer.join();
    EXPECT_EQ(0, result);
    EXPECT_EQ(item(7), received);

    // A blocked producer goes on once a consumer makes room.
    KVOS_ptrq_try_enqueue(q, item(1));
    // Cleared before the producer starts, or the loop below would pass at once with the consumer's
    // old id.
    tid = 0;
    std::thread producer([&] {
        tid = kvos_test::current_tid();
        result = ptrqueue_enqueue(q, item(2));
    });
    while (tid == 0)
        std::this_thread::yield();
    ASSERT_TRUE(kvos_test::wait_until_blocked(tid));
    void* first = nullptr;
    EXPECT_EQ(1, KVOS_ptrq_dequeue(q, &first));
    producer.join();
    // The blocked enqueue finishes with 1 after the dequeue made room, and its item is then the
    // only one left.
    EXPECT_EQ(1, result);
    EXPECT_EQ(item(1), first);
    EXPECT_EQ(item(2), KVOS_ptrq_try_dequeue(q));
    KVOS_ptrq_destroy(q);
}

TEST(PtrQueue, DumpListsQueuesInTableOrderUpToAHundred)
{
    KVOS_ptrq* led = KVOS_ptrq_create("LED_TASK_QUEUE", 10);
    KVOS_ptrq_try_enqueue(led, item(1));
    std::string text = dump_queues();
    EXPECT_EQ(0u, text.find("Name           Max       Curr      \n"));
    // The name column is 14 wide, which this name fills exactly, and the two numbers are padded to
    // 10.
    EXPECT_NE(std::string::npos, text.find("\nLED_TASK_QUEUE 10        1         \n"));

    // Fill the table; the queue past it works but is not listed.
    std::vector<KVOS_ptrq*> fillers;
    auto listed = [] {
        // Each line ends in a newline, so the count less the header line is the number of listed
        // queues.
        std::string text = dump_queues();
        return std::count(text.begin(), text.end(), '\n') - 1;
    };
    // Filling up to the limit, instead of adding a fixed number, also works when other queues are
    // already listed. Each filler adds one row, which ends the loop.
    while (listed() < 100)
        fillers.push_back(KVOS_ptrq_create("filler", 1));
    KVOS_ptrq* unlisted = KVOS_ptrq_create("unlisted", 1);
    EXPECT_EQ(std::string::npos, dump_queues().find("unlisted"));
    EXPECT_EQ(1, KVOS_ptrq_try_enqueue(unlisted, item(1)));
    EXPECT_EQ(item(1), KVOS_ptrq_try_dequeue(unlisted));

    // Destroying a listed queue frees its slot for the next one.
    KVOS_ptrq_destroy(led);
    // The new queue gets the freed slot; the unlisted one, though older, was not moved into it.
    KVOS_ptrq* again = KVOS_ptrq_create("again", 1);
    EXPECT_NE(std::string::npos, dump_queues().find("\nagain          1         0         \n"));

    KVOS_ptrq_destroy(again);
    KVOS_ptrq_destroy(unlisted);
    // The fillers must go, or queues made later in this process would find no free slot in the
    // table.
    for (KVOS_ptrq* f : fillers)
        KVOS_ptrq_destroy(f);
}

} // namespace
