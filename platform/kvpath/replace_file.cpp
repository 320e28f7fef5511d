#include "kvpath/replace_file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "kvpath/sysroot.h"

extern "C" int kvpath_replace_file(const char* logical, const char* data, size_t length, mode_t mode)
{
    return kvpath_replace_file_group(logical, data, length, mode, static_cast<gid_t>(-1));
}

extern "C" int kvpath_replace_file_group(const char* logical, const char* data, size_t length, mode_t mode, gid_t group)
{
    const std::string physical = kvpath::sysroot_path(logical);
    std::string temp = physical + ".XXXXXX";
    // Close-on-exec: a program the camera starts meanwhile must not inherit
    // the half-written file.
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    if (fchmod(fd, mode) != 0)
        error = errno;
    else if (group != static_cast<gid_t>(-1) && fchown(fd, static_cast<uid_t>(-1), group) != 0)
        error = errno;
    while (error == 0 && length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && rename(temp.c_str(), physical.c_str()) != 0)
        error = errno;
    if (error != 0) {
        unlink(temp.c_str());
        return error;
    }
    // The rename only lasts through a power loss once the directory is on disk.
    const std::string::size_type slash = physical.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : physical.substr(0, slash);
    int dirfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
        fsync(dirfd);
        close(dirfd);
    }
    return 0;
}
