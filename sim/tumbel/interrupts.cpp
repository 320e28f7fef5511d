#include "tumbel_sim/interrupts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "board/sysroot_file.h"
#include "kvpath/sysroot.h"
#include "tumbel_sim/uio_window.h"

namespace tumbel_sim {

namespace {

// The kernel rewrites a sysfs attribute in place: readers that keep it open
// see the new value on their next read from the start.
void rewrite_in_place(const char* logical, uint32_t value)
{
    char text[16];
    int length = snprintf(text, sizeof text, "0x%x\n", value);
    int fd = ::open(kvpath::sysroot_path(logical).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::write(fd, text, static_cast<size_t>(length)) != length) {
        // A short write leaves the old value readable; the dispatcher's own
        // record says what was asked.
    }
    ::close(fd);
}

} // namespace

Interrupts::Interrupts(int number)
    : ops_{open, close, ioctl, poll, read, write, this}, device_("/dev/uio" + std::to_string(number))
{
    describe_uio(number, NAME, 0x1000);
    board::write_sysroot_file(RISING_FILE, "0x0\n");
    board::write_sysroot_file(FALLING_FILE, "0x0\n");
}

Interrupts::~Interrupts()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool Interrupts::raise(uint32_t rising, uint32_t falling)
{
    std::lock_guard<std::mutex> hold(lock_);
    rising &= rising_;
    falling &= falling_;
    if (rising == 0 && falling == 0)
        return false;
    queue_locked(++sequence_, rising, falling);
    return true;
}

void Interrupts::inject(uint32_t sequence, uint32_t rising, uint32_t falling)
{
    std::lock_guard<std::mutex> hold(lock_);
    sequence_ = sequence;
    queue_locked(sequence, rising, falling);
}

void Interrupts::fail_next_read()
{
    std::lock_guard<std::mutex> hold(lock_);
    fail_read_ = true;
    queue_locked(sequence_, 0, 0);
}

void Interrupts::queue_locked(uint32_t sequence, uint32_t rising, uint32_t falling)
{
    records_.push_back({sequence, rising, falling});
    if (fd_ >= 0) {
        uint64_t one = 1;
        if (::write(fd_, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) {
            // The counter cannot overflow with the few records a test makes.
        }
    }
}

uint32_t Interrupts::rising_enabled() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return rising_;
}

uint32_t Interrupts::falling_enabled() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return falling_;
}

std::vector<Interrupts::EnableRecord> Interrupts::enable_writes() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return writes_;
}

bool Interrupts::device_open() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return fd_ >= 0;
}

void Interrupts::publish_enables_locked()
{
    rewrite_in_place(RISING_FILE, rising_);
    rewrite_in_place(FALLING_FILE, falling_);
}

int Interrupts::open(void* ctx, const char* path, int)
{
    auto* self = static_cast<Interrupts*>(ctx);
    std::lock_guard<std::mutex> hold(self->lock_);
    if (path == nullptr || self->device_ != path) {
        errno = ENOENT;
        return -1;
    }
    if (self->fd_ >= 0) {
        errno = EBUSY;
        return -1;
    }
    self->fd_ = eventfd(static_cast<unsigned>(self->records_.size()), EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC);
    return self->fd_;
}

int Interrupts::close(void* ctx, int fd)
{
    auto* self = static_cast<Interrupts*>(ctx);
    std::lock_guard<std::mutex> hold(self->lock_);
    if (fd != self->fd_ || fd < 0) {
        errno = EBADF;
        return -1;
    }
    self->fd_ = -1;
    self->polling_ = false;
    self->idle_.notify_all();
    return ::close(fd);
}

int Interrupts::ioctl(void*, int, unsigned long, void*)
{
    errno = ENOTTY;
    return -1;
}

int Interrupts::poll(void* ctx, struct pollfd* fds, nfds_t count, int timeout_ms)
{
    auto* self = static_cast<Interrupts*>(ctx);
    {
        std::lock_guard<std::mutex> hold(self->lock_);
        self->polling_ = true;
    }
    self->idle_.notify_all();
    return ::poll(fds, count, timeout_ms);
}

bool Interrupts::wait_delivered(std::chrono::milliseconds cap)
{
    std::unique_lock<std::mutex> hold(lock_);
    return idle_.wait_for(hold, cap, [this] { return fd_ < 0 || (records_.empty() && polling_); });
}

ssize_t Interrupts::read(void* ctx, int fd, void* buffer, size_t length)
{
    auto* self = static_cast<Interrupts*>(ctx);
    std::lock_guard<std::mutex> hold(self->lock_);
    if (fd != self->fd_ || fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (self->records_.empty()) {
        errno = EAGAIN;
        return -1;
    }
    uint64_t taken = 0;
    if (::read(fd, &taken, sizeof taken) != static_cast<ssize_t>(sizeof taken)) {
        errno = EAGAIN;
        return -1;
    }
    std::array<uint32_t, 3> record = self->records_.front();
    self->records_.pop_front();
    self->polling_ = false;
    if (self->fail_read_) {
        self->fail_read_ = false;
        errno = EIO;
        return -1;
    }
    if (length < sizeof record) {
        errno = EINVAL;
        return -1;
    }
    memcpy(buffer, record.data(), sizeof record);
    return static_cast<ssize_t>(sizeof record);
}

ssize_t Interrupts::write(void* ctx, int fd, const void* buffer, size_t length)
{
    auto* self = static_cast<Interrupts*>(ctx);
    std::lock_guard<std::mutex> hold(self->lock_);
    if (fd != self->fd_ || fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (length != sizeof(EnableRecord)) {
        errno = EINVAL;
        return -1;
    }
    EnableRecord record;
    memcpy(&record, buffer, sizeof record);
    self->writes_.push_back(record);
    if (record.enable) {
        self->rising_ |= record.rising;
        self->falling_ |= record.falling;
    } else {
        self->rising_ &= ~record.rising;
        self->falling_ &= ~record.falling;
    }
    self->publish_enables_locked();
    return static_cast<ssize_t>(length);
}

} // namespace tumbel_sim
