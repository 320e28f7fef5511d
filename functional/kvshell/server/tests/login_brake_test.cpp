#include "kvshell/login_brake.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using kvshell::LoginBrake;

TEST(LoginBrake, TheDelayGrowsWithTheFailuresUpToALimit)
{
    const std::pair<unsigned, std::chrono::milliseconds> cases[] = {
        {0, 0ms},     {1, 1000ms},  {2, 2000ms},  {3, 4000ms},     {4, 8000ms},
        {5, 16000ms}, {6, 30000ms}, {7, 30000ms}, {1000, 30000ms}, {~0u, 30000ms},
    };
    for (auto [failures, delay] : cases)
        EXPECT_EQ(kvshell::brake_delay(failures), delay) << failures;
}

TEST(LoginBrake, EachSourceHasItsOwnRecordUntilARightAnswerOrAQuietSpell)
{
    const LoginBrake::time_point start{};
    constexpr uint32_t a = 1;
    constexpr uint32_t b = 2;
    struct Step {
        const char* what;
        uint32_t source;
        bool right;
        std::chrono::minutes at;
        std::chrono::milliseconds before; // the wait of this answer
    };
    const Step steps[] = {
        {"first wrong answer", a, false, 0min, 0ms},
        {"second", a, false, 0min, 1000ms},
        {"third", a, false, 1min, 2000ms},
        {"another source is not held", b, false, 1min, 0ms},
        {"a right answer waits too", a, true, 2min, 4000ms},
        {"and clears the record", a, false, 2min, 0ms},
        {"the other source still counts", b, false, 3min, 1000ms},
        {"a quiet spell clears it", b, false, 18min, 0ms},
    };
    LoginBrake brake;
    for (const Step& s : steps) {
        EXPECT_EQ(brake.delay(s.source, start + s.at), s.before) << s.what;
        brake.record(s.source, s.right, start + s.at);
    }
}

TEST(LoginBrake, ManySourcesCannotGrowTheRecordsWithoutBound)
{
    const LoginBrake::time_point start{};
    LoginBrake brake;
    for (uint32_t source = 0; source < LoginBrake::max_sources + 10; ++source)
        brake.record(source, false, start + std::chrono::seconds(source));
    // The ones quiet longest made way; the newest are still held.
    EXPECT_EQ(brake.delay(0, start + 5min), 0ms);
    EXPECT_EQ(brake.delay(LoginBrake::max_sources + 9, start + 5min), 1000ms);
}

} // namespace
