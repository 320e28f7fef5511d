#include "hwmon_sysfs/boot_progress.h"

#include <cstdio>
#include <string>

#include "hwmon_sysfs/hwmon_sysfs.h"
#include "kvpath/sysroot.h"

extern "C" void debug_log_progress(int n)
{
    char logical[256];
    hwmon_sysfs_file_path("hwmon_scratch1", logical, sizeof logical);
    const std::string path = kvpath::sysroot_path(logical);
    FILE* file = std::fopen(path.c_str(), "we");
    if (!file)
        return;
    std::fprintf(file, "%d\n", n);
    std::fclose(file);
}
