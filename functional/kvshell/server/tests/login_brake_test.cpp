#include "kvshell/login_brake.h"

#include <sys/eventfd.h>
#include <unistd.h>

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

// Whether the brake wrote the descriptor since the last look.
bool woken(int fd)
{
    eventfd_t count = 0;
    return eventfd_read(fd, &count) == 0 && count > 0;
}

TEST(LoginBrake, AnAnswerThatLeavesGivesUpItsTurn)
{
    const LoginBrake::time_point start = LoginBrake::time_point{} + 24h;
    struct Fd {
        int fd = eventfd(0, EFD_NONBLOCK);
        ~Fd() { close(fd); }
    } wake[4];
    LoginBrake brake;
    uint64_t tickets[4];
    for (uint64_t& t : tickets)
        t = brake.ticket();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(brake.enter(tickets[i], start, wake[i].fd), start + std::chrono::seconds(i));
    auto seen = start;
    ASSERT_TRUE(brake.due(tickets[0], seen)); // checked

    // The second leaves: those after it move up a turn and are woken, the
    // one before it is not touched.
    brake.leave(tickets[1]);
    EXPECT_EQ(brake.time_of(tickets[2]), start + 1s);
    EXPECT_EQ(brake.time_of(tickets[3]), start + 2s);
    EXPECT_FALSE(woken(wake[0].fd));
    EXPECT_TRUE(woken(wake[2].fd));
    EXPECT_TRUE(woken(wake[3].fd));
    EXPECT_EQ(brake.time_of(tickets[1]), std::nullopt);
    // The freed time is the next answer's.
    const uint64_t next = brake.ticket();
    EXPECT_EQ(brake.enter(next, start), start + 3s);

    // When all in line leave, the next answer waits only for the turn after
    // the last check.
    for (uint64_t t : {tickets[3], next, tickets[2]})
        brake.leave(t);
    EXPECT_EQ(brake.enter(brake.ticket(), start + 500ms), start + 1s);
}

TEST(LoginBrake, NoMoreThanOneCheckASecondWhateverTheOrderOfAnswers)
{
    const LoginBrake::time_point start = LoginBrake::time_point{} + 24h;
    LoginBrake brake;
    std::mt19937 random(7);
    // Connections are prompted, and answer in any order: in bursts, late,
    // or not at all; answers in line leave from anywhere in it.
    std::vector<uint64_t> prompted;
    struct Waiting {
        uint64_t ticket;
        LoginBrake::time_point seen;
    };
    std::vector<Waiting> line;
    std::vector<LoginBrake::time_point> checks;
    size_t left = 0;
    // Each looks when its time has come, and again at the time it was moved
    // to.
    const auto look = [&](LoginBrake::time_point now) {
        for (bool looked = true; looked;) {
            looked = false;
            for (auto it = line.begin(); it != line.end();) {
                if (it->seen > now) {
                    ++it;
                    continue;
                }
                looked = true;
                if (brake.due(it->ticket, it->seen)) {
                    checks.push_back(it->seen);
                    it = line.erase(it);
                } else {
                    ++it;
                }
            }
        }
    };
    auto now = start;
    for (int round = 0; round < 400; ++round) {
        now += std::chrono::milliseconds(random() % 700);
        look(now);
        if (!line.empty() && random() % 3 == 0) {
            const size_t which = random() % line.size();
            brake.leave(line[which].ticket);
            line.erase(line.begin() + static_cast<long>(which));
            ++left;
            // Those after it are woken and look at their new times.
            for (Waiting& w : line)
                w.seen = brake.time_of(w.ticket).value();
            look(now);
        }
        for (unsigned i = random() % 4; i > 0; --i)
            prompted.push_back(brake.ticket());
        for (unsigned i = random() % 3; i > 0 && !prompted.empty(); --i) {
            const size_t which = random() % prompted.size();
            const uint64_t ticket = prompted[which];
            prompted.erase(prompted.begin() + static_cast<long>(which));
            line.push_back({ticket, brake.enter(ticket, now)});
            EXPECT_GE(line.back().seen, now);
        }
        look(now);
    }
    ASSERT_GT(left, 50u);
    std::sort(checks.begin(), checks.end());
    for (size_t i = 1; i < checks.size(); ++i)
        EXPECT_GE(checks[i] - checks[i - 1], LoginBrake::check_interval) << i;
    for (size_t i = 0; i + 60 < checks.size(); ++i)
        EXPECT_GE(checks[i + 60] - checks[i], 60s) << i;
}

} // namespace
