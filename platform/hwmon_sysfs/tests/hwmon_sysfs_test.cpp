#include "hwmon_sysfs/hwmon_sysfs.h"

#include <gtest/gtest.h>

#include "eventlog/eventlog.h"
#include "testsupport/special_files.h"
#include "testsupport/sysroot_fixture.h"

namespace {

// Failed assertions are written to the event log; here it is standard error,
// where the death tests look.
const bool sink_chosen = [] {
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    return true;
}();

// The directory is read once per process; each case gets a process of its own.
TEST(HwmonSysfs, DirectoryFromTheFileAndPathsInside)
{
    EXPECT_EXIT(
        {
            testsupport::TempSysroot root;
            root.write("/etc/hwmon", "HWMON=/sys/devices/platform/hwmon/hwmon3\nOTHER=x\n");
            char buf[64];
            bool ok = std::string(hwmon_sysfs_path()) == "/sys/devices/platform/hwmon/hwmon3" &&
                      std::string(hwmon_sysfs_file_path("temp1_input", buf, sizeof buf)) ==
                          "/sys/devices/platform/hwmon/hwmon3/temp1_input";
            // Later changes to the file are not seen.
            root.write("/etc/hwmon", "HWMON=/elsewhere\n");
            ok = ok && std::string(hwmon_sysfs_path()) == "/sys/devices/platform/hwmon/hwmon3";
            exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(HwmonSysfs, MissingOrMalformedFileIsFatal)
{
    const char* contents[] = {nullptr, "HWMON=\n", "hwmon=/sys/x\n", "HWMO"};
    for (const char* content : contents) {
        EXPECT_DEATH(
            {
                testsupport::TempSysroot root;
                if (content)
                    root.write("/etc/hwmon", content);
                hwmon_sysfs_path();
            },
            "\"hwmon-sysfs path not found\" == NULL");
    }
}

TEST(HwmonSysfs, FifoInPlaceOfTheFileIsFatalWithoutBlocking)
{
    testsupport::TempSysroot root;
    testsupport::make_fifo(root, "/etc/hwmon");
    const auto run = testsupport::result_unless_stuck([] {
        hwmon_sysfs_path();
        return 0;
    });
    ASSERT_TRUE(run.has_value()) << "the read blocked";
    EXPECT_NE(run->exit_status, 0);
    EXPECT_NE(run->err.find("Refusing /etc/hwmon: not a regular file"), std::string::npos) << run->err;
    EXPECT_NE(run->err.find("\"hwmon-sysfs path not found\" == NULL"), std::string::npos) << run->err;
}

TEST(HwmonSysfs, FindGivesNullWithoutTheFileAndTheDirectoryWithIt)
{
    const char* contents[] = {nullptr, "HWMON=\n", "hwmon=/sys/x\n", "HWMO"};
    for (const char* content : contents) {
        EXPECT_EXIT(
            {
                testsupport::TempSysroot root;
                if (content)
                    root.write("/etc/hwmon", content);
                const bool missing = hwmon_sysfs_find() == nullptr;
                // Found once it is there.
                root.write("/etc/hwmon", "HWMON=/sys/hwmon1\n");
                const char* found = hwmon_sysfs_find();
                exit(missing && found != nullptr && std::string(found) == "/sys/hwmon1" ? 0 : 1);
            },
            testing::ExitedWithCode(0), "")
            << (content ? content : "(no file)");
    }
}

TEST(HwmonSysfs, ConcatMustFit)
{
    char buf[8];
    EXPECT_STREQ(hwmon_sysfs_concat("/ab", "cd", buf, sizeof buf), "/ab/cd");
    EXPECT_DEATH(hwmon_sysfs_concat("/abc", "def", buf, sizeof buf),
                 "strlen\\(path\\) \\+ strlen\\(file\\) \\+ 2 <= length");
}

} // namespace
