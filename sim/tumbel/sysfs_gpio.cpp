#include "tumbel_sim/sysfs_gpio.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "board/sysroot_file.h"
#include "kvpath/sysroot.h"

namespace tumbel_sim {

namespace {

std::string line_dir(int gpio)
{
    return std::string(SysfsGpio::DIRECTORY) + "/gpio" + std::to_string(gpio);
}

std::string first_line(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

int forward_poll(void*, struct pollfd* fds, nfds_t count, int timeout_ms)
{
    return kv_dev_poll(nullptr, fds, count, timeout_ms);
}

int forward_ioctl(void*, int fd, unsigned long request, void* arg)
{
    return kv_dev_ioctl(nullptr, fd, request, arg);
}

ssize_t forward_read(void*, int fd, void* buffer, size_t length)
{
    return kv_dev_read(nullptr, fd, buffer, length);
}

} // namespace

SysfsGpio::SysfsGpio() : ops_{open, close, forward_ioctl, forward_poll, forward_read, write, this}
{
    std::filesystem::remove_all(kvpath::sysroot_path(DIRECTORY));
    board::write_sysroot_file(std::string(DIRECTORY) + "/export", "");
    board::write_sysroot_file(std::string(DIRECTORY) + "/unexport", "");
    // The main board's own lines are exported by the system at boot.
    for (int gpio : {37, 46, 51, 80, 82, 85})
        export_line(gpio);
}

void SysfsGpio::export_line(int gpio, const std::string& value)
{
    board::write_sysroot_file(line_dir(gpio) + "/value", value + "\n");
    board::write_sysroot_file(line_dir(gpio) + "/direction", "in\n");
}

void SysfsGpio::unexport_line(int gpio)
{
    std::filesystem::remove_all(kvpath::sysroot_path(line_dir(gpio)));
}

bool SysfsGpio::exported(int gpio) const
{
    return std::filesystem::exists(kvpath::sysroot_path(line_dir(gpio)));
}

std::string SysfsGpio::value(int gpio) const
{
    return first_line(board::read_sysroot_file(line_dir(gpio) + "/value"));
}

std::string SysfsGpio::direction(int gpio) const
{
    return first_line(board::read_sysroot_file(line_dir(gpio) + "/direction"));
}

int SysfsGpio::open(void* ctx, const char* path, int flags)
{
    auto* self = static_cast<SysfsGpio*>(ctx);
    int fd = kv_dev_open(nullptr, path, flags);
    if (fd < 0)
        return fd;
    std::lock_guard<std::mutex> hold(self->lock_);
    self->paths_[fd] = path;
    return fd;
}

int SysfsGpio::close(void* ctx, int fd)
{
    auto* self = static_cast<SysfsGpio*>(ctx);
    {
        std::lock_guard<std::mutex> hold(self->lock_);
        self->paths_.erase(fd);
    }
    return kv_dev_close(nullptr, fd);
}

ssize_t SysfsGpio::write(void* ctx, int fd, const void* buffer, size_t length)
{
    auto* self = static_cast<SysfsGpio*>(ctx);
    std::string path;
    {
        std::lock_guard<std::mutex> hold(self->lock_);
        auto it = self->paths_.find(fd);
        if (it != self->paths_.end())
            path = it->second;
    }
    std::string text(static_cast<const char*>(buffer), length);
    std::string dir = std::string(DIRECTORY) + "/";
    std::string control = path.rfind(dir, 0) == 0 ? path.substr(dir.size()) : "";
    if (control != "export" && control != "unexport") {
        // The kernel takes a value or direction as the file's whole new
        // content; "high" makes an output that starts at 1.
        if (text.empty() || text.back() != '\n')
            text += '\n';
        if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0)
            return -1;
        ssize_t written = kv_dev_write(nullptr, fd, text.data(), text.size());
        if (written < 0)
            return written;
        if (text == "high\n" && path.size() > 10 && path.compare(path.size() - 10, 10, "/direction") == 0) {
            board::write_sysroot_file(path.substr(0, path.size() - 10) + "/value", "1\n");
            board::write_sysroot_file(path, "out\n");
        }
        return static_cast<ssize_t>(length);
    }
    char* end = nullptr;
    long gpio = strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || gpio < 0 || gpio > 1023) {
        errno = EINVAL;
        return -1;
    }
    if (control == "export") {
        if (self->exported(static_cast<int>(gpio))) {
            errno = EBUSY;
            return -1;
        }
        self->export_line(static_cast<int>(gpio));
    } else {
        self->unexport_line(static_cast<int>(gpio));
    }
    return static_cast<ssize_t>(length);
}

} // namespace tumbel_sim
