// The epoll reactor of one thread. Each registered descriptor has up to two
// callbacks, for input and for output readiness. Both are one-shot: a
// dispatched callback is taken out of the Listener, and the descriptor must
// be enabled again to be notified again. Callbacks run on the polling
// thread, one after the other and without the lock, so they may call every
// operation of the same Listener.
//
// On the polling thread, arming is settled once per wait: every enable or
// disable made there (inside a callback, or between two polls) is applied
// just before the next wait, one epoll_ctl per descriptor whose mask really
// changes, input and output together. Nothing but that wait can see the
// difference. Other threads arm at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <thread>
#include <vector>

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
    struct Entry : SocketFuncs {
        // The mask the kernel holds; 0 once a report has disarmed it.
        uint32_t armed = 0;
        bool pending = false;
    };

    void epoll_register(int fd);
    void epoll_modify(int fd, int events);
    void epoll_remove(int fd);
    void dispatch(int fd, std::function<void(int)> SocketFuncs::*which);
    // Takes one callback of `fd` out and arms what remains; under the lock.
    std::function<void(int)> take(int fd, std::function<void(int)> SocketFuncs::*which);
    // Arms `fd` for the callbacks of `entry`, now or at the next settling.
    void arm(int fd, Entry& entry);
    // On the polling thread, before it waits.
    void settle();

    int epoll_fd_;
    uint32_t input_events_;
    kv::mutex lock_;
    std::map<int, Entry> handlers_;
    // Descriptors whose arming waits for the polling thread's next settling.
    std::vector<int> pending_;
    std::thread::id poller_;
    int timeout_;
};

} // namespace socklib
