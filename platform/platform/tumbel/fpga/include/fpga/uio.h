// Finding a UIO device by name and reading its sysfs description.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// One map of an open UIO device; all zero when released.
struct uio_params {
    int uionum;
    int mapnum;
    int size;
    int offset;
    int fd; // 0 when none
};

// One line of a file (logical path) without its newline: 0; -2 when nothing
// could be read; -1 when buf is null, the file cannot be opened or the line
// has no newline (buf is then zeroed).
int get_line_from_file(const char* path, char* buf, int len);
// The first n whose "/sys/class/uio/uio<n>/name" is `name`; the scan stops at
// the first number without a name file: -1.
int uio_get_num(const char* name);
char* uio_get_version(int n, char* buf, int len);
// The map's size or offset; -1 when the file cannot be read or holds no
// number that fits an int.
int uio_get_size(int n, int m);
int uio_get_offset(int n, int m);
// "/dev/uio<n>" into buf; null when it does not fit.
char* uio_get_filename(int n, char* buf, int len);
int uio_get_mmap_offset(int m);
// Fills p for map 0 of the named device and opens the device read-write.
int uio_request_params(const char* name, struct uio_params* p);
void uio_release_params(struct uio_params* p);

#ifdef __cplusplus
}
#endif
