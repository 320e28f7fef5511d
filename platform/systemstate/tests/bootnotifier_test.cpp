#include "systemstate/bootnotifier.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "kvos/kvos_semaphore.h"
#include "testsupport/sysroot_fixture.h"

namespace {

class BootNotifier : public testing::Test {
protected:
    BootNotifier() { bootnotifier_initialize(); }
    ~BootNotifier() override { bootnotifier_finalize(); }

    testsupport::TempSysroot root;
    evlog::Capture log;
};

TEST_F(BootNotifier, RequestLeavesAPrivateMarkerAndPosts)
{
    root.mkdir("/tmp");
    EXPECT_EQ(bootnotifier_requestBoot(), 1);
    EXPECT_EQ(bootnotifier_waitForBootRequest(), 1);
    struct stat st;
    ASSERT_EQ(stat(root.path("/tmp/requestBoot").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);

    EXPECT_EQ(bootnotifier_requestShutdown(), 1);
    EXPECT_TRUE(root.exists("/tmp/requestShutdown"));
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"bootnotifier: Boot is requested\n", "bootnotifier: Shutdown is requested\n"}));
}

TEST_F(BootNotifier, UnwritableTmpStillLogsAndPosts)
{
    // No /tmp at all under this root.
    EXPECT_EQ(bootnotifier_requestBoot(), 1);
    EXPECT_EQ(bootnotifier_waitForBootRequest(), 1);
    EXPECT_TRUE(log.contains("bootnotifier: Boot is requested\n"));
}

TEST_F(BootNotifier, PlantedLinkIsNotFollowedAndAnExistingMarkerIsKept)
{
    root.write("/config/precious", "keep me");
    root.mkdir("/tmp");
    symlink(root.path("/config/precious").c_str(), root.path("/tmp/requestBoot").c_str());
    root.write("/tmp/requestShutdown", "earlier");
    bootnotifier_requestBoot();
    bootnotifier_requestShutdown();
    EXPECT_EQ(root.read("/config/precious"), "keep me");
    EXPECT_EQ(root.read("/tmp/requestShutdown"), "earlier");

    // A link to a file that does not exist yet creates nothing either.
    unlink(root.path("/tmp/requestBoot").c_str());
    symlink(root.path("/config/new").c_str(), root.path("/tmp/requestBoot").c_str());
    bootnotifier_requestBoot();
    EXPECT_FALSE(root.exists("/config/new"));
}

} // namespace
