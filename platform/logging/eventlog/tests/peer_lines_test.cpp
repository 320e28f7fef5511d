#include "eventlog/peer_lines.h"

#include <cstdarg>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "eventlog/jn_eventlog.h"
#include "eventlog/line_limiter.h"

namespace {

using std::chrono::milliseconds;
using Lines = std::vector<std::string>;

void vlog(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    veventlog(format, args);
    va_end(args);
}

// A table on a clock that the test moves.
struct Table {
    evlog::LineLimiter::Clock::time_point now{};
    evlog::PeerLines lines{milliseconds(1000), [this] { return now; }};
    void at(int ms) { now = evlog::LineLimiter::Clock::time_point{} + milliseconds(ms); }
};

TEST(PeerLines, EachWriterOfTheLogWritesTheFirstLineOfAKindAndCountsTheRest)
{
    const struct {
        const char* name;
        void (*write)(int i);
        Lines log; // once the table is gone
    } cases[] = {
        {"printf format",
         [](int i) { eventlog("value %d\n", i); },
         {"value 0\n", "value 0: 99 similar lines suppressed\n"}},
        {"printf format with a list",
         [](int i) { vlog("listed %d\n", i); },
         {"listed 0\n", "listed 0: 99 similar lines suppressed\n"}},
        {"fmt format",
         [](int i) { jn::eventlog("{}: capped to {}\n", "capRoll", i); },
         {"capRoll: capped to 0\n", "capRoll: capped to 0: 99 similar lines suppressed\n"}},
        // Without a format, lines that differ only in their numbers are one
        // kind. A count names its kind by the start of the first line.
        {"text",
         [](int i) { eventlogputs(("count " + std::to_string(i) + "\n").c_str()); },
         {"count 0\n", "count 0: 99 similar lines suppressed\n"}},
        {"text of a length",
         [](int i) {
             const std::string text = "length " + std::to_string(i);
             eventlogwrite(text.data(), static_cast<int>(text.size()));
         },
         {"length 0", "length 0: 99 similar lines suppressed\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        evlog::Capture capture;
        {
            Table table;
            evlog::PeerCall call(table.lines);
            for (int i = 0; i < 100; ++i)
                c.write(i);
            EXPECT_EQ(capture.lines().size(), 1u);
        }
        EXPECT_EQ(capture.lines(), c.log);
    }
}

TEST(PeerLines, KindsAreTheirFormatsAndEachHasItsOwnInterval)
{
    evlog::Capture capture;
    {
        Table table;
        evlog::PeerCall call(table.lines);
        for (int ms : {0, 10, 20, 1000, 1010}) {
            table.at(ms);
            jn::eventlog("a {}\n", ms);
            jn::eventlog("b {}\n", ms);
            // The same words in another format are another kind.
            eventlog("a %d\n", ms);
        }
    }
    EXPECT_EQ(capture.lines(),
              (Lines{"a 0\n", "b 0\n", "a 0\n", "a 0: 2 similar lines suppressed\n", "a 1000\n",
                     "b 0: 2 similar lines suppressed\n", "b 1000\n", "a 0: 2 similar lines suppressed\n", "a 1000\n",
                     "a 0: 1 similar lines suppressed\n", "b 0: 1 similar lines suppressed\n",
                     "a 0: 1 similar lines suppressed\n"}));
}

TEST(PeerLines, OnlyTheThreadOfTheCallAndOnlyWhileItRunsIsLimited)
{
    evlog::Capture capture;
    Table table;
    {
        evlog::PeerCall call(table.lines);
        jn::eventlog("in the call {}\n", 1);
        jn::eventlog("in the call {}\n", 2);
        std::thread other([] {
            for (int i = 0; i < 3; ++i)
                jn::eventlog("another thread {}\n", i);
        });
        other.join();
    }
    jn::eventlog("in the call {}\n", 3);
    jn::eventlog("in the call {}\n", 4);
    EXPECT_EQ(capture.lines(), (Lines{"in the call 1\n", "another thread 0\n", "another thread 1\n",
                                      "another thread 2\n", "in the call 3\n", "in the call 4\n"}));
}

TEST(PeerLines, WhatALimiterOfItsOwnCountsIsWrittenInsideACall)
{
    evlog::Capture capture;
    Table table;
    {
        evlog::PeerCall call(table.lines);
        evlog::LineLimiter own("own", [] { return evlog::LineLimiter::Clock::time_point{}; });
        for (int i = 0; i < 3; ++i)
            if (own.admit())
                jn::eventlog("own {}\n", i);
    }
    EXPECT_EQ(capture.lines(), (Lines{"own 0\n", "own: 2 similar lines suppressed\n"}));
}

TEST(PeerLines, CallsNestAndTheInnerOneLimits)
{
    evlog::Capture capture;
    Table outer, inner;
    {
        evlog::PeerCall first(outer.lines);
        jn::eventlog("line {}\n", 1);
        {
            evlog::PeerCall second(inner.lines);
            jn::eventlog("line {}\n", 2);
            jn::eventlog("line {}\n", 3);
        }
        jn::eventlog("line {}\n", 4);
    }
    EXPECT_EQ(capture.lines(), (Lines{"line 1\n", "line 2\n"}));
}

TEST(PeerLines, ANewTextEachTimeIsBoundedByTheNumberOfKinds)
{
    evlog::Capture capture;
    {
        Table table;
        evlog::PeerCall call(table.lines);
        // Letters only: every line a kind of its own, as a peer's text
        // written without a format could make.
        for (int i = 0; i < 5000; ++i) {
            std::string text;
            for (int n = i; n > 0 || text.empty(); n /= 26)
                text += static_cast<char>('a' + n % 26);
            eventlogputs(text.c_str());
        }
    }
    const Lines lines = capture.lines();
    EXPECT_EQ(lines.size(), evlog::PeerLines::kMaxKinds + 2);
    EXPECT_EQ(lines.back(), "Lines of other kinds: " + std::to_string(5000 - evlog::PeerLines::kMaxKinds - 1) +
                                " similar lines suppressed\n");
}

// A format that begins with a function's name as a value is a kind per
// function; a peer's text there cannot make a kind of each line.
TEST(PeerLines, AFormatHasABoundedNumberOfKinds)
{
    evlog::Capture capture;
    {
        Table table;
        evlog::PeerCall call(table.lines);
        jn::eventlog("{}: refused {}\n", "set_framing", 1);
        jn::eventlog("{}: refused {}\n", "set_preset", 2);
        jn::eventlog("{}: refused {}\n", "set_framing", 3);
        EXPECT_EQ(capture.lines(), (Lines{"set_framing: refused 1\n", "set_preset: refused 2\n"}));
        capture.clear();
        for (int i = 0; i < 1000; ++i)
            jn::eventlog("{}: refused\n", std::string(static_cast<size_t>(i), 'n'));
    }
    const Lines lines = capture.lines();
    constexpr size_t kinds = evlog::PeerLines::kMaxKindsOfAFormat;
    // Each of the first kinds wrote its line and the rest share one, whose
    // count comes last, after the count of set_framing's second line.
    ASSERT_EQ(lines.size(), kinds + 3);
    EXPECT_EQ(lines[kinds], std::string(kinds, 'n') + ": refused\n");
    EXPECT_EQ(lines[kinds + 1], "set_framing: refused 1: 1 similar lines suppressed\n");
    EXPECT_EQ(lines.back(), std::string(kinds, 'n') + ": refused: " + std::to_string(1000 - kinds - 1) +
                                " similar lines suppressed\n");
}

TEST(PeerLines, TextKindStopsAtTheFirstDigitOrLineEnd)
{
    const struct {
        const char* text;
        const char* kind;
    } cases[] = {
        {"no digits", "no digits"},
        {"capped roll to 0: x", "capped roll to "},
        {"12 at the start", ""},
        {"two\nlines", "two"},
        {"", ""},
        {"a very long line of text without any digits in it at all, none",
         "a very long line of text without any digits in i"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(evlog::textKind(c.text), c.kind) << c.text;
}

} // namespace
