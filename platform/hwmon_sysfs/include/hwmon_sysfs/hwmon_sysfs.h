// The board's hardware-monitor directory, named once in "/etc/hwmon", and
// file paths inside it. The paths are logical: open them through the system
// root.
#pragma once

#include <cstddef>

extern "C" {

// The directory; read on first use and kept. A missing or malformed
// "/etc/hwmon" is a fatal configuration error.
const char* hwmon_sysfs_path(void);
// "%s/%s" into buf; the result must fit.
char* hwmon_sysfs_concat(const char* path, const char* file, char* buf, size_t length);
char* hwmon_sysfs_file_path(const char* file, char* buf, size_t length);
}
