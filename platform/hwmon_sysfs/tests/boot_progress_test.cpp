#include "hwmon_sysfs/boot_progress.h"

#include <gtest/gtest.h>

#include "testsupport/sysroot_fixture.h"

namespace {

TEST(BootProgress, WrittenToTheScratchRegisterOfTheHardwareMonitor)
{
    testsupport::TempSysroot root;
    root.write("/etc/hwmon", "HWMON=/sys/class/hwmon/hwmon3\nOTHER=1\n");
    root.write("/sys/class/hwmon/hwmon3/hwmon_scratch1", "");

    debug_log_progress(112);
    EXPECT_EQ(root.read("/sys/class/hwmon/hwmon3/hwmon_scratch1"), "112\n");
}

} // namespace
