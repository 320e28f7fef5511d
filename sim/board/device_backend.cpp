/*
 * Routes C-style file calls to a device object. ops_ pairs static functions with this as their
 * context; they recover the object, look up the descriptor's node where they need it and call
 * hooks that a device can replace. open_ maps descriptors to paths under open_mutex_. An open gets
 * its number first, is recorded next and then reaches the opened hook; a close is erased before
 * the closed hook runs.
 */
#include "board/device_backend.h"

#include <sys/mman.h>

#include <cerrno>

namespace board {

DeviceBackend::DeviceBackend(int first_fd)
    : next_fd_(first_fd), ops_{open, close, ioctl, poll, read, write, this, mmap, munmap}
{
}

size_t DeviceBackend::open_descriptors() const
{
    std::lock_guard lock(open_mutex_);
    return open_.size();
}

// The pointer refers to the entry in open_, so it is good only until that descriptor is closed.
// Null means the descriptor is not open.
const std::string* DeviceBackend::node_of(int fd) const
{
    std::lock_guard lock(open_mutex_);
    const auto it = open_.find(fd);
    return it == open_.end() ? nullptr : &it->second;
}

// Numbers count up and are not reused, so a descriptor kept past its close gets EBADF instead of
// reaching another node.
int DeviceBackend::new_descriptor(const std::string&, int)
{
    std::lock_guard lock(open_mutex_);
    return next_fd_++;
}

int DeviceBackend::open(void* ctx, const char* path, int flags)
{
    auto* self = static_cast<DeviceBackend*>(ctx);
    if (!path || !self->has_node(path)) {
        errno = ENOENT;
        return -1;
    }
    const int fd = self->new_descriptor(path, flags);
    // The hook that refused has set errno, and nothing has been recorded yet.
    if (fd < 0)
        return -1;
    {
        std::lock_guard lock(self->open_mutex_);
        self->open_[fd] = path;
    }
    // The lock is released before the hook runs, because a hook may call node_of or
    // open_descriptors, which take it themselves.
    self->opened(fd, path, flags);
    return fd;
}

int DeviceBackend::close(void* ctx, int fd)
{
    auto* self = static_cast<DeviceBackend*>(ctx);
    {
        std::lock_guard lock(self->open_mutex_);
        // The erase doubles as the check: a second close of the same number finds nothing and
        // fails, so the closed hook runs once per open.
        if (self->open_.erase(fd) == 0) {
            errno = EBADF;
            return -1;
        }
    }
    self->closed(fd);
    return 0;
}

int DeviceBackend::ioctl(void* ctx, int fd, unsigned long request, void* arg)
{
    auto* self = static_cast<DeviceBackend*>(ctx);
    const std::string* path = self->node_of(fd);
    if (path == nullptr) {
        errno = EBADF;
        return -1;
    }
    return self->request(fd, *path, request, arg);
}

int DeviceBackend::poll(void* ctx, pollfd* fds, nfds_t count, int timeout_ms)
{
    return static_cast<DeviceBackend*>(ctx)->wait(fds, count, timeout_ms);
}

int DeviceBackend::wait(pollfd*, nfds_t, int)
{
    errno = ENOSYS;
    return -1;
}

void* DeviceBackend::mmap(void* ctx, void*, size_t length, int prot, int, int fd, off_t offset)
{
    auto* self = static_cast<DeviceBackend*>(ctx);
    const std::string* path = self->node_of(fd);
    if (path == nullptr) {
        errno = EBADF;
        // Failure of mmap is MAP_FAILED, not null, and callers compare against that.
        return MAP_FAILED;
    }
    return self->map(fd, *path, length, prot, offset);
}

int DeviceBackend::munmap(void* ctx, void* addr, size_t length)
{
    return static_cast<DeviceBackend*>(ctx)->unmap(addr, length);
}

void* DeviceBackend::map(int, const std::string&, size_t, int, off_t)
{
    errno = ENODEV;
    return MAP_FAILED;
}

int DeviceBackend::unmap(void*, size_t)
{
    errno = EINVAL;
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
