#include "kvshell/login_brake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kvshell::LoginBrake;

TEST(LoginBrake, AnswersAreCheckedInPromptOrderASecondApart)
{
    const LoginBrake::time_point start = LoginBrake::time_point{} + 24h;
    LoginBrake brake;
    uint64_t tickets[6];
    for (uint64_t& t : tickets)
        t = brake.ticket();
    struct Step {
        const char* what;
        int ticket; // index into tickets
        std::chrono::milliseconds at;
        std::chrono::milliseconds check; // the time it is given
    };
    const Step steps[] = {
        {"the first answer is checked at once", 1, 0ms, 0ms},
        {"one given meanwhile waits a second", 2, 0ms, 1000ms},
        {"and the next one more", 4, 500ms, 2000ms},
        {"one prompted before them takes the first time", 0, 600ms, 0ms},
        {"one prompted between them takes the time of the next", 3, 700ms, 3000ms},
        {"after a quiet spell the next is checked at once", 5, 60000ms, 60000ms},
    };
    for (const Step& s : steps)
        EXPECT_EQ(brake.enter(tickets[s.ticket], start + s.at), start + s.check) << s.what;

    // Those moved back hear it when they look: each answer is checked at a
    // time of its own.
    struct Look {
        const char* what;
        int ticket;
        std::chrono::milliseconds seen;
        bool due;
        std::chrono::milliseconds after; // what it has seen then
    };
    const Look looks[] = {
        {"kept its time", 0, 0ms, true, 0ms},
        {"moved back a turn", 1, 0ms, false, 1000ms},
        {"and goes then", 1, 1000ms, true, 1000ms},
        {"another moved back a turn", 2, 1000ms, false, 2000ms},
        {"moved back twice", 4, 2000ms, false, 4000ms},
        {"the one that took its time keeps it", 3, 3000ms, true, 3000ms},
    };
    for (const Look& l : looks) {
        auto seen = start + l.seen;
        EXPECT_EQ(brake.due(tickets[l.ticket], seen), l.due) << l.what;
        EXPECT_EQ(seen, start + l.after) << l.what;
    }
}

TEST(LoginBrake, AnAnswerThatLeavesGivesItsTimeToNobody)
{
    const LoginBrake::time_point start = LoginBrake::time_point{} + 24h;
    LoginBrake brake;
    const uint64_t a = brake.ticket();
    const uint64_t b = brake.ticket();
    EXPECT_EQ(brake.enter(a, start), start);
    EXPECT_EQ(brake.enter(b, start), start + 1s);
    brake.leave(a);
    auto seen = start + 1s;
    EXPECT_TRUE(brake.due(b, seen));
    EXPECT_EQ(brake.enter(brake.ticket(), start + 1s), start + 2s);
}

TEST(LoginBrake, NoMoreThanOneCheckASecondWhateverTheOrderOfAnswers)
{
    const LoginBrake::time_point start = LoginBrake::time_point{} + 24h;
    LoginBrake brake;
    std::mt19937 random(7);
    // Connections are prompted, and answer in any order: in bursts, late,
    // or not at all.
    std::vector<uint64_t> prompted;
    std::vector<LoginBrake::time_point> checks;
    auto now = start;
    for (int round = 0; round < 400; ++round) {
        now += std::chrono::milliseconds(random() % 700);
        for (unsigned i = random() % 4; i > 0; --i)
            prompted.push_back(brake.ticket());
        if (prompted.empty())
            continue;
        const size_t which = random() % prompted.size();
        const uint64_t ticket = prompted[which];
        prompted.erase(prompted.begin() + static_cast<long>(which));
        auto seen = brake.enter(ticket, now);
        EXPECT_GE(seen, now);
        if (random() % 8 == 0) {
            brake.leave(ticket);
            continue;
        }
        // It looks again each time it was moved back, at that time.
        while (!brake.due(ticket, seen)) {
        }
        checks.push_back(seen);
    }
    std::sort(checks.begin(), checks.end());
    for (size_t i = 1; i < checks.size(); ++i)
        EXPECT_GE(checks[i] - checks[i - 1], LoginBrake::check_interval) << i;
    for (size_t i = 0; i + 60 < checks.size(); ++i)
        EXPECT_GE(checks[i + 60] - checks[i], 60s) << i;
}

} // namespace
