#include "kvpath/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "eventlog/eventlog.h"
#include "kvpath/sysroot.h"

extern "C" int kvpath_open_regular(const char* logical, int extra_flags)
{
    // O_NONBLOCK lets the open of a FIFO without a writer return at once, so
    // that fstat can tell what it is; O_NOCTTY keeps a terminal from
    // becoming ours.
    const int fd =
        open(kvpath::sysroot_path(logical).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extra_flags);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        eventlog("Refusing %s: not a regular file\n", logical);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

extern "C" FILE* kvpath_fopen_regular(const char* logical)
{
    const int fd = kvpath_open_regular(logical, 0);
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, "re");
    if (!file) {
        const int error = errno;
        close(fd);
        errno = error;
    }
    return file;
}

namespace kvpath {

std::optional<std::string> read_regular_file(std::string_view logical, std::size_t max_size, int extra_flags)
{
    const std::string name(logical);
    const int fd = kvpath_open_regular(name.c_str(), extra_flags);
    if (fd < 0)
        return std::nullopt;
    std::string content;
    // One byte more than allowed tells a file that grew past the limit after
    // it was opened, and sysfs reports a size that says nothing.
    content.resize(max_size + 1);
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = read(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            close(fd);
            errno = error;
            return std::nullopt;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    close(fd);
    if (done > max_size) {
        eventlog("Refusing %s: larger than %zu bytes\n", name.c_str(), max_size);
        errno = EFBIG;
        return std::nullopt;
    }
    content.resize(done);
    return content;
}

} // namespace kvpath
