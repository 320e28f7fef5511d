// The boot-progress hook that the FPGA overlay code calls: tiltview shows
// progress in the second scratch register of the board controller.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "hwmon_sysfs/hwmon_sysfs.h"
#include "kvpath/sysroot.h"

extern "C" int debug_log_progress(unsigned n)
{
    char logical[256];
    hwmon_sysfs_file_path("hwmon_scratch2", logical, sizeof logical);
    const int fd = ::open(kvpath::sysroot_path(logical).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return fd;
    unsigned value = 1;
    if (n >= 112) {
        value = static_cast<unsigned char>(n - 110);
        if (value > 63)
            value = 63;
    }
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%u\n", value);
    (void)::write(fd, text, static_cast<size_t>(length));
    return ::close(fd);
}
