// Files the system only reads (its configuration, the board-identity files,
// sysfs attributes) are read through these calls. Anyone who may write the
// camera's storage can put a FIFO, a device or a link to one in such a place;
// a plain open() or read() of it blocks or never ends, so only regular files
// (a link to one is fine) are read, and only up to a size. A link to a file
// the kernel makes up (/proc/kmsg, whose read waits for the kernel log and
// consumes it) is refused too: the storage calls accept only files of a disk
// or memory file system, the attribute calls sysfs attributes as well.
// Descriptors stay non-blocking.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

extern "C" {

// Opens `logical` under the system root for reading, with `extra_flags`
// (O_NOFOLLOW, say) added. A FIFO, device, socket or directory, or a file of
// procfs, sysfs, debugfs and their kind, is refused with a log line naming the
// logical path; the open itself never blocks. The descriptor, or -1 with
// errno set (EINVAL or EISDIR for a refused file).
int kvpath_open_regular(const char* logical, int extra_flags);
// The same as a stream; null on failure.
FILE* kvpath_fopen_regular(const char* logical);
// The same for a driver's sysfs attribute (hwmon, iio, platform devices),
// which the storage calls refuse; still only regular files, never procfs.
int kvpath_open_attribute(const char* logical, int extra_flags);
FILE* kvpath_fopen_attribute(const char* logical);
// Opens a driver's attribute write-only with `flags` (O_TRUNC, so that a
// plain file standing in for it is replaced as the attribute is); never
// creates it. The same files as for reading are refused, and a FIFO without
// a reader fails at once (ENXIO).
int kvpath_open_attribute_for_writing(const char* logical, int flags);
// Opens `logical` write-only with `flags` (O_CREAT, O_TRUNC, O_APPEND,
// O_NOFOLLOW) and `mode`, for a file written piece by piece (a log); a file
// rewritten whole goes through kvpath_replace_file. The same files as for
// reading are refused, and a FIFO without a reader fails at once (ENXIO)
// instead of waiting for one.
int kvpath_open_regular_for_writing(const char* logical, int flags, mode_t mode);
}

namespace kvpath {

// The whole of a regular file of at most `max_size` bytes; a larger one is
// refused with a log line. Nothing when it cannot be opened or read.
std::optional<std::string> read_regular_file(std::string_view logical, std::size_t max_size, int extra_flags = 0);
// The same for a sysfs attribute.
std::optional<std::string> read_attribute_file(std::string_view logical, std::size_t max_size, int extra_flags = 0);

} // namespace kvpath
