// Runs a board from the wall clock on a thread of its own: simulated time is
// the monotonic time since the runner started, stepped every millisecond.
// The simulator program runs its board this way; tests that call a driver
// which waits on the hardware in a loop use it too.
#pragma once

#include <atomic>
#include <thread>

#include "board/board.h"

namespace board {

class Runner {
public:
    explicit Runner(Board& board);
    ~Runner();
    Runner(const Runner&) = delete;
    Runner& operator=(const Runner&) = delete;

    // Stops stepping; the board keeps its state. Called by the destructor.
    void stop();

private:
    void run();

    Board& board_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace board
