// The network-manager daemon's stand-in. It replies to every datagram on its
// socket from the same socket, as the daemon does:
//   "twice ..."  two replies, "first\n" then "second\n";
//   "hold ..."   "held\n", but only once release() was called;
//   "big ..."    2000 bytes of 'x';
//   anything else "ok " followed by the command as received.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

namespace ifwarden {

class Standin {
public:
    // Binds `path` and serves it on a thread of its own until destroyed.
    explicit Standin(std::string path);
    ~Standin();
    Standin(const Standin&) = delete;
    Standin& operator=(const Standin&) = delete;

    // Blocks until that many commands were received or replies sent; false
    // when that did not happen within a few seconds.
    bool wait_received(size_t count);
    bool wait_sent(size_t count);
    size_t received() const;
    void release();

private:
    void serve();
    void reply(const std::string& text, const void* to, unsigned to_len);
    bool wait_until(size_t const& counter, size_t count);

    std::string path_;
    int fd_ = -1;
    int stop_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    size_t received_ = 0;
    size_t sent_ = 0;
    bool released_ = false;
    std::thread thread_;
};

} // namespace ifwarden
