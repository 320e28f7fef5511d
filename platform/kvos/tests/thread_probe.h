// Helpers for tests that need to know what another thread is doing.
#pragma once

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace kvos_test {

inline int current_tid()
{
    return static_cast<int>(syscall(SYS_gettid));
}

// The scheduler state letter of one of our threads ('R', 'S', ...).
inline char thread_state(int tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// Waits until the thread sleeps in the kernel, i.e. blocks on a lock, a
// condition or a queue. False when it never does.
inline bool wait_until_blocked(int tid)
{
    for (int i = 0; i < 5000; ++i) {
        if (thread_state(tid) == 'S')
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The kernel name of one of our threads.
inline std::string kernel_name(int tid)
{
    std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

} // namespace kvos_test
