/*
 * Checks how RemoteInvoker carries jobs from any thread to the one polling a Listener. Enqueuing
 * needs no invoker object: the queue is shared by the process, and jobs wait in it until some
 * invoker's listener is polled. Jobs capture locals of their test by reference, so each test has
 * to run its own jobs before it returns.
 */
#include "reactor/RemoteInvoker.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Polls until `done` holds; every poll that finds nothing waits at most a
// little, so a lost wake-up shows as a test timeout, not as a hang.
template <typename Done>
void poll_until(socklib::Listener& l, Done done)
{
    while (!done())
        l.poll(100);
}

TEST(RemoteInvoker, JobPostedBeforeConstructionRunsOnTheFirstPoll)
{
    int ran = 0;
    RemoteInvoker::enqueue([&] { ++ran; });
    socklib::Listener l(-1);
    RemoteInvoker invoker(l);
    // A zero timeout must already find the event, so the earlier post is not lost for want of an
    // invoker.
    EXPECT_EQ(l.poll(0), 1);
    EXPECT_EQ(ran, 1);
}

TEST(RemoteInvoker, JobsFromSeveralThreadsRunOnceInOrderOnTheReactorThread)
{
    socklib::Listener l(-1);
    RemoteInvoker invoker(l);
    constexpr int producers = 4, per_producer = 2000;
    std::vector<std::vector<int>> seen(producers);
    pthread_t reactor = pthread_self();
    // Atomic because it would be raised on a wrong thread; the vectors need no lock as long as
    // jobs run on the reactor thread.
    std::atomic<int> off_thread{0};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
        // The producer number is copied, as the loop changes p while the thread runs.
        threads.emplace_back([&, p] {
            for (int i = 0; i < per_producer; ++i)
                RemoteInvoker::enqueue([&, p, i] {
                    if (!pthread_equal(pthread_self(), reactor))
                        ++off_thread;
                    seen[static_cast<size_t>(p)].push_back(i);
                });
        });
    }
    auto total = [&] {
        size_t n = 0;
        for (auto& s : seen)
            n += s.size();
        return n;
    };
    // Polling starts while producers may still be posting, so enqueues race with drains until all
    // 4 * 2000 = 8000 jobs have run.
    poll_until(l, [&] { return total() == producers * per_producer; });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(off_thread, 0);
    // Order is promised per producer only; how the four streams interleave is left open.
    for (auto& s : seen) {
        ASSERT_EQ(s.size(), static_cast<size_t>(per_producer));
        for (int i = 0; i < per_producer; ++i)
            ASSERT_EQ(s[static_cast<size_t>(i)], i);
    }
    // Wake-ups can outlast the jobs they announced, so poll until no event is left.
    while (l.poll(0) > 0) {
    }
}

TEST(RemoteInvoker, JobPostedByAJobRunsInTheSameDrain)
{
    socklib::Listener l(-1);
    RemoteInvoker invoker(l);
    std::vector<int> order;
    // Job 2 is already queued when job 1 posts the third, hence the order 1, 2, 3.
    RemoteInvoker::enqueue([&] {
        order.push_back(1);
        RemoteInvoker::enqueue([&] { order.push_back(3); });
    });
    RemoteInvoker::enqueue([&] { order.push_back(2); });
    EXPECT_EQ(l.poll(0), 1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // The extra wake-up gives one more, empty drain.
    EXPECT_EQ(l.poll(0), 1);
    EXPECT_EQ(l.poll(0), 0);
}

TEST(RemoteInvoker, NothingIsLostAcrossShutdown)
{
    std::vector<int> ran;
    {
        socklib::Listener l(-1);
        RemoteInvoker invoker(l);
        RemoteInvoker::enqueue([&] { ran.push_back(1); });
        l.poll(0);
        // Posted while the reactor is going down: kept for the next one.
        RemoteInvoker::enqueue([&] { ran.push_back(2); });
    }
    std::thread late([&] { RemoteInvoker::enqueue([&] { ran.push_back(3); }); });
    late.join();
    // Jobs 2 and 3 are still waiting: neither destroying the invoker nor posting without one runs
    // them.
    EXPECT_EQ(ran, std::vector<int>{1});
    socklib::Listener l(-1);
    RemoteInvoker invoker(l);
    poll_until(l, [&] { return ran.size() == 3; });
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

TEST(RemoteInvoker, ThrowingJobLeavesTheRestQueued)
{
    std::vector<int> ran;
    {
        socklib::Listener l(-1);
        RemoteInvoker invoker(l);
        RemoteInvoker::enqueue([] { throw std::runtime_error("stop"); });
        RemoteInvoker::enqueue([&] { ran.push_back(1); });
        // The exception leaves through poll(), and the throwing job is gone from the queue, since
        // the next invoker runs only the others.
        EXPECT_THROW(l.poll(0), std::runtime_error);
        EXPECT_TRUE(ran.empty());
    }
    socklib::Listener l(-1);
    RemoteInvoker invoker(l);
    RemoteInvoker::enqueue([&] { ran.push_back(2); });
    poll_until(l, [&] { return ran.size() == 2; });
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST(RemoteInvoker, EmptyJobThrowsBadFunctionCall)
{
    socklib::Listener l(-1);
    RemoteInvoker invoker(l);
    // Enqueuing an empty function is accepted; the error appears only when the reactor calls it.
    RemoteInvoker::enqueue(std::function<void()>());
    EXPECT_THROW(l.poll(0), std::bad_function_call);
}

} // namespace
