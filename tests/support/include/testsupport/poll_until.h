// Waiting for what a test uses, without a timed assertion: pollUntil turns
// a reactor until a condition holds (the turn count only bounds a test that
// would otherwise hang); waitUntil checks what another process makes.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

template <class Reactor>
bool pollUntil(Reactor& reactor, const std::function<bool()>& done, int turns = 500)
{
    for (int i = 0; i < turns; ++i) {
        if (done())
            return true;
        reactor.poll(20);
    }
    return done();
}

// Checks, until it holds, something another process or thread makes: a
// port it listens on, a line in its log, a file. The bound only ends a test
// that would otherwise hang; it judges no speed.
inline bool waitUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(120))
{
    const auto limit = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace testsupport
