// The board's hardware-monitor directory, named once in /etc/hwmon
// ("HWMON=<directory>"), and paths of files inside it.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The directory; read on first use and kept. A missing or malformed
// /etc/hwmon is a fatal configuration error.
const char* hwmon_sysfs_path(void);
// The same directory, or NULL without one: for a program that checks for
// its hardware at start and ends with a message rather than abort.
const char* hwmon_sysfs_find(void);
// "<directory>/<file>" into buf; the result must fit.
char* hwmon_sysfs_concat(const char* path, const char* file, char* buf, size_t length);
char* hwmon_sysfs_file_path(const char* file, char* buf, size_t length);

#ifdef __cplusplus
}
#endif
