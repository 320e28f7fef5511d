// A kind of event-log line that someone outside can cause as often as they
// like: a datagram with an unknown opcode, a connection that is refused.
// The first line of an interval is written as it is; the ones after it in
// the same interval are only counted, and their number is written once the
// interval has ended, before the next line of the kind or when the limiter
// goes away. The log then grows by a few lines an interval however fast the
// lines come, and still says how many there were.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <string>

namespace evlog {

class LineLimiter {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kDefaultInterval = std::chrono::seconds(5);

    // `kind` begins the line that counts the suppressed ones:
    // "<kind>: <n> similar lines suppressed\n".
    explicit LineLimiter(std::string kind, Clock::duration interval = kDefaultInterval,
                         std::function<Clock::time_point()> now = Clock::now);
    // The default interval on another clock.
    LineLimiter(std::string kind, std::function<Clock::time_point()> now);
    ~LineLimiter();
    LineLimiter(const LineLimiter&) = delete;
    LineLimiter& operator=(const LineLimiter&) = delete;

    // Whether the caller writes its line now; false counts it instead. Any
    // thread may ask: the console's sessions share their server's limiters.
    bool admit();

private:
    void writeSuppressed();

    std::string kind_;
    Clock::duration interval_;
    std::function<Clock::time_point()> now_;
    std::mutex lock_;
    Clock::time_point start_{};
    bool started_ = false;
    unsigned long suppressed_ = 0;
};

} // namespace evlog
