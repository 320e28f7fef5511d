// The epoll reactor of one thread. Each registered descriptor has up to two
// callbacks, for input and for output readiness. Both are one-shot: a
// dispatched callback is taken out of the Listener, and the descriptor must
// be enabled again to be notified again. Callbacks run on the polling
// thread, one after the other and without the lock, so they may call every
// operation of the same Listener.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include "kvos/kv_mutex.h"

namespace socklib {

class Listener {
public:
    struct SocketFuncs {
        std::function<void(int)> in;
        std::function<void(int)> out;
        // The mask the descriptor is armed with for the callbacks present.
        uint32_t epoll_op() const;
    };

    // `timeout` in milliseconds is the default of poll(); -1 waits forever.
    explicit Listener(int timeout);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Adds `fd` to the epoll set, disarmed. Before any enable of it.
    void register_descriptor(int fd);
    void enable_in(int fd, std::function<void(int)> f);
    void enable_out(int fd, std::function<void(int)> f);
    void disable_in(int fd);
    void disable_out(int fd);
    // Drops both callbacks and takes `fd` out of the epoll set; call it
    // before closing `fd`. `fd` is not closed.
    void remove(int fd);
    // An EPOLLPRI report alone then dispatches the input callback (V4L2
    // event descriptors signal that way). Before polling starts.
    void enableEpollPRI();

    // Waits for one batch of at most 64 events and dispatches it; returns
    // the number of events, 0 after a timeout. An exception thrown by a
    // callback leaves poll() and drops the rest of the batch.
    int poll(int timeout);
    int poll();

private:
    void epoll_register(int fd);
    void epoll_modify(int fd, int events);
    void epoll_remove(int fd);
    void dispatch(int fd, std::function<void(int)> SocketFuncs::*which, std::function<void(int)> SocketFuncs::*other,
                  uint32_t rearm_other);

    int epoll_fd_;
    uint32_t input_events_;
    kv::mutex lock_;
    std::map<int, SocketFuncs> handlers_;
    int timeout_;
};

} // namespace socklib
