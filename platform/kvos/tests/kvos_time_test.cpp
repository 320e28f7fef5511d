#include "kvos/kvos_time.h"

#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "signal_helper.h"

namespace {

using namespace std::chrono;

TEST(KvosTime, MsleepLastsItsWholeTimeThroughSignals)
{
    kvos_test::install_counting_handler();
    kvos_test::signals_seen = 0;
    std::atomic<int> tid{0};
    std::thread interrupter = kvos_test::interrupt_when_sleeping(pthread_self(), tid, 3);
    tid = kvos_test::current_tid();
    auto start = steady_clock::now();
    EXPECT_EQ(0, KVOS_msleep(60));
    auto slept = steady_clock::now() - start;
    interrupter.join();
    EXPECT_GE(kvos_test::signals_seen.load(), 1);
    EXPECT_GE(slept, milliseconds(60));
}

TEST(KvosTime, ClocksCountInTheirUnits)
{
    timespec now;
    KVOS_currentTime(&now);
    int64_t first = KVOS_now64();
    // Microseconds of the same monotonic clock.
    EXPECT_GE(first, static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
    EXPECT_EQ(0, KVOS_msleep(2));
    int64_t second = KVOS_now64();
    EXPECT_GE(second - first, 2000);
    EXPECT_LT(second - first, 10000000);

    timespec cpu{};
    KVOS_threadClock(&cpu);
    EXPECT_TRUE(cpu.tv_sec > 0 || cpu.tv_nsec > 0);
    EXPECT_EQ(0, KVOS_sleep(0));
}

} // namespace
