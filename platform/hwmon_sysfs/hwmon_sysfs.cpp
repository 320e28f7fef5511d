#include "hwmon_sysfs/hwmon_sysfs.h"

#include <cassert>
#include <cstdio>
#include <cstring>

#include "kvpath/sysroot.h"

extern "C" {

namespace {
char hwmon_directory[100];
bool hwmon_found = false;

bool read_directory()
{
    char path[4096];
    if (!kvpath_sysroot_path(path, sizeof path, "/etc/hwmon"))
        return false;
    FILE* file = std::fopen(path, "re");
    if (!file)
        return false;
    char line[6 + sizeof hwmon_directory + 1];
    const bool read = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    if (!read || std::strncmp(line, "HWMON=", 6) != 0)
        return false;
    char* value = line + 6;
    value[std::strcspn(value, "\n")] = '\0';
    const size_t length = std::strlen(value);
    if (length == 0 || length >= sizeof hwmon_directory)
        return false;
    std::memcpy(hwmon_directory, value, length + 1);
    return true;
}
} // namespace

const char* hwmon_sysfs_path(void)
{
    if (!hwmon_found) {
        if (!read_directory())
            assert("hwmon-sysfs path not found" == NULL);
        hwmon_found = true;
    }
    return hwmon_directory;
}

char* hwmon_sysfs_concat(const char* path, const char* file, char* buf, size_t length)
{
    assert(strlen(path) + strlen(file) + 2 <= length);
    std::snprintf(buf, length, "%s/%s", path, file);
    return buf;
}

char* hwmon_sysfs_file_path(const char* file, char* buf, size_t length)
{
    return hwmon_sysfs_concat(hwmon_sysfs_path(), file, buf, length);
}

} // extern "C"
