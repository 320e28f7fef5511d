#include "accelerometer/RelaxedPeriods.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "kvpath/sysroot.h"

namespace accelerometer {

namespace {
void write_scratch(int value)
{
    const int fd = open(kvpath::sysroot_path(RelaxedPeriods::SCRATCH_REGISTER).c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    char text[16];
    const int length = snprintf(text, sizeof text, "%d\n", value);
    [[maybe_unused]] const ssize_t ignored = write(fd, text, static_cast<size_t>(length));
    close(fd);
}
} // namespace

bool RelaxedPeriods::isRelaxed(time_point now)
{
    bool relaxed = false;
    if (!started_) {
        base_ = now;
        started_ = true;
    } else {
        const auto seconds = std::chrono::floor<std::chrono::seconds>(now - base_).count();
        relaxed = (seconds & 4096) != 0;
    }
    const int reg = relaxed ? 2 : 1;
    if (reg != old_reg_) {
        write_scratch(reg);
        // Not retried while the period lasts: the register is only a hint.
        old_reg_ = reg;
    }
    return relaxed;
}

} // namespace accelerometer
