#include "devops/devops.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>

#include "kvpath/sysroot.h"

namespace {

int system_open(void*, const char* path, int flags)
{
    char real[PATH_MAX];
    if (path == nullptr || !kvpath_sysroot_path(real, sizeof real, path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    return ::open(real, flags | O_CLOEXEC);
}

// Linux frees the descriptor even when close reports EINTR; retrying could
// close a descriptor another thread has just been given.
int system_close(void*, int fd)
{
    return ::close(fd);
}

int system_ioctl(void*, int fd, unsigned long request, void* arg)
{
    int result;
    do {
        result = ::ioctl(fd, request, arg);
    } while (result < 0 && errno == EINTR);
    return result;
}

int system_poll(void*, struct pollfd* fds, nfds_t count, int timeout_ms)
{
    return ::poll(fds, count, timeout_ms);
}

ssize_t system_read(void*, int fd, void* buffer, size_t length)
{
    ssize_t result;
    do {
        result = ::read(fd, buffer, length);
    } while (result < 0 && errno == EINTR);
    return result;
}

ssize_t system_write(void*, int fd, const void* buffer, size_t length)
{
    ssize_t result;
    do {
        result = ::write(fd, buffer, length);
    } while (result < 0 && errno == EINTR);
    return result;
}

void* system_mmap(void*, void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    return ::mmap(addr, length, prot, flags, fd, offset);
}

int system_munmap(void*, void* addr, size_t length)
{
    return ::munmap(addr, length);
}

const kv_devops system_ops = {
    system_open,  system_close, system_ioctl, system_poll,   system_read,
    system_write, nullptr,      system_mmap,  system_munmap,
};

// Drivers read their table on every call, possibly from several threads,
// while a simulator installs it once at start.
std::atomic<const kv_devops*> registry[KV_DEVCLASS_COUNT];

const kv_devops* pick(const kv_devops* ops)
{
    return ops != nullptr ? ops : &system_ops;
}

} // namespace

extern "C" {

const kv_devops* kv_devops_system(void)
{
    return &system_ops;
}

const kv_devops* kv_devops_install(kv_devclass devclass, const kv_devops* ops)
{
    if (static_cast<unsigned>(devclass) >= KV_DEVCLASS_COUNT)
        return nullptr;
    return registry[devclass].exchange(ops);
}

const kv_devops* kv_devops_of(kv_devclass devclass)
{
    if (static_cast<unsigned>(devclass) >= KV_DEVCLASS_COUNT)
        return nullptr;
    return registry[devclass].load();
}

int kv_dev_open(const kv_devops* ops, const char* path, int flags)
{
    ops = pick(ops);
    return ops->open(ops->ctx, path, flags);
}

int kv_dev_close(const kv_devops* ops, int fd)
{
    ops = pick(ops);
    return ops->close(ops->ctx, fd);
}

int kv_dev_ioctl(const kv_devops* ops, int fd, unsigned long request, void* arg)
{
    ops = pick(ops);
    return ops->ioctl(ops->ctx, fd, request, arg);
}

int kv_dev_poll(const kv_devops* ops, struct pollfd* fds, nfds_t count, int timeout_ms)
{
    ops = pick(ops);
    return ops->poll(ops->ctx, fds, count, timeout_ms);
}

ssize_t kv_dev_read(const kv_devops* ops, int fd, void* buffer, size_t length)
{
    ops = pick(ops);
    return ops->read(ops->ctx, fd, buffer, length);
}

ssize_t kv_dev_write(const kv_devops* ops, int fd, const void* buffer, size_t length)
{
    ops = pick(ops);
    return ops->write(ops->ctx, fd, buffer, length);
}

void* kv_dev_mmap(const kv_devops* ops, void* addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    ops = pick(ops);
    if (ops->mmap == nullptr)
        return system_mmap(nullptr, addr, length, prot, flags, fd, offset);
    return ops->mmap(ops->ctx, addr, length, prot, flags, fd, offset);
}

int kv_dev_munmap(const kv_devops* ops, void* addr, size_t length)
{
    ops = pick(ops);
    if (ops->munmap == nullptr)
        return system_munmap(nullptr, addr, length);
    return ops->munmap(ops->ctx, addr, length);
}

} // extern "C"
