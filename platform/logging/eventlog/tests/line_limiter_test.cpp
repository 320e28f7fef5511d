#include "eventlog/line_limiter.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "eventlog/jn_eventlog.h"

namespace {

using std::chrono::milliseconds;

TEST(LineLimiter, FirstLineOfAnIntervalIsWrittenAndTheRestCountedWhenItEnds)
{
    // Lines come at these times (ms) on a frozen clock; the interval is 1000
    // ms. The last entry is what the log holds once the limiter is gone.
    const struct {
        const char* name;
        std::vector<int> at;
        std::vector<std::string> log;
    } cases[] = {
        {"one line", {0}, {"line at 0\n"}},
        {"spaced lines", {0, 1000, 2500}, {"line at 0\n", "line at 1000\n", "line at 2500\n"}},
        {"a burst is counted when the limiter goes",
         {0, 1, 999},
         {"line at 0\n", "kind: 2 similar lines suppressed\n"}},
        {"the count comes before the next interval's first line",
         {0, 10, 20, 1500, 1600},
         {"line at 0\n", "kind: 2 similar lines suppressed\n", "line at 1500\n", "kind: 1 similar lines suppressed\n"}},
        {"a flood writes one line an interval",
         {0, 100, 200, 300, 1000, 1100, 1200},
         {"line at 0\n", "kind: 3 similar lines suppressed\n", "line at 1000\n", "kind: 2 similar lines suppressed\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        evlog::Capture capture;
        evlog::LineLimiter::Clock::time_point now{};
        {
            evlog::LineLimiter limiter("kind", milliseconds(1000), [&] { return now; });
            for (const int ms : c.at) {
                now = evlog::LineLimiter::Clock::time_point{} + milliseconds(ms);
                if (limiter.admit())
                    jn::eventlog("line at {}\n", ms);
            }
        }
        EXPECT_EQ(capture.lines(), c.log);
    }
}

TEST(LineLimiter, TheDefaultIntervalIsFiveSeconds)
{
    evlog::Capture capture;
    evlog::LineLimiter::Clock::time_point now{};
    {
        evlog::LineLimiter limiter("kind", [&] { return now; });
        for (const int ms : {0, 1000, 4999, 5000}) {
            now = evlog::LineLimiter::Clock::time_point{} + milliseconds(ms);
            if (limiter.admit())
                jn::eventlog("line at {}\n", ms);
        }
    }
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"line at 0\n", "kind: 2 similar lines suppressed\n", "line at 5000\n"}));
}

TEST(LineLimiter, ThreadsSharingOneLimiterLoseNoCount)
{
    evlog::Capture capture;
    {
        // A frozen clock: every line after the first is counted.
        evlog::LineLimiter limiter("kind", [] { return evlog::LineLimiter::Clock::time_point{}; });
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 1000; ++i)
                    if (limiter.admit())
                        jn::eventlog("first\n");
            });
        for (auto& thread : threads)
            thread.join();
    }
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"first\n", "kind: 3999 similar lines suppressed\n"}));
}

} // namespace
