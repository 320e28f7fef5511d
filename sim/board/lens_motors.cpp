/*
 * Simulates eight lens motors, four focus and four iris, behind the driver's request and poll
 * interface. request() stores a target, step() moves the motors towards their targets as simulated
 * time passes, and wait() reports a descriptor readable once its motor has arrived. A waiting
 * caller drives the clock itself through advance_, which has to lead back to step() for a move to
 * end. The motor table and now_ are shared under mutex_, which must be free whenever advance_ is
 * called.
 */
#include "board/lens_motors.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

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

constexpr int FIRST_FD = 1000;

// "/dev/focus0" names the motor "focus0".
std::string motor_name(const std::string& path)
{
    const std::string prefix = "/dev/";
    return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : std::string();
}

} // namespace

LensMotors::LensMotors(std::function<void(SimTime)> advance) : DeviceBackend(FIRST_FD), advance_(std::move(advance))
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
        // Landing on the target exactly, rather than adding the last bit of travel, prevents
        // overshoot and lets done() compare two doubles with ==.
        if (std::fabs(distance) <= travel)
            motor.position = motor.target;
        else
            motor.position += distance > 0 ? travel : -travel;
    }
}

// A stuck motor is never done, even when it sits on its target, so a wait on it alone runs to the
// timeout. Takes no lock: callers hold mutex_.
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
    // The entry stays in the table. Only has_node() looks at this flag, so a request for a removed
    // motor still finds it.
    motors_.at(name).present = false;
}

// The caller holds mutex_, as the check in wait() does. Null means node_of() gave no path for the
// descriptor, which wait() turns into POLLNVAL.
LensMotors::Motor* LensMotors::motor_of(int fd)
{
    const std::string* path = node_of(fd);
    return path == nullptr ? nullptr : &motors_.at(motor_name(*path));
}

bool LensMotors::has_node(const std::string& path) const
{
    std::lock_guard lock(mutex_);
    const auto it = motors_.find(motor_name(path));
    return it != motors_.end() && it->second.present;
}

int LensMotors::request(int, const std::string& path, unsigned long request, void* arg)
{
    std::lock_guard lock(mutex_);
    Motor* motor = &motors_.at(motor_name(path));
    auto* words = static_cast<int32_t*>(arg);
    switch (request) {
    case RANGE:
        words[0] = motor->min;
        words[1] = motor->max;
        return 0;
    case POSITION: words[0] = static_cast<int32_t>(std::lround(motor->position)); return 0;
    // A target out of range is pulled to the nearest limit and the request still succeeds.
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
        // The text follows the three words: 12 + 64 = 76 bytes, the 0x4C in the size field of
        // GOTO_PI.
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

int LensMotors::wait(::pollfd* fds, nfds_t count, int timeout_ms)
{
    auto ready = [&] {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (nfds_t i = 0; i < count; ++i) {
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
        // A negative timeout, endless for poll(), ends here after 60000 ms of simulated time and
        // returns 0 like any other timeout.
        deadline = now_ + std::chrono::milliseconds(timeout_ms < 0 ? 60000 : timeout_ms);
    }
    // Advance in small steps so that a move ends close to its real time.
    for (;;) {
        SimTime next;
        {
            std::lock_guard lock(mutex_);
            next = std::min(deadline, now_ + std::chrono::milliseconds(1));
            // Tested only after ready() has seen the motors at this time, so a move that ends
            // exactly on the deadline is still reported.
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
