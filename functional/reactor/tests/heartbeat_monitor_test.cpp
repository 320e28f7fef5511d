#include "reactor/ReactorHeartbeatMonitor.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using namespace std::chrono_literals;

// One watchdog "second" in these tests. Long enough that a busy test
// machine does not miss a healthy heartbeat, short enough for a quick test.
constexpr auto test_second = 60ms;

class RecordingMonitor : public ReactorHeartbeatMonitor {
public:
    explicit RecordingMonitor(socklib::Listener& l) : ReactorHeartbeatMonitor(l, test_second) {}
    ~RecordingMonitor() override { stop(); }

    void heartbeat_missed(std::chrono::seconds age) override
    {
        std::lock_guard lock(mutex);
        ages.push_back(age.count());
        changed.notify_all();
    }

    // Waits (without a deadline that decides the test) until `n` reports.
    std::vector<long> wait_for(size_t n)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return ages.size() >= n; });
        return ages;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<long> ages;
};

TEST(ReactorHeartbeatMonitor, BlockedReactorIsReportedOncePerSecondFromThreeOn)
{
    socklib::Listener reactor(-1);
    RecordingMonitor monitor(reactor);
    // The reactor thread does not poll: the heartbeat ages.
    std::vector<long> ages = monitor.wait_for(3);
    EXPECT_EQ(ages[0], 3);
    for (size_t i = 1; i < ages.size(); ++i)
        EXPECT_GT(ages[i], ages[i - 1]);

    // Once the reactor runs again the heartbeat is fresh and the reports
    // stop (one already under way when it resumed may still land).
    auto poll_for = [&](int seconds) {
        auto until = std::chrono::steady_clock::now() + seconds * test_second;
        while (std::chrono::steady_clock::now() < until)
            reactor.poll(5);
    };
    poll_for(1);
    {
        std::lock_guard lock(monitor.mutex);
        monitor.ages.clear();
    }
    poll_for(5);
    std::lock_guard lock(monitor.mutex);
    EXPECT_TRUE(monitor.ages.empty());
}

TEST(ReactorHeartbeatMonitor, HealthyReactorIsNotReportedAndStopsQuickly)
{
    socklib::Listener reactor(-1);
    auto monitor = std::make_unique<RecordingMonitor>(reactor);
    auto until = std::chrono::steady_clock::now() + 10 * test_second;
    while (std::chrono::steady_clock::now() < until)
        reactor.poll(5);
    {
        std::lock_guard lock(monitor->mutex);
        EXPECT_TRUE(monitor->ages.empty());
    }
    monitor.reset();               // joins the watchdog within one of its polls
    EXPECT_EQ(reactor.poll(0), 0); // the heartbeat timer is gone
}

TEST(ReactorHeartbeatMonitor, DefaultsAreTheRealSeconds)
{
    EXPECT_EQ(ReactorHeartbeatMonitor::missed_after, 3s);
    EXPECT_EQ(ReactorHeartbeatMonitor::fatal_after, 10s);
}

} // namespace
