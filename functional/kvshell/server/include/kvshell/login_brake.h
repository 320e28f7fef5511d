// Slows password guessing down: answers to the console's password prompt
// are checked one at a time, at most one a second for all connections
// together, since every client of a loopback console comes from the same
// address and cannot be told apart. An answer waits for the answers of the
// connections that were prompted before it; its wait never depends on
// whether any answer was right, so a reply tells nothing about another
// connection's guess.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace kvshell {

class LoginBrake {
public:
    using time_point = std::chrono::steady_clock::time_point;

    static constexpr std::chrono::seconds check_interval{1};

    // The place of a connection that is shown the prompt now.
    uint64_t ticket();
    // Puts the answer of `ticket` in line: the time of its check. An answer
    // whose connection was prompted before those in line is checked before
    // them, and they move back a turn each.
    time_point enter(uint64_t ticket, time_point now);
    // True, and the answer leaves the line, when its time is still `seen`;
    // otherwise `seen` becomes the later time it was moved to.
    bool due(uint64_t ticket, time_point& seen);
    // An answer that is not checked after all.
    void leave(uint64_t ticket);

private:
    std::mutex mutex_;
    uint64_t tickets_ = 0;
    std::map<uint64_t, time_point> line_; // ticket: time of its check
    std::optional<time_point> last_;      // the latest time given out
};

} // namespace kvshell
