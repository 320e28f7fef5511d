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
    // them, and they move back a turn each. When the answer is moved to an
    // earlier time, `wake_fd` (an eventfd, or -1) is written; it must stay
    // open until the answer has left the line.
    time_point enter(uint64_t ticket, time_point now, int wake_fd = -1);
    // True, and the answer leaves the line, when its time is still `seen`;
    // otherwise `seen` becomes the time it was moved to.
    bool due(uint64_t ticket, time_point& seen);
    // The time of an answer in line; nullopt once it has left.
    std::optional<time_point> time_of(uint64_t ticket);
    // An answer that is not checked after all gives up its turn: those in
    // line after it move up a turn each, and the last of their times is
    // free for the next answer.
    void leave(uint64_t ticket);

private:
    struct waiting {
        time_point time;
        int wake_fd;
    };

    std::mutex mutex_;
    uint64_t tickets_ = 0;
    std::map<uint64_t, waiting> line_;  // by ticket, so also by time
    std::optional<time_point> last_;    // the latest time given out
    std::optional<time_point> checked_; // the time of the latest check
};

} // namespace kvshell
