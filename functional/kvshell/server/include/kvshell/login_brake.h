// Slows password guessing down, as login programs do: a source (peer
// address) that gave wrong answers waits before any further answer of its
// own is told, the longer the more answers were wrong. Right answers wait as
// well, so that a quick reply gives nothing away; a right answer clears the
// record, and so does a quiet spell.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>

namespace kvshell {

// The wait after `failures` wrong answers: none at first, then one second,
// doubling up to a limit.
std::chrono::milliseconds brake_delay(unsigned failures);

class LoginBrake {
public:
    using time_point = std::chrono::steady_clock::time_point;

    static constexpr std::chrono::minutes forget_after{15};
    static constexpr size_t max_sources = 256;

    // How long the next answer from `source` waits before it is told.
    std::chrono::milliseconds delay(uint32_t source, time_point now);
    void record(uint32_t source, bool right, time_point now);

private:
    struct Record {
        unsigned failures;
        time_point last;
    };
    void forget_stale(time_point now);

    std::mutex mutex_;
    std::map<uint32_t, Record> records_;
};

} // namespace kvshell
