// One open descriptor tied to the reactor for its whole life: registered when
// made, unregistered and closed when destroyed. Transports and their I/O
// handlers share it through std::shared_ptr, so the descriptor is
// unregistered and closed exactly once, when its last holder lets go.
#pragma once

#include <functional>

#include "reactor/Listener.h"

namespace velka {

class RegisteredDescriptor {
public:
    using CloseFunc = std::function<void(int)>;

    // Registers `fd` with no readiness armed. An empty `close` leaves the
    // descriptor open at destruction, for one its creator keeps.
    RegisteredDescriptor(int fd, socklib::Listener& reactor, CloseFunc close);
    // Takes the descriptor out of the reactor, dropping both handlers, then
    // closes it.
    ~RegisteredDescriptor();
    RegisteredDescriptor(const RegisteredDescriptor&) = delete;
    RegisteredDescriptor& operator=(const RegisteredDescriptor&) = delete;

    int fd() const { return fd_; }
    // One-shot: the reactor drops a handler before calling it.
    void enable_in(std::function<void(int)> handler);
    void enable_out(std::function<void(int)> handler);
    void disable_in();
    void disable_out();

    // The close function of every socket.
    static void close_with_retry(int fd);

private:
    int fd_;
    socklib::Listener& reactor_;
    CloseFunc close_;
};

} // namespace velka
