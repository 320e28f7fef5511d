#include "reactor/Listener.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "eventlog/eventlog.h"
#include "eventlog/jn_eventlog.h"

namespace socklib {

namespace {

constexpr int max_events = 64;
constexpr uint32_t armed_in = EPOLLONESHOT | EPOLLIN | EPOLLPRI;
constexpr uint32_t armed_out = EPOLLONESHOT | EPOLLOUT;

} // namespace

uint32_t Listener::SocketFuncs::epoll_op() const
{
    if (in && out)
        return armed_in | armed_out;
    if (in)
        return armed_in;
    if (out)
        return armed_out;
    return 0;
}

Listener::Listener(int timeout)
    : epoll_fd_(epoll_create(1)), input_events_(EPOLLIN | EPOLLHUP), lock_("listener-activity"), timeout_(timeout)
{
    if (epoll_fd_ < 0)
        jn::eventlog_die("{}: failed to create epoll descriptor: {}\n", "socklib::Listener::Listener(int)",
                         strerror(errno));
}

Listener::~Listener()
{
    if (close(epoll_fd_) != 0)
        jn::eventlog("{}: failed to close epoll descriptor: {}\n", "socklib::Listener::~Listener()", strerror(errno));
}

void Listener::epoll_register(int fd)
{
    epoll_event ev{};
    ev.data.u64 = static_cast<uint32_t>(fd);
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0)
        jn::eventlog_die("{}: failed to add socket descriptor to epoll set: {}\n",
                         "void socklib::Listener::epoll_register(int)", strerror(errno));
}

void Listener::epoll_modify(int fd, int events)
{
    epoll_event ev{};
    ev.events = static_cast<uint32_t>(events);
    ev.data.u64 = static_cast<uint32_t>(fd);
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &ev) != 0)
        jn::eventlog_die("{}: failed to modify socket epoll operation: {}\n",
                         "void socklib::Listener::epoll_modify(int, int)", strerror(errno));
}

void Listener::epoll_remove(int fd)
{
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr) != 0)
        jn::eventlog_die("{}: failed to remove socket descriptor from epoll set: {}\n",
                         "void socklib::Listener::epoll_remove(int)", strerror(errno));
}

void Listener::register_descriptor(int fd)
{
    epoll_register(fd);
}

void Listener::arm(int fd, Entry& entry)
{
    if (std::this_thread::get_id() == poller_) {
        if (!entry.pending) {
            entry.pending = true;
            pending_.push_back(fd);
        }
        return;
    }
    // Another thread may run while the poller waits: the change must reach
    // the kernel now, whatever the mask is believed to be.
    entry.armed = entry.epoll_op();
    epoll_modify(fd, static_cast<int>(entry.armed));
}

void Listener::settle()
{
    std::lock_guard lock(lock_);
    poller_ = std::this_thread::get_id();
    for (int fd : pending_) {
        auto it = handlers_.find(fd);
        if (it == handlers_.end() || !it->second.pending)
            continue;
        Entry& entry = it->second;
        entry.pending = false;
        const uint32_t wanted = entry.epoll_op();
        if (wanted != entry.armed) {
            epoll_modify(fd, static_cast<int>(wanted));
            entry.armed = wanted;
        }
    }
    pending_.clear();
}

void Listener::enable_in(int fd, std::function<void(int)> f)
{
    std::lock_guard lock(lock_);
    Entry& entry = handlers_[fd];
    entry.in = std::move(f);
    arm(fd, entry);
}

void Listener::enable_out(int fd, std::function<void(int)> f)
{
    std::lock_guard lock(lock_);
    Entry& entry = handlers_[fd];
    entry.out = std::move(f);
    arm(fd, entry);
}

void Listener::disable_in(int fd)
{
    enable_in(fd, nullptr);
}

void Listener::disable_out(int fd)
{
    enable_out(fd, nullptr);
}

void Listener::remove(int fd)
{
    std::lock_guard lock(lock_);
    handlers_.erase(fd);
    epoll_remove(fd);
}

void Listener::enableEpollPRI()
{
    input_events_ |= EPOLLPRI;
}

std::function<void(int)> Listener::take(int fd, std::function<void(int)> SocketFuncs::*which)
{
    auto it = handlers_.find(fd);
    if (it == handlers_.end())
        return nullptr;
    std::function<void(int)> callback = std::move(it->second.*which);
    it->second.*which = nullptr;
    // The other direction, when it still has a callback, is armed again
    // at the settling, together with whatever this callback arms.
    arm(fd, it->second);
    return callback;
}

void Listener::dispatch(int fd, std::function<void(int)> SocketFuncs::*which)
{
    std::function<void(int)> callback;
    {
        std::lock_guard lock(lock_);
        callback = take(fd, which);
    }
    if (callback)
        callback(fd);
}

int Listener::poll(int timeout)
{
    settle();
    epoll_event events[max_events];
    int n;
    while ((n = epoll_wait(epoll_fd_, events, max_events, timeout)) < 0) {
        if (errno != EINTR)
            jn::eventlog_die("{}: epoll_wait failed: {}\n", "int socklib::Listener::poll(int)", strerror(errno));
    }
    // An error report alone goes to the input callback: otherwise the
    // descriptor would stay disarmed for good and its owner would never
    // learn of the error.
    const uint32_t to_input = input_events_ | EPOLLERR;
    // The first callback of the batch is taken under the lock that disarms
    // the batch: nothing can have changed it in between, and a wait that
    // reports one descriptor, the usual case, then locks once instead of
    // twice.
    std::function<void(int)> first;
    {
        // Each reported descriptor is disarmed now (one-shot).
        std::lock_guard lock(lock_);
        for (int i = 0; i < n; ++i) {
            auto it = handlers_.find(static_cast<int>(events[i].data.u64));
            if (it != handlers_.end())
                it->second.armed = 0;
        }
        if (n > 0) {
            const int fd = static_cast<int>(events[0].data.u64);
            if (events[0].events & EPOLLOUT)
                first = take(fd, &SocketFuncs::out);
            else if (events[0].events & to_input)
                first = take(fd, &SocketFuncs::in);
        }
    }
    for (int i = 0; i < n; ++i) {
        int fd = static_cast<int>(events[i].data.u64);
        uint32_t bits = events[i].events;
        bool taken = i == 0;
        if (bits & EPOLLOUT) {
            if (taken) {
                taken = false;
                if (first)
                    std::exchange(first, nullptr)(fd);
            } else {
                dispatch(fd, &SocketFuncs::out);
            }
        }
        if (bits & to_input) {
            if (taken) {
                if (first)
                    std::exchange(first, nullptr)(fd);
            } else {
                dispatch(fd, &SocketFuncs::in);
            }
        }
    }
    return n;
}

int Listener::poll()
{
    return poll(timeout_);
}

} // namespace socklib
