#include "kvos/kv_thread.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sched.h>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "capabilities.h"
#include "kvos/kvos_task.h"
#include "recording_channel.h"
#include "thread_probe.h"

namespace {

struct Seen {
    int tid = 0;
    std::string comm;
    std::string table;
    stack_t signal_stack{};
    int policy = -1;
    int priority = -1;
};

void look_at_self(Seen* seen, int extra)
{
    seen->tid = kvos_test::current_tid() + extra;
    seen->comm = kvos_test::kernel_name(kvos_test::current_tid());
    seen->table = kvos_test::dump_to_string(KVOS_taskDump);
    sigaltstack(nullptr, &seen->signal_stack);
    sched_param param{};
    pthread_getschedparam(pthread_self(), &seen->policy, &param);
    seen->priority = param.sched_priority;
}

TEST(KvThread, RunsNamedEquippedAndRegistered)
{
    Seen seen;
    kv::thread::attributes attributes;
    kv::thread thread("kv-thread-with-long-name", attributes, look_at_self, &seen, 0);
    EXPECT_TRUE(thread.joinable());
    thread.join();
    EXPECT_FALSE(thread.joinable());

    EXPECT_EQ("kv-thread-with-", seen.comm);
    EXPECT_EQ(0x10000u, seen.signal_stack.ss_size);
    std::string line = kvos_test::line_starting(seen.table, "kv-thread-with-long-name ");
    ASSERT_FALSE(line.empty()) << seen.table;
    EXPECT_NE(std::string::npos, line.find(" " + std::to_string(seen.tid) + " 0x")) << line;
    EXPECT_EQ(std::string::npos, kvos_test::dump_to_string(KVOS_taskDump).find("kv-thread-with-long-name"));
}

TEST(KvThread, DetachAndMove)
{
    std::atomic<bool> ran{false};
    kv::thread::attributes attributes;
    kv::thread empty;
    EXPECT_FALSE(empty.joinable());
    empty = kv::thread("kv-moved", attributes, [&ran] { ran = true; });
    EXPECT_TRUE(empty.joinable());
    kv::thread other(std::move(empty));
    EXPECT_FALSE(empty.joinable());
    other.detach();
    EXPECT_FALSE(other.joinable());
    while (!ran)
        std::this_thread::yield();
    EXPECT_GE(kv::thread::hardware_concurrency(), 1u);
}

TEST(KvThreadDeathTest, AnUnjoinedThreadEndsTheProcess)
{
    EXPECT_DEATH(
        {
            kv::thread::attributes attributes;
            kv::thread thread("kv-unjoined", attributes, [] {});
        },
        "");
}

TEST(KvThreadAttributes, StackSizesAddAPageAndRoundUp)
{
    // Each size also holds the program's thread-local block.
    const auto pages = [](size_t bytes) { return (bytes + kvos_static_tls_size() + 4095) / 4096 * 4096; };
    kv::thread::attributes attributes;
    EXPECT_EQ(pages(36864), attributes.get_stack_size());
    attributes.set_stack_size(1);
    EXPECT_EQ(pages(20480), attributes.get_stack_size());
    attributes.set_stack_size(40000);
    EXPECT_EQ(pages(44096), attributes.get_stack_size());
    attributes.set_stack_size(0);
    EXPECT_EQ(pages(44096), attributes.get_stack_size());
}

TEST(KvThreadAttributes, SchedulingMap)
{
    using T = kv::thread;
    struct {
        T::scheduler_policy policy;
        T::scheduler_priority priority;
        int expected_policy;
        int expected_priority;
    } cases[] = {
        {T::policy_round_robin, T::priority_elevated, SCHED_RR, 20},
        {T::policy_round_robin, T::priority_high, SCHED_RR, 30},
        {T::policy_round_robin, T::priority_normal, SCHED_RR, 1},
        {T::policy_time_sharing, T::priority_high, SCHED_OTHER, 0},
        {static_cast<T::scheduler_policy>(7), T::priority_normal, SCHED_OTHER, 0},
    };
    for (const auto& c : cases) {
        T::scheduling got = T::scheduling_for(c.policy, c.priority, 1, 99);
        EXPECT_EQ(c.expected_policy, got.policy);
        EXPECT_EQ(c.expected_priority, got.priority);
    }
    // Clamped into the system's range.
    EXPECT_EQ(25, T::scheduling_for(T::policy_round_robin, T::priority_high, 1, 25).priority);
    try {
        T::scheduling_for(T::policy_invalid, T::priority_normal, 1, 99);
        ADD_FAILURE() << "policy 0 accepted";
    } catch (const std::system_error& e) {
        EXPECT_EQ(EINVAL, e.code().value());
    }
}

TEST(KvThreadAttributes, RoundRobinThreadAsRoot)
{
    if (!is_scheduler_changes_allowed())
        GTEST_SKIP() << "needs root";
    kv::thread::attributes attributes;
    EXPECT_THROW(attributes.set_scheduler(kv::thread::policy_invalid, kv::thread::priority_normal), std::system_error);
    attributes.set_scheduler(kv::thread::policy_round_robin, kv::thread::priority_high);
    Seen seen;
    try {
        kv::thread thread("kv-rr", attributes, look_at_self, &seen, 0);
        thread.join();
    } catch (const std::system_error& e) {
        GTEST_SKIP() << "this machine refuses SCHED_RR to root: " << e.what();
    }
    EXPECT_EQ(SCHED_RR, seen.policy);
    EXPECT_EQ(30, seen.priority);
}

TEST(KvThreadDeathTest, SchedulingOutsideRoot)
{
    // Without root the call ends before any check.
    EXPECT_EXIT(
        {
            if (geteuid() == 0 && seteuid(65534) != 0)
                _exit(2);
            kv::thread::attributes attributes;
            attributes.set_scheduler(kv::thread::policy_invalid, kv::thread::priority_normal);
            _exit(0);
        },
        testing::ExitedWithCode(0), "");

    // Root on a machine that refuses real-time classes: creation throws.
    if (is_scheduler_changes_allowed()) {
        EXPECT_EXIT(
            {
                if (!kvos_test::drop_sys_nice())
                    _exit(2);
                kv::thread::attributes attributes;
                attributes.set_scheduler(kv::thread::policy_round_robin, kv::thread::priority_high);
                try {
                    kv::thread thread("kv-refused", attributes, [] {});
                    thread.join();
                } catch (const std::system_error& e) {
                    _exit(e.code().value() == EPERM ? 0 : 3);
                }
                _exit(4);
            },
            testing::ExitedWithCode(0), "");
    }
}

} // namespace
