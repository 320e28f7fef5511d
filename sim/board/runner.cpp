#include "board/runner.h"

#include <pthread.h>

#include <chrono>

namespace board {

Runner::Runner(Board& board) : board_(board), thread_([this] { run(); }) {}

Runner::~Runner()
{
    stop();
}

void Runner::stop()
{
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
}

void Runner::run()
{
    // Named so that the camera's CPU can be told from the simulator's.
    pthread_setname_np(pthread_self(), "sim-board");
    using clock = std::chrono::steady_clock;
    const SimTime offset = board_.now();
    const auto start = clock::now();
    auto next = start;
    while (!stopping_) {
        board_.step(offset + std::chrono::duration_cast<SimTime>(clock::now() - start));
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
    }
}

} // namespace board
