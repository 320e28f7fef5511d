// Turns a reactor until a condition holds, without a timed assertion: the
// turn count only bounds a test that would otherwise hang.
#pragma once

#include <functional>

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

} // namespace testsupport
