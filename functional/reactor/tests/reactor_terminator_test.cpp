#include "reactor/ReactorTerminator.h"

#include <gtest/gtest.h>

#include "fd_helpers.h"

namespace {

TEST(ReactorTerminator, TwoSignalsEndTheLoopOnce)
{
    socklib::Listener l(-1);
    EventFd shutdown;
    bool run = true;
    int loops = 0;
    {
        ReactorTerminator terminator(l, shutdown.fd, run);
        shutdown.signal();
        shutdown.signal();
        while (run) {
            l.poll();
            ++loops;
        }
        EXPECT_EQ(loops, 1);
        EXPECT_EQ(l.poll(0), 0); // the counter was reset by the one read
        run = true;
        shutdown.signal();
        l.poll();
        EXPECT_FALSE(run); // re-armed after each stop
    }
    // The caller still owns the descriptor.
    shutdown.signal();
    EXPECT_EQ(shutdown.drain(), 1u);
}

} // namespace
