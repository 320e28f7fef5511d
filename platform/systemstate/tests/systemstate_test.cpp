#include "systemstate/systemstate.h"

#include <climits>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testsupport/sysroot_fixture.h"

namespace {

const char dir[] = "/run/systemstate";

class SystemState : public testing::Test {
protected:
    SystemState() { root.mkdir("/run"); }
    ~SystemState() override { systemstate_fini(); }

    std::string status() const { return root.read("/run/systemstate/system-status"); }
    static std::string in_dir(const char* name)
    {
        std::string path = dir;
        path.append("/").append(name);
        return path;
    }
    std::string link_target(const char* name) const
    {
        char buf[PATH_MAX];
        ssize_t n = readlink(root.path(in_dir(name)).c_str(), buf, sizeof buf);
        return n < 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
    }
    bool present(const char* name) const { return root.exists(in_dir(name)); }

    testsupport::TempSysroot root;
};

TEST_F(SystemState, InitDropsTheLinksOfThePreviousRun)
{
    root.mkdir(dir);
    root.write("/run/systemstate/system-status", "APPREADY\n");
    symlink("system-status", root.path("/run/systemstate/system-ready").c_str());
    symlink("system-status", root.path("/run/systemstate/system-appready").c_str());
    systemstate_init(dir);
    EXPECT_TRUE(systemstate_is_inited());
    EXPECT_EQ(status(), "BOOTING\n");
    EXPECT_FALSE(present("system-ready"));
    EXPECT_FALSE(present("system-appready"));
}

TEST_F(SystemState, ReadyIsWrittenOnceWithItsLink)
{
    systemstate_init(dir);
    systemstate_ready();
    EXPECT_EQ(status(), "READY\n");
    EXPECT_EQ(link_target("system-ready"), "system-status");
    // A second report finds the link in place and writes nothing.
    root.write("/run/systemstate/system-status", "MARK\n");
    systemstate_ready();
    EXPECT_EQ(status(), "MARK\n");
    EXPECT_FALSE(present("system-appready"));
}

TEST_F(SystemState, AppReadyWaitsForReadyThenBothAreWritten)
{
    systemstate_init(dir);
    systemstate_appready();
    EXPECT_EQ(status(), "BOOTING\n");
    EXPECT_FALSE(present("system-appready"));
    systemstate_ready();
    EXPECT_EQ(status(), "APPREADY\n");
    EXPECT_EQ(link_target("system-ready"), "system-status");
    EXPECT_EQ(link_target("system-appready"), "system-status");
}

TEST_F(SystemState, RebootAndErrorWords)
{
    systemstate_init(dir);
    systemstate_error();
    EXPECT_EQ(status(), "ERROR STATE\n");
    systemstate_reboot();
    EXPECT_EQ(status(), "REBOOT\n");
    systemstate_fini();
    EXPECT_FALSE(systemstate_is_inited());
}

TEST_F(SystemState, StatusIsReplacedWholeNeverRewrittenInPlace)
{
    systemstate_init(dir);
    int old = open(root.path("/run/systemstate/system-status").c_str(), O_RDONLY);
    ASSERT_GE(old, 0);
    systemstate_reboot();
    char buf[32] = "";
    ssize_t n = pread(old, buf, sizeof buf - 1, 0);
    close(old);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<size_t>(n) : 0), "BOOTING\n");
    EXPECT_EQ(status(), "REBOOT\n");
    // No temporary file is left behind.
    EXPECT_EQ(system(("test $(ls " + root.path(dir) + " | wc -l) -eq 1").c_str()), 0);
}

TEST_F(SystemState, ARegularFileInPlaceOfTheDirectoryIsFatal)
{
    root.write(dir, "not a directory");
    EXPECT_DEATH(systemstate_init(dir), "systemstate: /run/systemstate is not a directory");
}

TEST_F(SystemState, MaintenanceMarkersAbortAtTheirPoints)
{
    root.write("/config/test-maintenance-mode-early", "");
    EXPECT_DEATH(systemstate_init(dir), "Deliberately crashing to test maintenance mode \\(early\\)");
}

TEST_F(SystemState, MaintenanceMarkerStopsReadyBeforeAnythingIsWritten)
{
    // Forked in place, so that the child writes into this test's root.
    GTEST_FLAG_SET(death_test_style, "fast");
    systemstate_init(dir);
    root.write("/config/test-maintenance-mode", "");
    EXPECT_DEATH(systemstate_ready(), "Deliberately crashing to test maintenance mode\n");
    EXPECT_EQ(status(), "BOOTING\n");
    EXPECT_FALSE(present("system-ready"));
}

TEST_F(SystemState, LateMarkerAbortsAfterTheStateWasWritten)
{
    GTEST_FLAG_SET(death_test_style, "fast");
    systemstate_init(dir);
    systemstate_ready();
    root.write("/config/test-maintenance-mode-late", "");
    EXPECT_DEATH(systemstate_appready(), "Deliberately crashing to test maintenance mode \\(late\\)");
    EXPECT_EQ(status(), "APPREADY\n");
}

} // namespace
