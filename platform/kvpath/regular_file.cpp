#include "kvpath/regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "eventlog/eventlog.h"
#include "kvpath/sysroot.h"

namespace {

// Not in every kernel's headers.
constexpr long CONFIGFS_FILE_SYSTEM = 0x62656570;

enum class Allow { storage, attributes };

// File systems whose files the kernel makes up as they are read: a read of
// one may wait for an event (/proc/kmsg waits for the kernel log and consumes
// it) or report what no file on the storage holds. sysfs attributes are read
// on purpose by the drivers, through the attribute calls only.
bool refused_file_system(long type, Allow allow)
{
    switch (type) {
    case SYSFS_MAGIC: return allow != Allow::attributes;
    case PROC_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BINFMTFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case USBDEVICE_SUPER_MAGIC:
    case NSFS_MAGIC:
    case BPF_FS_MAGIC:
    case CONFIGFS_FILE_SYSTEM: return true;
    default: return false;
    }
}

int close_keeping_errno(int fd, int error)
{
    close(fd);
    errno = error;
    return -1;
}

int open_checked(const char* logical, int flags, mode_t mode, Allow allow)
{
    // O_NONBLOCK lets the open of a FIFO without a writer return at once (or
    // fail at once without a reader), so that fstat can tell what it is, and
    // stays on: a file that slipped past the checks then gives EAGAIN instead
    // of a read or write that waits. A regular file of a disk or memory file
    // system ignores it. O_NOCTTY keeps a terminal from becoming ours.
    const int fd = open(kvpath::sysroot_path(logical).c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return close_keeping_errno(fd, errno);
    if (!S_ISREG(st.st_mode)) {
        eventlog("Refusing %s: not a regular file\n", logical);
        return close_keeping_errno(fd, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
    // Asked of the descriptor, not the name: a link cannot be swapped in
    // between.
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0)
        return close_keeping_errno(fd, errno);
    if (refused_file_system(static_cast<long>(fs.f_type), allow)) {
        eventlog("Refusing %s: not a file on storage\n", logical);
        return close_keeping_errno(fd, EINVAL);
    }
    return fd;
}

FILE* stream_of(int fd)
{
    if (fd < 0)
        return nullptr;
    FILE* file = fdopen(fd, "re");
    if (!file)
        close_keeping_errno(fd, errno);
    return file;
}

std::optional<std::string> read_checked(std::string_view logical, std::size_t max_size, int extra_flags, Allow allow)
{
    const std::string name(logical);
    const int fd = open_checked(name.c_str(), O_RDONLY | extra_flags, 0, allow);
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
            close_keeping_errno(fd, errno);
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

} // namespace

extern "C" int kvpath_open_regular(const char* logical, int extra_flags)
{
    return open_checked(logical, O_RDONLY | extra_flags, 0, Allow::storage);
}

extern "C" FILE* kvpath_fopen_regular(const char* logical)
{
    return stream_of(open_checked(logical, O_RDONLY, 0, Allow::storage));
}

extern "C" int kvpath_open_attribute(const char* logical, int extra_flags)
{
    return open_checked(logical, O_RDONLY | extra_flags, 0, Allow::attributes);
}

extern "C" FILE* kvpath_fopen_attribute(const char* logical)
{
    return stream_of(open_checked(logical, O_RDONLY, 0, Allow::attributes));
}

extern "C" int kvpath_open_attribute_for_writing(const char* logical, int flags)
{
    return open_checked(logical, O_WRONLY | (flags & ~O_CREAT), 0, Allow::attributes);
}

extern "C" int kvpath_open_regular_for_writing(const char* logical, int flags, mode_t mode)
{
    return open_checked(logical, O_WRONLY | flags, mode, Allow::storage);
}

namespace kvpath {

std::optional<std::string> read_regular_file(std::string_view logical, std::size_t max_size, int extra_flags)
{
    return read_checked(logical, max_size, extra_flags, Allow::storage);
}

std::optional<std::string> read_attribute_file(std::string_view logical, std::size_t max_size, int extra_flags)
{
    return read_checked(logical, max_size, extra_flags, Allow::attributes);
}

} // namespace kvpath
