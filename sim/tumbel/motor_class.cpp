#include "tumbel_sim/motor_class.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "board/sysroot_file.h"
#include "kvpath/sysroot.h"

namespace tumbel_sim {

namespace {

constexpr int serial_param = 0x10180004;
constexpr int info_size = 64;
constexpr int event_done = 1;
constexpr int event_failed = 2;
// A poll without a time limit gives up after this much simulated time, so
// that a wedged motor cannot hang a test.
constexpr int endless_poll_ms = 600000;

std::string attribute(const std::string& name, const char* file)
{
    return std::string(MotorClass::CLASS_DIR) + "/" + name + "/" + file;
}

int read_attribute(const std::string& name, const char* file)
{
    return static_cast<int>(strtol(board::read_sysroot_file(attribute(name, file)).c_str(), nullptr, 0));
}

void write_attribute(const std::string& name, const char* file, int value)
{
    board::write_sysroot_file(attribute(name, file), std::to_string(value) + "\n");
}

// The info text fills every byte the kernel hands back, without an end.
void fill_info(char* out, const std::string& text)
{
    std::memset(out, '.', info_size);
    std::memcpy(out, text.data(), std::min<size_t>(text.size(), info_size));
}

constexpr int first_fd = 3000;

// "/dev/pan" names the motor "pan".
std::string motor_name(const std::string& path)
{
    const std::string prefix = "/dev/";
    return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : std::string();
}

} // namespace

MotorClass::MotorClass(std::function<void(board::SimTime)> advance)
    : DeviceBackend(first_fd), advance_(std::move(advance))
{
    std::filesystem::remove_all(kvpath::sysroot_path(CLASS_DIR));
    for (const std::string& name : names()) {
        Motor m;
        m.limits = limits(name);
        m.outer_min = m.limits.min - 100;
        m.outer_max = m.limits.max + 100;
        m.position = m.target = m.limits.initpos;
        for (int i = 0; i <= m.limits.maxspeed; ++i)
            m.profiles.emplace_back(m.limits.speed_step * (i + 1), 1500);
        if (name == "pan")
            m.params[serial_param] = 12345678;
        if (name == "tilt")
            m.params[serial_param] = 12345679;
        motors_[name] = m;
        write_attribute(name, "initpos", m.limits.initpos);
        for (const char* file : {"flipdir", "calibrated", "fliphwdir", "brake_enable", "min_movement", "stop_delta"})
            write_attribute(name, file, 0);
        write_attribute(name, "timeout", 500);
    }
}

std::vector<std::string> MotorClass::names()
{
    return {"focus", "iris", "pan", "tilt", "zoom"};
}

MotorClass::Limits MotorClass::limits(const std::string& name)
{
    if (name == "focus")
        return {0, 3000, 0, 7, 250};
    if (name == "iris")
        return {0, 800, 0, 3, 200};
    if (name == "pan")
        return {-17000, 17000, 0, 7, 1000};
    if (name == "tilt")
        return {-3000, 9000, 0, 7, 500};
    return {0, 10000, 0, 5, 1000}; // zoom
}

void MotorClass::step(board::SimTime now)
{
    std::lock_guard hold(lock_);
    const double seconds = std::chrono::duration<double>(now - now_).count();
    now_ = now;
    for (auto& [name, m] : motors_) {
        if (done(m))
            continue;
        if (!m.stuck && !m.wedged) {
            const double travel = m.velocity * seconds;
            const double distance = m.target - m.position;
            m.position = std::fabs(distance) <= travel ? m.target : m.position + (distance > 0 ? travel : -travel);
            if (m.position == m.target) {
                finish(m, false);
                continue;
            }
        }
        if (!m.wedged && now_ >= m.deadline)
            finish(m, true);
    }
}

bool MotorClass::done(const Motor& m) const
{
    return m.position == m.target;
}

void MotorClass::finish(Motor& m, bool failed)
{
    m.target = static_cast<int>(std::lround(m.position));
    m.position = m.target;
    m.failed = failed;
    if (m.subscribed)
        m.pending_event = failed ? event_failed : event_done;
}

void MotorClass::start_move(const std::string& name, Motor& m, int target, int speed)
{
    const int index = std::clamp(speed, 0, static_cast<int>(m.limits.maxspeed));
    m.velocity = std::max(1, m.profiles[static_cast<size_t>(index)].first);
    m.target = std::clamp(target, m.limits.min, m.limits.max);
    m.failed = false;
    const int units = read_attribute(name, "timeout");
    m.deadline = now_ + std::chrono::milliseconds(static_cast<int64_t>(std::max(units, 1)) * 10);
}

int MotorClass::position(const std::string& name) const
{
    std::lock_guard hold(lock_);
    return static_cast<int>(std::lround(motors_.at(name).position));
}

int MotorClass::target(const std::string& name) const
{
    std::lock_guard hold(lock_);
    return motors_.at(name).target;
}

bool MotorClass::moving(const std::string& name) const
{
    std::lock_guard hold(lock_);
    return !done(motors_.at(name));
}

bool MotorClass::powered(const std::string& name) const
{
    std::lock_guard hold(lock_);
    return motors_.at(name).powered;
}

int MotorClass::reg(const std::string& name, int number) const
{
    std::lock_guard hold(lock_);
    const Motor& m = motors_.at(name);
    auto it = m.regs.find(number);
    return it == m.regs.end() ? 0 : it->second;
}

std::pair<int, int> MotorClass::speed_profile(const std::string& name, int index) const
{
    std::lock_guard hold(lock_);
    return motors_.at(name).profiles.at(static_cast<size_t>(index));
}

void MotorClass::set_serial(const std::string& name, uint32_t value)
{
    std::lock_guard hold(lock_);
    motors_.at(name).params[serial_param] = value;
}

void MotorClass::refuse(const std::string& name, Request request, bool refused)
{
    std::lock_guard hold(lock_);
    auto& set = motors_.at(name).refused;
    if (refused)
        set.insert(request);
    else
        set.erase(request);
}

void MotorClass::set_maxspeed(const std::string& name, uint8_t maxspeed)
{
    std::lock_guard hold(lock_);
    Motor& m = motors_.at(name);
    m.limits.maxspeed = maxspeed;
    for (int i = static_cast<int>(m.profiles.size()); i <= maxspeed; ++i)
        m.profiles.emplace_back(m.limits.speed_step * (i + 1), 1500);
}

void MotorClass::stick(const std::string& name)
{
    std::lock_guard hold(lock_);
    motors_.at(name).stuck = true;
}

void MotorClass::wedge(const std::string& name)
{
    std::lock_guard hold(lock_);
    motors_.at(name).wedged = true;
}

void MotorClass::remove(const std::string& name)
{
    std::lock_guard hold(lock_);
    motors_.at(name).present = false;
    std::filesystem::remove_all(kvpath::sysroot_path(std::string(CLASS_DIR) + "/" + name));
}

bool MotorClass::has_node(const std::string& path) const
{
    std::lock_guard hold(lock_);
    const auto it = motors_.find(motor_name(path));
    return it != motors_.end() && it->second.present;
}

int MotorClass::request(int, const std::string& path, unsigned long number, void* arg)
{
    std::lock_guard hold(lock_);
    const std::string name = motor_name(path);
    Motor& m = motors_.at(name);
    if (!m.present) {
        errno = ENODEV;
        return -1;
    }
    if (m.refused.count(number) != 0) {
        errno = EIO;
        return -1;
    }
    auto* words = static_cast<int32_t*>(arg);
    switch (number) {
    case GET_RANGE:
        words[0] = m.limits.min;
        words[1] = m.limits.max;
        return 0;
    case GET_OUTER_RANGE:
        words[0] = m.outer_min;
        words[1] = m.outer_max;
        return 0;
    case GET_CURRENTPOS: words[0] = static_cast<int32_t>(std::lround(m.position)); return 0;
    case GET_MAXSPEED: *static_cast<uint8_t*>(arg) = m.limits.maxspeed; return 0;
    case IS_MOVING: *static_cast<uint8_t*>(arg) = done(m) ? 0 : 1; return 0;
    case MOVE_TO_DIR:
    case MOVE_TO_POS: {
        if (!m.powered) {
            errno = EIO;
            return -1;
        }
        int target = words[0];
        if (number == MOVE_TO_DIR) {
            if (words[0] != 0 && words[0] != 1) {
                errno = EINVAL;
                return -1;
            }
            target = words[0] == 0 ? m.limits.max : m.limits.min;
        }
        if (words[1] < 0 || words[1] > m.limits.maxspeed) {
            errno = EINVAL;
            return -1;
        }
        start_move(name, m, target, words[1]);
        return 0;
    }
    case STOP: finish(m, false); return 0;
    case FLIP: write_attribute(name, "flipdir", read_attribute(name, "flipdir") ? 0 : 1); return 0;
    case FLIP_HWDIR: write_attribute(name, "fliphwdir", read_attribute(name, "fliphwdir") ? 0 : 1); return 0;
    case CALIBRATE:
        if (!m.powered || m.stuck || m.wedged) {
            fill_info(static_cast<char*>(arg), name + ": no reference found");
            errno = EIO;
            return -1;
        }
        m.position = m.target = m.limits.initpos;
        write_attribute(name, "calibrated", 1);
        fill_info(static_cast<char*>(arg), name + ": calibrated at " + std::to_string(m.limits.initpos));
        return 0;
    case TEST_GOTO_PI:
        words[0] = static_cast<int32_t>(std::lround(m.position));
        words[1] = m.limits.initpos;
        fill_info(static_cast<char*>(arg) + 8, name + ": photo interrupter found");
        return 0;
    case SET_RANGE:
        if (words[0] > words[1]) {
            errno = EINVAL;
            return -1;
        }
        m.limits.min = words[0];
        m.limits.max = words[1];
        return 0;
    case SET_SPEED_PROFILE:
    case GET_SPEED_PROFILE: {
        if (words[0] < 0 || words[0] > m.limits.maxspeed) {
            errno = EINVAL;
            return -1;
        }
        auto& profile = m.profiles[static_cast<size_t>(words[0])];
        if (number == SET_SPEED_PROFILE) {
            profile = {words[1], words[2]};
        } else {
            words[0] = profile.first;
            words[1] = profile.second;
        }
        return 0;
    }
    case SET_PARAM: {
        uint32_t value = 0;
        std::memcpy(&value, words + 2, sizeof value);
        m.params[words[0]] = value;
        return 0;
    }
    case GET_PARAM: {
        auto it = m.params.find(words[0]);
        if (it == m.params.end()) {
            errno = EINVAL;
            return -1;
        }
        for (int k = 0; k < 4; ++k)
            words[k] = static_cast<int32_t>((it->second >> (8 * k)) & 0xff);
        return 0;
    }
    case POWER_ON: m.powered = true; return 0;
    case POWER_OFF:
        finish(m, false);
        m.powered = false;
        return 0;
    case SUBSCRIBE_EVENT:
    case UNSUBSCRIBE_EVENT:
        if (words[0] != 3) {
            errno = EINVAL;
            return -1;
        }
        m.subscribed = number == SUBSCRIBE_EVENT;
        return 0;
    case WAIT_FOR_EVENT:
        if (!m.subscribed) {
            errno = EINVAL;
            return -1;
        }
        words[0] = m.pending_event;
        m.pending_event = 0;
        return 0;
    case WRITE_REG:
        if (words[0] == 52)
            m.selected[m.regs[50]] = words[1];
        else
            m.regs[words[0]] = words[1];
        return 0;
    case READ_REG: words[0] = words[0] == 52 ? m.selected[m.regs[50]] : m.regs[words[0]]; return 0;
    case SET_FORCE: m.force = words[0]; return 0;
    case GET_FORCE: words[0] = m.force; return 0;
    default: errno = ENOTTY; return -1;
    }
}

int MotorClass::ready(struct pollfd* fds, nfds_t count)
{
    std::lock_guard hold(lock_);
    int n = 0;
    for (nfds_t i = 0; i < count; ++i) {
        const std::string* node = node_of(fds[i].fd);
        if (node == nullptr) {
            fds[i].revents = POLLNVAL;
        } else {
            const Motor& m = motors_.at(motor_name(*node));
            if (!m.present)
                fds[i].revents = POLLHUP;
            else if (done(m))
                fds[i].revents = static_cast<short>((fds[i].events & POLLIN) | (m.failed ? POLLERR : 0));
            else
                fds[i].revents = 0;
        }
        n += fds[i].revents != 0;
    }
    return n;
}

int MotorClass::wait(struct pollfd* fds, nfds_t count, int timeout_ms)
{
    int n = ready(fds, count);
    if (n > 0 || timeout_ms == 0)
        return n;
    board::SimTime deadline;
    {
        std::lock_guard hold(lock_);
        deadline = now_ + std::chrono::milliseconds(timeout_ms < 0 ? endless_poll_ms : timeout_ms);
    }
    for (;;) {
        board::SimTime next;
        {
            std::lock_guard hold(lock_);
            if (now_ >= deadline)
                return 0;
            next = std::min(deadline, now_ + std::chrono::milliseconds(1));
        }
        advance_(next);
        n = ready(fds, count);
        if (n > 0)
            return n;
    }
}

} // namespace tumbel_sim
