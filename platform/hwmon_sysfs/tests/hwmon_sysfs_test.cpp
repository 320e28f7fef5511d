#include "hwmon_sysfs/hwmon_sysfs.h"

#include <gtest/gtest.h>

#include "eventlog/eventlog.h"

#include "hwmon_sysfs/boot_progress.h"
#include "testsupport/sysroot_fixture.h"

namespace {

// The directory is read once per process, as on the camera, so one test
// covers the lookup and the files made from it.
TEST(Hwmon, DirectoryFromEtcHwmonAndFilesInIt)
{
    testsupport::TempSysroot root;
    root.write("/etc/hwmon", "HWMON=/sys/class/hwmon/hwmon3\nOTHER=1\n");
    root.write("/sys/class/hwmon/hwmon3/hwmon_scratch1", "");

    EXPECT_STREQ(hwmon_sysfs_path(), "/sys/class/hwmon/hwmon3");
    char buf[64];
    EXPECT_STREQ(hwmon_sysfs_file_path("temp1_input", buf, sizeof buf),
                 "/sys/class/hwmon/hwmon3/temp1_input");

    debug_log_progress(112);
    EXPECT_EQ(root.read("/sys/class/hwmon/hwmon3/hwmon_scratch1"), "112\n");
}

TEST(HwmonDeathTest, MalformedEtcHwmonIsFatal)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    testsupport::TempSysroot root;
    root.write("/etc/hwmon", "HWMO=/sys/class/hwmon/hwmon0\n");
    EXPECT_DEATH(hwmon_sysfs_path(), "hwmon-sysfs path not found");
}

} // namespace
