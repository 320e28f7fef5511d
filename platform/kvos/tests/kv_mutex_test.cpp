#include "kvos/kv_mutex.h"
#include "kvos/kv_timed_mutex.h"

#include <atomic>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kvos/kvos_time.h"
#include "recording_channel.h"

namespace {

// Holds a lockable on another thread until released.
template <typename Lockable>
class Holder {
public:
    explicit Holder(Lockable& lockable)
        : thread_([this, &lockable] {
              lockable.lock();
              held_ = true;
              while (!release_)
                  std::this_thread::yield();
              lockable.unlock();
          })
    {
        while (!held_)
            std::this_thread::yield();
    }
    ~Holder()
    {
        release_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> held_{false};
    std::atomic<bool> release_{false};
    std::thread thread_;
};

template <typename Lockable>
void expect_system_error(int error, const char* text, Lockable&& call)
{
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << text;
    } catch (const std::system_error& e) {
        EXPECT_EQ(error, e.code().value());
        std::string expected = std::string(text) + ": error(" + std::to_string(error) + ")";
        EXPECT_EQ(expected, std::string(e.what()).substr(0, expected.size()));
    }
}

TEST(KvMutex, IsANamedCountedKvosMutex)
{
    kv::mutex m("kv-mutex-with-a-long-name");
    {
        std::lock_guard lock(m);
        std::string table = kvos_test::dump_to_string(KVOS_mutexDump);
        std::string line = kvos_test::line_starting(table, "kv-mutex-with-a-lon ");
        ASSERT_FALSE(line.empty()) << table;
        EXPECT_NE(std::string::npos, line.find("   locked        1         0\n")) << line;
    }
    {
        Holder holder(m);
        EXPECT_FALSE(m.try_lock());
    }
    EXPECT_TRUE(m.try_lock());
    EXPECT_FALSE(m.try_lock()); // also when the caller holds it
    m.unlock();
    std::string line = kvos_test::line_starting(kvos_test::dump_to_string(KVOS_mutexDump), "kv-mutex-with-a-lon ");
    // The holder's lock and the one successful try-lock; the refused ones are not counted.
    EXPECT_NE(std::string::npos, line.find(" unlocked        3         0\n")) << line;
}

TEST(KvMutex, MisuseThrowsWithTheOperation)
{
    kv::mutex m("kv-misuse");
    m.lock();
    expect_system_error(EDEADLK, "void kv::mutex::lock()", [&] { m.lock(); });
    m.unlock();
    expect_system_error(EPERM, "void kv::mutex::unlock()", [&] { m.unlock(); });

    kv::timed_mutex t("kv-timed-misuse");
    t.lock();
    expect_system_error(EDEADLK, "void kv::timed_mutex::lock()", [&] { t.lock(); });
    t.unlock();
    expect_system_error(EPERM, "void kv::timed_mutex::unlock()", [&] { t.unlock(); });
}

TEST(KvMutex, DestroyingALockedMutexEndsTheProcess)
{
    EXPECT_DEATH(
        {
            // The report goes to standard output; the death test reads stderr.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            auto* m = new kv::mutex("kv-doomed");
            m->lock();
            delete m;
        },
        "^kv::mutex::~mutex\\(\\): error\\(16\\)");
}

TEST(KvTimedMutex, TryLockUntilAPastDeadline)
{
    kv::timed_mutex m("kv-timed");
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    timespec past = kvos_timespec_add_ms(now, -1000);
    {
        Holder holder(m);
        EXPECT_FALSE(m.try_lock());
        EXPECT_FALSE(m.try_lock_until(past));
    }
    EXPECT_TRUE(m.try_lock_until(past));
    m.unlock();
    {
        std::unique_lock lock(m);
        EXPECT_TRUE(lock.owns_lock());
    }
}

} // namespace
