// One kernel attribute file at a time, as a string, an unsigned integer or a
// double: by path (open, access, close) or through a descriptor the caller
// keeps open (rewound before every access). 1 for success, 0 for failure;
// every failure is logged with the prefix "sysfs_wrapper: ". Reads and writes
// by path open through the checked attribute calls (kvpath/regular_file.h):
// a FIFO, a device or a procfs file in an attribute's place is refused
// instead of waited on.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int sysfs_get_string(const char* path, char* buf, size_t size);
// Base 0 (decimal, 0x hexadecimal, leading-0 octal). The value is 0 when the
// text does not convert and unchanged when the file cannot be read.
int sysfs_get_integer(const char* path, unsigned long* out);
int sysfs_get_double(const char* path, double* out);
int sysfs_write(const char* path, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Creates the file when it is missing.
int sysfs_create(const char* path);
int sysfs_exist(const char* path);

// The descriptor, or -1.
int sysfs_fd_open(const char* path);
int sysfs_fd_open_read_only(const char* path);
// close() of a non-negative descriptor; a negative one is returned as is.
int sysfs_fd_close(int fd);
// Rewinds to the start; on failure the error number goes to error_out.
int sysfs_fd_lseek(int fd, int* error_out);
int sysfs_fd_get_string(int fd, char* buf, size_t size);
int sysfs_fd_get_integer(int fd, unsigned long* out);
int sysfs_fd_get_double(int fd, double* out);
int sysfs_fd_write(int fd, const char* format, ...) __attribute__((format(printf, 2, 3)));

#ifdef __cplusplus
}
#endif
