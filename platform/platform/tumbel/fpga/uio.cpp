#include "fpga/uio.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "kvpath/regular_file.h"
#include "kvpath/sysroot.h"

namespace {

constexpr int path_room = 256;

// Formats a logical sysfs path; false when it does not fit.
bool format_path(char (&path)[path_room], const char* format, int n, int m = 0)
{
    int length = snprintf(path, sizeof path, format, n, m);
    return length > 0 && length < path_room;
}

// A number with base prefixes that fills the whole text and fits an int.
bool parse_int(const char* text, int* value)
{
    errno = 0;
    char* end = nullptr;
    long parsed = strtol(text, &end, 0);
    if (end == text || *end != '\0' || errno != 0 || parsed < INT_MIN || parsed > INT_MAX)
        return false;
    *value = static_cast<int>(parsed);
    return true;
}

int read_map_number(const char* format, int n, int m)
{
    char path[path_room];
    char line[64];
    int value = 0;
    if (!format_path(path, format, n, m) || get_line_from_file(path, line, sizeof line) != 0 ||
        !parse_int(line, &value))
        return -1;
    return value;
}

} // namespace

extern "C" {

int get_line_from_file(const char* path, char* buf, int len)
{
    if (buf == nullptr || len <= 0)
        return -1;
    memset(buf, 0, static_cast<size_t>(len));
    if (path == nullptr)
        return -1;
    FILE* file = kvpath_fopen_attribute(path);
    if (file == nullptr)
        return -1;
    char* got = fgets(buf, len, file);
    fclose(file);
    if (got == nullptr) {
        memset(buf, 0, static_cast<size_t>(len));
        return -2;
    }
    char* newline = strchr(buf, '\n');
    if (newline == nullptr) {
        memset(buf, 0, static_cast<size_t>(len));
        return -1;
    }
    *newline = '\0';
    return 0;
}

int uio_get_num(const char* name)
{
    if (name == nullptr)
        return -1;
    for (int n = 0; n < INT_MAX; ++n) {
        char path[path_room];
        char line[256];
        if (!format_path(path, "/sys/class/uio/uio%d/name", n) || get_line_from_file(path, line, sizeof line) != 0)
            return -1;
        if (strcmp(line, name) == 0)
            return n;
    }
    return -1;
}

char* uio_get_version(int n, char* buf, int len)
{
    char path[path_room];
    if (!format_path(path, "/sys/class/uio/uio%d/version", n) || get_line_from_file(path, buf, len) != 0)
        return nullptr;
    return buf;
}

int uio_get_size(int n, int m)
{
    return read_map_number("/sys/class/uio/uio%d/maps/map%d/size", n, m);
}

int uio_get_offset(int n, int m)
{
    return read_map_number("/sys/class/uio/uio%d/maps/map%d/offset", n, m);
}

char* uio_get_filename(int n, char* buf, int len)
{
    if (buf == nullptr || len <= 0)
        return nullptr;
    memset(buf, 0, static_cast<size_t>(len));
    int length = snprintf(buf, static_cast<size_t>(len), "/dev/uio%d", n);
    if (length < 0 || length >= len) {
        memset(buf, 0, static_cast<size_t>(len));
        return nullptr;
    }
    return buf;
}

int uio_get_mmap_offset(int m)
{
    return m * static_cast<int>(sysconf(_SC_PAGESIZE));
}

int uio_request_params(const char* name, struct uio_params* p)
{
    memset(p, 0, sizeof *p);
    p->uionum = uio_get_num(name);
    if (p->uionum < 0) {
        printf("Failed to obtain uionum for %s\n", name ? name : "(null)");
        fflush(stdout);
        uio_release_params(p);
        return -1;
    }
    char device[64];
    if (uio_get_filename(p->uionum, device, sizeof device) == nullptr) {
        uio_release_params(p);
        return -1;
    }
    // The window is mapped from the device file under the system root.
    std::string physical = kvpath::sysroot_path(device);
    int fd = open(physical.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        printf("Failed to open file %s\n", device);
        fflush(stdout);
        uio_release_params(p);
        return -1;
    }
    p->fd = fd;
    p->mapnum = 0;
    p->size = uio_get_size(p->uionum, 0);
    const char* failure = nullptr;
    if (p->size < 0)
        failure = "Failed to read mem size from uio";
    else if (p->size == 0)
        failure = "Illegal mem size read from uio";
    else if ((p->offset = uio_get_offset(p->uionum, 0)) < 0)
        failure = "Failed to read offset from uio";
    if (failure != nullptr) {
        printf("%s\n", failure);
        fflush(stdout);
        uio_release_params(p);
        return -1;
    }
    return 0;
}

void uio_release_params(struct uio_params* p)
{
    if (p->fd > 0)
        close(p->fd);
    memset(p, 0, sizeof *p);
}
}
