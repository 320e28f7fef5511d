// The clock of the running system: the steady clock, and one monotonic
// timerfd on the main thread's reactor that is armed at an absolute time.
// Making or setting that timer throws std::system_error when the system
// refuses it.
#pragma once

#include <functional>
#include <memory>

#include "director/EventClock.h"

namespace socklib {
class Listener;
}
namespace velka {
class RegisteredDescriptor;
}

namespace director {

class RealEventClock : public EventClock {
public:
    explicit RealEventClock(socklib::Listener& listener);
    ~RealEventClock() override;
    RealEventClock(RealEventClock const&) = delete;
    RealEventClock& operator=(RealEventClock const&) = delete;

    time_point now() override;
    void set_timeout_handler(time_point when, std::function<void()> handler) override;
    void check_all() override;
    // The handler receives what one read returns. At end of file or after a
    // read error the descriptor is no longer watched, so a closed peer does
    // not wake every poll; it stays registered until remove_input_handler.
    void add_input_handler(int fd, std::function<void(void const*, unsigned)> handler) override;
    void remove_input_handler(int fd) override;

private:
    void on_timer_expired();
    void watch_input(int fd, std::function<void(void const*, unsigned)> handler);

    socklib::Listener& listener_;
    std::unique_ptr<velka::RegisteredDescriptor> timer_;
    std::function<void()> handler_;
};

} // namespace director
