#include "engine.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "fpga/frontend_utils.h"
#include "tumbel_runtime/tumbel_clock.h"

namespace dptz {

namespace {

int64_t now_ms()
{
    struct timespec now {};
    tumbel_clock_now(&now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Checks `ready` once a frame until it answers or timeout_ms has passed on
// the board clock. The engines only notice an end once a frame anyway, and
// a simulated board then moves on exactly as far as the wait lets it.
template <typename Ready>
int poll_frames(int timeout_ms, Ready ready)
{
    const int64_t start = now_ms();
    for (;;) {
        int answer = ready();
        if (answer != 0)
            return answer;
        int64_t left = timeout_ms - (now_ms() - start);
        if (left <= 0)
            return 0;
        tumbel_clock_msleep(static_cast<unsigned>(std::min<int64_t>(left, frame_ms())));
    }
}

} // namespace

int frame_ms()
{
    return is_frontend_30p_enabled() ? 34 : 17;
}

void drain_queue(fpga_event_subscr* subscr)
{
    int event = FPGA_EVENT_TIMEOUT;
    while (fpga_event_wait(subscr, &event, 0) == 1 && event != FPGA_EVENT_TIMEOUT) {
    }
}

int wait_queue(fpga_event_subscr* subscr, int timeout_ms)
{
    if (subscr == nullptr)
        return 0;
    bool failed = false;
    int answer = poll_frames(timeout_ms, [&] {
        int event = FPGA_EVENT_TIMEOUT;
        if (fpga_event_wait(subscr, &event, 0) == 0) {
            failed = true;
            return 1;
        }
        return event != FPGA_EVENT_TIMEOUT ? 1 : 0;
    });
    (void)answer;
    return failed ? 0 : 1;
}

int wait_readable(int fd, int timeout_ms, short* revents)
{
    *revents = 0;
    return poll_frames(timeout_ms, [&] {
        struct pollfd p = {fd, POLLIN, 0};
        int n = poll(&p, 1, 0);
        if (n < 0)
            return errno == EINTR ? 0 : -1;
        *revents = p.revents;
        return n > 0 ? 1 : 0;
    });
}

} // namespace dptz
