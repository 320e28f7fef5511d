/*
 * Checks KVOS sleeping and clock reading, first against the real clock and then against a
 * simulated one. The real-clock tests rely mainly on lower bounds, since a busy machine may
 * oversleep. The simulated clock is installed through KVOS_setClock(), after which sleeps and
 * readings go through its two callbacks and can be compared exactly. It has to be removed again
 * before the test returns, because it lives on that test's stack.
 */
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
    // Publishing the id releases the interrupter, which waits for a nonzero value before it sends
    // signals.
    tid = kvos_test::current_tid();
    auto start = steady_clock::now();
    EXPECT_EQ(0, KVOS_msleep(60));
    auto slept = steady_clock::now() - start;
    interrupter.join();
    // One signal is enough to prove an interruption; how many of the three fall within the sleep
    // depends on scheduling.
    EXPECT_GE(kvos_test::signals_seen.load(), 1);
    EXPECT_GE(slept, milliseconds(60));
}

TEST(KvosTime, ClocksCountInTheirUnits)
{
    timespec now;
    // This reading is taken first, so the later KVOS_now64() value cannot be smaller once both are
    // in microseconds.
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

// A simulated clock: sleeping advances it, and every reader of KVOS time
// sees the same instant.
struct SimClock {
    int64_t ns = 5'000'000'000;
    int64_t slept_ns = 0;
    static void now(void* ctx, clockid_t which, timespec* out)
    {
        // Wall time is the simulated time plus a fixed offset, so a reader that asks for the wrong
        // clock gets a clearly different value.
        const int64_t t = static_cast<SimClock*>(ctx)->ns + (which == CLOCK_REALTIME ? 1'700'000'000'000'000'000 : 0);
        *out = {static_cast<time_t>(t / 1'000'000'000), static_cast<long>(t % 1'000'000'000)};
    }
    static void sleep(void* ctx, timespec duration)
    {
        const int64_t ns = static_cast<int64_t>(duration.tv_sec) * 1'000'000'000 + duration.tv_nsec;
        static_cast<SimClock*>(ctx)->ns += ns;
        static_cast<SimClock*>(ctx)->slept_ns += ns;
    }
};

TEST(KvosTime, AnInstalledClockServesEveryCallUntilRemoved)
{
    SimClock sim;
    const kvos_clock clock = {SimClock::now, SimClock::sleep, &sim};
    // KVOS_setClock() returns the clock it replaces; null means none was installed.
    EXPECT_EQ(KVOS_setClock(&clock), nullptr);

    EXPECT_EQ(KVOS_now64(), 5'000'000);
    EXPECT_EQ(0, KVOS_sleep(120));
    EXPECT_EQ(0, KVOS_msleep(1500));
    EXPECT_EQ(0, KVOS_usleep(2'000'001));
    // 120 s, 1500 ms and 2000001 us add up to 123.500001 s.
    EXPECT_EQ(sim.slept_ns, 123'500'001'000);
    timespec now{};
    KVOS_currentTime(&now);
    EXPECT_EQ(now.tv_sec, 5 + 123);
    EXPECT_EQ(now.tv_nsec, 500'001'000);
    KVOS_wallTime(&now);
    // The simulated clock started at 5 s and slept for 123 whole seconds, which gives the 128
    // added to the offset.
    EXPECT_EQ(now.tv_sec, 1'700'000'000 + 128);

    // The very pointer that was installed comes back, so the structure must stay alive until this
    // call.
    EXPECT_EQ(KVOS_setClock(nullptr), &clock);
    const int64_t real = KVOS_now64();
    EXPECT_EQ(0, KVOS_msleep(2));
    EXPECT_GE(KVOS_now64() - real, 2000);
    // The unchanged total proves that the last sleep ran on the real clock.
    EXPECT_EQ(sim.slept_ns, 123'500'001'000);
}

} // namespace
