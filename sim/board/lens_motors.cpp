#include "board/lens_motors.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "devops/devops.h"

namespace board {

namespace {

// The driver's request numbers, written out: rebuilding them with _IOR on
// this machine would give other size fields than the camera's driver.
constexpr unsigned long RANGE = 0x80046D00;
constexpr unsigned long POSITION = 0x80046D01;
constexpr unsigned long MOVE = 0x40086D05;
constexpr unsigned long CALIBRATE = 0x80406D08;
constexpr unsigned long GOTO_PI = 0x804C6D0B;
constexpr unsigned long SET_FORCE = 0x40046D17;
constexpr unsigned long GET_FORCE = 0x80046D18;
constexpr unsigned long STATUS = 0x80046D1A;

LensMotors* self(void* ctx)
{
    return static_cast<LensMotors*>(ctx);
}

int op_open(void* ctx, const char* path, int)
{
    return self(ctx)->open(path);
}
int op_close(void* ctx, int fd)
{
    return self(ctx)->close(fd);
}
int op_ioctl(void* ctx, int fd, unsigned long request, void* arg)
{
    return self(ctx)->ioctl(fd, request, arg);
}
int op_poll(void* ctx, ::pollfd* fds, nfds_t count, int timeout_ms)
{
    return self(ctx)->poll(fds, count, timeout_ms);
}
ssize_t op_read(void*, int, void*, size_t)
{
    errno = EINVAL;
    return -1;
}
ssize_t op_write(void*, int, const void*, size_t)
{
    errno = EINVAL;
    return -1;
}

} // namespace

LensMotors::LensMotors(std::function<void(SimTime)> advance)
    : advance_(std::move(advance)), table_(new kv_devops{op_open, op_close, op_ioctl, op_poll, op_read, op_write, this})
{
    for (int i = 0; i < 4; ++i) {
        Motor focus;
        focus.min = FOCUS_MIN;
        focus.max = FOCUS_MAX;
        focus.position = focus.target = FOCUS_MAX / 2;
        motors_["focus" + std::to_string(i)] = focus;
        Motor iris;
        iris.min = IRIS_MIN;
        iris.max = IRIS_MAX;
        iris.position = iris.target = IRIS_MIN;
        motors_["iris" + std::to_string(i)] = iris;
    }
}

LensMotors::~LensMotors()
{
    delete static_cast<kv_devops*>(table_);
}

const kv_devops* LensMotors::devops() const
{
    return static_cast<const kv_devops*>(table_);
}

void LensMotors::step(SimTime now)
{
    std::lock_guard lock(mutex_);
    const double seconds = std::chrono::duration<double>(now - now_).count();
    now_ = now;
    for (auto& [name, motor] : motors_) {
        if (motor.stuck)
            continue;
        const double distance = motor.target - motor.position;
        const double travel = SPEED * seconds;
        if (std::fabs(distance) <= travel)
            motor.position = motor.target;
        else
            motor.position += distance > 0 ? travel : -travel;
    }
}

bool LensMotors::done(const Motor& motor) const
{
    return !motor.stuck && motor.position == motor.target;
}

int LensMotors::position(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::lround(motors_.at(name).position));
}

bool LensMotors::moving(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    return !done(motors_.at(name));
}

void LensMotors::stick(const std::string& name)
{
    std::lock_guard lock(mutex_);
    motors_.at(name).stuck = true;
}

void LensMotors::remove(const std::string& name)
{
    std::lock_guard lock(mutex_);
    motors_.at(name).present = false;
}

int LensMotors::open_descriptors() const
{
    std::lock_guard lock(mutex_);
    return static_cast<int>(open_.size());
}

LensMotors::Motor* LensMotors::motor_of(int fd)
{
    auto it = open_.find(fd);
    return it == open_.end() ? nullptr : &motors_.at(it->second);
}

int LensMotors::open(const char* path)
{
    std::lock_guard lock(mutex_);
    const std::string prefix = "/dev/";
    const std::string full = path;
    auto it = full.rfind(prefix, 0) == 0 ? motors_.find(full.substr(prefix.size())) : motors_.end();
    if (it == motors_.end() || !it->second.present) {
        errno = ENOENT;
        return -1;
    }
    open_[next_fd_] = it->first;
    return next_fd_++;
}

int LensMotors::close(int fd)
{
    std::lock_guard lock(mutex_);
    if (open_.erase(fd) == 0) {
        errno = EBADF;
        return -1;
    }
    return 0;
}

int LensMotors::ioctl(int fd, unsigned long request, void* arg)
{
    std::lock_guard lock(mutex_);
    Motor* motor = motor_of(fd);
    if (motor == nullptr) {
        errno = EBADF;
        return -1;
    }
    auto* words = static_cast<int32_t*>(arg);
    switch (request) {
    case RANGE:
        words[0] = motor->min;
        words[1] = motor->max;
        return 0;
    case POSITION: words[0] = static_cast<int32_t>(std::lround(motor->position)); return 0;
    case MOVE: motor->target = std::clamp(words[0], motor->min, motor->max); return 0;
    case CALIBRATE: {
        // A full 64 bytes with no terminator, as a driver may reply.
        std::memset(arg, 'c', 64);
        return 0;
    }
    case GOTO_PI:
        words[0] = 11;
        words[1] = 22;
        words[2] = 33;
        std::memset(words + 3, 'p', 64);
        return 0;
    case SET_FORCE: motor->force = words[0]; return 0;
    case GET_FORCE: words[0] = motor->force; return 0;
    case STATUS:
        // Bits 0-1 = 2: operative; a stuck motor reports a fault.
        words[0] = motor->stuck ? 0x3 : 0x6;
        return 0;
    default: errno = ENOTTY; return -1;
    }
}

int LensMotors::poll(::pollfd* fds, unsigned long count, int timeout_ms)
{
    auto ready = [&] {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (unsigned long i = 0; i < count; ++i) {
            Motor* motor = motor_of(fds[i].fd);
            fds[i].revents = motor == nullptr ? POLLNVAL
                             : done(*motor)   ? static_cast<short>(fds[i].events & POLLIN)
                                              : 0;
            n += fds[i].revents != 0;
        }
        return n;
    };
    int n = ready();
    if (n > 0 || timeout_ms == 0)
        return n;
    SimTime deadline;
    {
        std::lock_guard lock(mutex_);
        deadline = now_ + std::chrono::milliseconds(timeout_ms < 0 ? 60000 : timeout_ms);
    }
    // Advance in small steps so that a move ends close to its real time.
    for (;;) {
        SimTime next;
        {
            std::lock_guard lock(mutex_);
            next = std::min(deadline, now_ + std::chrono::milliseconds(1));
            if (now_ >= deadline)
                return 0;
        }
        advance_(next);
        n = ready();
        if (n > 0)
            return n;
    }
}

} // namespace board
