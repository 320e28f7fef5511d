#include "hwmon_sysfs/hwmon_sysfs.h"

#include <assert.h>
#include <cstdio>
#include <cstring>

#include "kv/require/require.h"
#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"

namespace {

char directory[100];
bool found = false;

bool read_directory()
{
    FILE* file = kvpath_fopen_regular("/etc/hwmon");
    if (!file)
        return false;
    char line[6 + sizeof directory + 1];
    bool ok = std::fgets(line, sizeof line, file) && std::strncmp(line, "HWMON=", 6) == 0;
    std::fclose(file);
    if (!ok)
        return false;
    const char* value = line + 6;
    size_t length = std::strcspn(value, "\n");
    if (length == 0 || length >= sizeof directory)
        return false;
    std::memcpy(directory, value, length);
    directory[length] = '\0';
    return true;
}

} // namespace

extern "C" {

const char* hwmon_sysfs_find(void)
{
    if (!found)
        found = read_directory();
    return found ? directory : nullptr;
}

const char* hwmon_sysfs_path(void)
{
    if (!found) {
        found = read_directory();
        // The board cannot run without it; this is the assertion's own text.
        KV_REQUIRE(found, "\"hwmon-sysfs path not found\" == NULL", __FILE__, __func__);
    }
    return directory;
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
