/*
 * Answers datagrams on a Unix socket from one serving thread, while other threads watch its
 * progress and control it. The constructor binds the socket and starts the thread, which polls the
 * socket together with a pipe whose only use is to end the loop. The two counters and the release
 * flag are shared under one mutex, and changes to them are announced on one condition variable.
 */
#include "ifwarden/standin.h"

#include <chrono>
#include <cstring>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ifwarden {

Standin::Standin(std::string path) : path_(std::move(path))
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The >= leaves room for the terminating zero that strcpy writes.
    if (path_.size() >= sizeof addr.sun_path)
        throw std::invalid_argument("socket path too long");
    std::strcpy(addr.sun_path, path_.c_str());
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // A socket file left by an earlier run would make bind fail with "address in use".
    unlink(path_.c_str());
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || pipe(stop_) != 0)
        throw std::runtime_error("ifwarden stand-in: cannot bind " + path_);
    thread_ = std::thread([this] { serve(); });
}

Standin::~Standin()
{
    // The thread may be waiting inside a "hold" command, where it cannot see the stop byte.
    // Without this release the join would never return.
    release();
    if (write(stop_[1], "x", 1) != 1) {
        // the thread is then left to end with the process
    }
    thread_.join();
    close(fd_);
    close(stop_[0]);
    close(stop_[1]);
    unlink(path_.c_str());
}

void Standin::serve()
{
    for (;;) {
        pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0)
            continue;
        // The stop pipe is looked at before the socket, so commands still queued at shutdown go
        // unanswered.
        if (fds[1].revents != 0)
            return;
        char buf[4096];
        sockaddr_un from{};
        socklen_t from_len = sizeof from;
        ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &from_len);
        if (n < 0)
            continue;
        const std::string cmd(buf, size_t(n));
        {
            std::lock_guard lock(mutex_);
            ++received_;
        }
        changed_.notify_all();
        if (cmd.starts_with("twice")) {
            reply("first\n", &from, from_len);
            reply("second\n", &from, from_len);
        } else if (cmd.starts_with("hold")) {
            std::unique_lock lock(mutex_);
            // Later commands queue in the socket during this wait. The flag is not reset, so after
            // one release() further holds are answered at once.
            changed_.wait(lock, [this] { return released_; });
            // reply() takes the same mutex, which is not recursive.
            lock.unlock();
            reply("held\n", &from, from_len);
        } else if (cmd.starts_with("big")) {
            reply(std::string(2000, 'x'), &from, from_len);
        } else {
            reply("ok " + cmd, &from, from_len);
        }
    }
}

void Standin::reply(const std::string& text, const void* to, unsigned to_len)
{
    sendto(fd_, text.data(), text.size(), 0, static_cast<const sockaddr*>(to), to_len);
    {
        std::lock_guard lock(mutex_);
        ++sent_;
    }
    changed_.notify_all();
}

bool Standin::wait_until(size_t const& counter, size_t count)
{
    std::unique_lock lock(mutex_);
    // The counter comes in by reference, so the predicate rereads it under the lock at each
    // wake-up.
    return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return counter >= count; });
}

bool Standin::wait_received(size_t count)
{
    return wait_until(received_, count);
}

bool Standin::wait_sent(size_t count)
{
    return wait_until(sent_, count);
}

size_t Standin::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

void Standin::release()
{
    {
        std::lock_guard lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

} // namespace ifwarden
