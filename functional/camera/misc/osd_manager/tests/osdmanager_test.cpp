#include "osd_manager/osdmanager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "boardtest/board_test.h"
#include "osd_simple/osd_display.h"

namespace {

// Counts the calls of the callbacks and lets a test wait for refresh passes.
struct Calls {
    std::mutex mutex;
    std::condition_variable changed;
    int refreshed = 0;
    int destroyed = 0;

    void wait_for_refreshes(int count)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return refreshed >= count; });
    }
};

void count_refresh(void* context, int*)
{
    auto* c = static_cast<Calls*>(context);
    std::lock_guard lock(c->mutex);
    ++c->refreshed;
    c->changed.notify_all();
}

void count_destroy(void* context)
{
    auto* c = static_cast<Calls*>(context);
    std::lock_guard lock(c->mutex);
    ++c->destroyed;
}

void remove_me(void* context, int* remove)
{
    count_refresh(context, remove);
    *remove = 1;
}

class OsdManagerTest : public boardtest::BoardTest {
protected:
    void SetUp() override
    {
        BoardTest::SetUp();
        osd_manager_init();
    }
    void TearDown() override
    {
        osd_manager_stop();
        osd_manager_exit();
        BoardTest::TearDown();
    }
};

TEST_F(OsdManagerTest, AddingNeedsAStartedManagerAndARefreshCallback)
{
    Calls c;
    EXPECT_EQ(osd_manager_add_window(count_refresh, nullptr, &c), 0);
    osd_manager_stop(); // not started: nothing to do
    ASSERT_EQ(osd_manager_start("OSD manager", 0x40000), 0);
    EXPECT_TRUE(osd_is_init);
    EXPECT_EQ(osd_manager_add_window(nullptr, nullptr, &c), 0);
    EXPECT_EQ(osd_manager_add_window(count_refresh, count_destroy, &c), 1);
    c.wait_for_refreshes(2);
    osd_manager_stop();
    EXPECT_FALSE(osd_is_init);
    EXPECT_EQ(c.destroyed, 1);
    EXPECT_EQ(osd_manager_add_window(count_refresh, nullptr, &c), 0);
}

TEST_F(OsdManagerTest, EntryAskingToGoIsCalledOnceAndTheNextStillRefreshed)
{
    Calls once;
    Calls next;
    ASSERT_EQ(osd_manager_start("OSD manager", 0x40000), 0);
    osd_manager_add_window(remove_me, count_destroy, &once);
    osd_manager_add_window(count_refresh, count_destroy, &next);
    next.wait_for_refreshes(3);
    osd_manager_stop();
    EXPECT_EQ(once.refreshed, 1);
    EXPECT_EQ(once.destroyed, 1);
    EXPECT_EQ(next.destroyed, 1);
}

TEST_F(OsdManagerTest, RemovingACallbackRemovesEveryEntryOfIt)
{
    Calls twice;
    Calls other;
    ASSERT_EQ(osd_manager_start("OSD manager", 0x40000), 0);
    osd_manager_add_window(count_refresh, count_destroy, &twice);
    osd_manager_add_window(count_refresh, count_destroy, &twice);
    osd_manager_add_window(remove_me, nullptr, &other);
    osd_manager_remove_window(count_refresh);
    EXPECT_EQ(twice.destroyed, 2);
    const int after_removal = twice.refreshed;
    Calls witness;
    osd_manager_add_window(remove_me, nullptr, &witness);
    witness.wait_for_refreshes(1);
    osd_manager_stop();
    EXPECT_EQ(twice.refreshed, after_removal);
}

// Entries own a heap context that their destroy callback frees; the
// sanitizer build reports any refresh of an entry after its removal.
void touch(void* context, int*)
{
    ++*static_cast<int*>(context);
}
void release(void* context)
{
    delete static_cast<int*>(context);
}

TEST_F(OsdManagerTest, RestartsWhileAnotherThreadAddsAndRemovesTouchNoRemovedWindow)
{
    std::atomic<bool> done{false};
    std::thread churn([&done] {
        while (!done.load()) {
            for (int i = 0; i < 10; ++i) {
                int* context = new int(0);
                if (!osd_manager_add_window(touch, release, context))
                    delete context;
            }
            osd_manager_remove_window(touch);
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 4; ++round) {
        Calls pass;
        ASSERT_EQ(osd_manager_start("OSD manager", 0x40000), 0);
        osd_manager_add_window(remove_me, nullptr, &pass);
        pass.wait_for_refreshes(1);
        osd_manager_stop();
    }
    done.store(true);
    churn.join();
}

} // namespace
