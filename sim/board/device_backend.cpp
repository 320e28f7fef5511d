#include "board/device_backend.h"

#include <cerrno>

namespace board {

DeviceBackend::DeviceBackend(int first_fd) : next_fd_(first_fd), ops_{open, close, ioctl, poll, read, write, this} {}

int DeviceBackend::open(void* ctx, const char* path, int)
{
    auto* self = static_cast<DeviceBackend*>(ctx);
    if (!path || !self->has_node(path)) {
        errno = ENOENT;
        return -1;
    }
    const int fd = self->next_fd_++;
    self->open_[fd] = path;
    return fd;
}

int DeviceBackend::close(void* ctx, int fd)
{
    auto* self = static_cast<DeviceBackend*>(ctx);
    if (self->open_.erase(fd) == 0) {
        errno = EBADF;
        return -1;
    }
    self->closed(fd);
    return 0;
}

int DeviceBackend::ioctl(void* ctx, int fd, unsigned long request, void* arg)
{
    auto* self = static_cast<DeviceBackend*>(ctx);
    const auto it = self->open_.find(fd);
    if (it == self->open_.end()) {
        errno = EBADF;
        return -1;
    }
    return self->request(fd, it->second, request, arg);
}

int DeviceBackend::poll(void*, pollfd*, nfds_t, int)
{
    errno = ENOSYS;
    return -1;
}

ssize_t DeviceBackend::read(void*, int, void*, size_t)
{
    errno = EINVAL;
    return -1;
}

ssize_t DeviceBackend::write(void*, int, const void*, size_t)
{
    errno = EINVAL;
    return -1;
}

} // namespace board
