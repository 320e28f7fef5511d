#include "kvos/kv_condition_variable.h"
#include "kvos/kv_message_queue.h"
#include "kvos/kv_this_thread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kvos/kvos_time.h"
#include "recording_channel.h"
#include "signal_helper.h"

namespace {

using namespace std::chrono;

TEST(KvConditionVariable, WaitsOnTheMonotonicClock)
{
    kv::mutex m("kv-cv");
    kv::condition_variable cv;
    std::unique_lock lock(m);
    timespec now;
    KVOS_currentTime(&now);
    EXPECT_EQ(ETIMEDOUT, cv.wait_until(lock, kvos_timespec_add_ms(now, 5)));
    EXPECT_TRUE(lock.owns_lock());

    bool ready = false;
    std::thread notifier([&] {
        std::lock_guard guard(m);
        ready = true;
        cv.notify_all();
    });
    KVOS_currentTime(&now);
    timespec deadline = kvos_timespec_add_ms(now, 10000);
    int result = 0;
    while (!ready && result == 0)
        result = cv.wait_until(lock, deadline);
    EXPECT_EQ(0, result);
    EXPECT_TRUE(ready);
    lock.unlock();
    notifier.join();
}

TEST(KvMessageQueue, PopWaitsForPushesInOrder)
{
    kv::message_queue<std::unique_ptr<int>> queue("kv-queue");
    EXPECT_TRUE(queue.empty());
    std::vector<int> received;
    std::atomic<int> tid{0};
    std::thread consumer([&] {
        tid = kvos_test::current_tid();
        for (int i = 0; i < 3; ++i)
            received.push_back(*queue.pop());
    });
    while (tid == 0)
        std::this_thread::yield();
    ASSERT_TRUE(kvos_test::wait_until_blocked(tid));
    for (int i = 1; i <= 3; ++i)
        queue.push(std::make_unique<int>(i));
    consumer.join();
    EXPECT_EQ((std::vector<int>{1, 2, 3}), received);
    EXPECT_TRUE(queue.empty());
    // Its mutex is a registered KVOS mutex under the queue's name.
    EXPECT_NE(std::string::npos, kvos_test::dump_to_string(KVOS_mutexDump).find("\nkv-queue "));
}

TEST(KvMessageQueue, LeftoverValuesAreDestroyedUnrun)
{
    auto counter = std::make_shared<int>(0);
    {
        kv::message_queue<std::function<void()>> queue("RemoteInvoker");
        queue.push([counter] { ++*counter; });
        EXPECT_EQ(2, counter.use_count());
    }
    EXPECT_EQ(1, counter.use_count());
    EXPECT_EQ(0, *counter);
}

TEST(KvThisThread, SleepsSurviveSignals)
{
    auto start = steady_clock::now();
    kv::this_thread::sleep_for(milliseconds(0));
    kv::this_thread::yield();
    EXPECT_TRUE(pthread_equal(pthread_self(), kv::this_thread::get_id()));

    kvos_test::install_counting_handler();
    kvos_test::signals_seen = 0;
    std::atomic<int> tid{0};
    std::thread interrupter = kvos_test::interrupt_when_sleeping(pthread_self(), tid, 2);
    tid = kvos_test::current_tid();
    start = steady_clock::now();
    kv::this_thread::sleep_for(milliseconds(50));
    auto slept = steady_clock::now() - start;
    interrupter.join();
    EXPECT_GE(kvos_test::signals_seen.load(), 1);
    EXPECT_GE(slept, milliseconds(50));
}

} // namespace
