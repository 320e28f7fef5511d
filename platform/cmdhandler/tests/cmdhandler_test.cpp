#include "cmdhandler/cmdhandler.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "eventlog/eventlog.h"

namespace {

struct Split {
    int result;
    std::vector<std::string> tokens;
};

Split split(const char* src, int destsize = 16, const char* delim = " \t", const char* quotes = "\"")
{
    std::vector<char*> dest(static_cast<size_t>(destsize), nullptr);
    Split s;
    s.result = csplit(dest.data(), destsize, src, delim, quotes);
    for (int i = 0; i < s.result; ++i) {
        s.tokens.emplace_back(dest[static_cast<size_t>(i)]);
        free(dest[static_cast<size_t>(i)]);
    }
    // Failures leave nothing allocated (the sanitizer checks the rest).
    if (s.result < 0) {
        for (char* p : dest)
            EXPECT_EQ(p, nullptr);
    }
    return s;
}

TEST(Csplit, TokensQuotesAndEscapes)
{
    struct {
        const char* src;
        const char* delim;
        int destsize;
        int result;
        std::vector<std::string> tokens;
    } cases[] = {
        {"a \"b c\" d\\\"e", " \t", 16, 3, {"a", "b c", "d\"e"}},
        {"a,,b", ",", 16, 2, {"a", "b"}},
        {"\"\"", " ", 16, 1, {""}},
        {"", " ", 16, 0, {}},
        {"   ", " ", 16, 0, {}},
        {"x\"'\"y", " ", 16, 1, {"x'y"}},
        {"end\\", " ", 16, 1, {"end"}},
        {"a\\ b c", " ", 16, 2, {"a b", "c"}},
        {"a b", " ", 1, -28, {}},
        {"a \"b", " ", 16, -22, {}},
    };
    for (const auto& c : cases) {
        Split s = split(c.src, c.destsize, c.delim);
        EXPECT_EQ(s.result, c.result) << c.src;
        EXPECT_EQ(s.tokens, c.tokens) << c.src;
    }
}

struct Recorder {
    std::vector<std::string> calls;
};

Recorder* recorder;

int record(const command_arg* a)
{
    std::string call = static_cast<const char*>(a->arg);
    for (int i = 0; i < a->argc; ++i)
        call += "|" + std::string(a->argv[i]);
    EXPECT_EQ(a->argv[a->argc], nullptr);
    recorder->calls.push_back(call);
    return 0;
}

int fail(const command_arg*)
{
    return -1;
}

class CmdhandlerTest : public testing::Test {
protected:
    void SetUp() override
    {
        recorder = &rec;
        ch = cmdhandler_create();
        for (const char* name : {"video-format", "video-lfd", "camera_status", "help", "log"})
            add(name);
    }
    void TearDown() override
    {
        cmdhandler_destroy(ch);
        cmdhandler_set_default_fn(nullptr, nullptr);
    }
    void add(const char* name, unsigned flags = 0, int (*func)(const command_arg*) = record)
    {
        command_def def = {func, nullptr, nullptr, const_cast<char*>(name), flags};
        ASSERT_EQ(cmdhandler_addCommand(ch, name, &def), 1);
    }
    std::vector<std::string> names(char** result)
    {
        std::vector<std::string> out;
        for (char** p = result; *p; ++p) {
            out.emplace_back(*p);
            free(*p);
        }
        free(result);
        return out;
    }

    Recorder rec;
    cmdhandler* ch = nullptr;
};

TEST_F(CmdhandlerTest, MatchesAbbreviationsWordByWord)
{
    struct {
        const char* line;
        int result;
        const char* call;
    } cases[] = {
        {"  help  ", CMDHANDLER_OK, "help|help"},
        {"video-f", CMDHANDLER_OK, "video-format|video-f"},
        {"VIDEO-F", CMDHANDLER_OK, "video-format|VIDEO-F"},
        {"cam", CMDHANDLER_OK, "camera_status|cam"},
        {"cam-st x", CMDHANDLER_OK, "camera_status|cam-st|x"},
        {"video", CMDHANDLER_AMBIGUOUS, nullptr},
        {"video-x", CMDHANDLER_NOT_FOUND, nullptr},
        {"camera_status_now", CMDHANDLER_NOT_FOUND, nullptr},
        {"nothing", CMDHANDLER_NOT_FOUND, nullptr},
        {"   ", CMDHANDLER_NOT_FOUND, nullptr},
        {"", CMDHANDLER_NOT_FOUND, nullptr},
        {"a-b-c-d-e", CMDHANDLER_BAD_SYNTAX, nullptr},
        {"help \"open", CMDHANDLER_BAD_SYNTAX, nullptr},
    };
    for (const auto& c : cases) {
        rec.calls.clear();
        EXPECT_EQ(cmdhandler_interpret(ch, c.line), c.result) << c.line;
        if (c.call) {
            EXPECT_EQ(rec.calls, std::vector<std::string>{c.call}) << c.line;
        } else {
            EXPECT_TRUE(rec.calls.empty()) << c.line;
        }
    }
}

TEST_F(CmdhandlerTest, StarWordsExactWordsAndHiddenCommands)
{
    add("dump*all");
    add("set_exact", CMDHANDLER_EXACT_WORDS);
    EXPECT_EQ(cmdhandler_interpret(ch, "dumpster"), CMDHANDLER_OK);
    EXPECT_EQ(cmdhandler_interpret(ch, "du"), CMDHANDLER_OK);
    EXPECT_EQ(cmdhandler_interpret(ch, "dx"), CMDHANDLER_NOT_FOUND);
    EXPECT_EQ(cmdhandler_interpret(ch, "se-ex"), CMDHANDLER_NOT_FOUND);
    EXPECT_EQ(cmdhandler_interpret(ch, "SET-exact"), CMDHANDLER_OK);

    command_def hidden = {record, [](const command_arg* a) { return a->argv == nullptr && a->argc == 0 ? 0 : 1; },
                          nullptr, const_cast<char*>("secret"), 0};
    cmdhandler_addCommand(ch, "secret", &hidden);
    EXPECT_EQ(cmdhandler_interpret(ch, "secret"), CMDHANDLER_NOT_FOUND);
    const char* listed[16];
    int n = cmdhandler_getCommands(ch, listed, 16);
    EXPECT_EQ(n, 7);
    EXPECT_STREQ(listed[0], "video-format");
    EXPECT_EQ(cmdhandler_getCommands(ch, listed, 2), 2);
}

TEST_F(CmdhandlerTest, ArgumentLimitsAndResults)
{
    std::string line = "help";
    for (int i = 0; i < 199; ++i)
        line += " a";
    EXPECT_EQ(cmdhandler_interpret(ch, line.c_str()), CMDHANDLER_OK);
    line += " a";
    EXPECT_EQ(cmdhandler_interpret(ch, line.c_str()), CMDHANDLER_SPLIT_FAILED);

    add("broken", 0, fail);
    EXPECT_EQ(cmdhandler_interpret(ch, "broken"), CMDHANDLER_COMMAND_FAILED);

    add("raw", CMDHANDLER_WHOLE_LINE);
    rec.calls.clear();
    EXPECT_EQ(cmdhandler_interpret(ch, "  raw  a \"b  c"), CMDHANDLER_OK);
    EXPECT_EQ(rec.calls, std::vector<std::string>{"raw|  raw  a \"b  c"});

    cmdhandler_set_default_fn(record, const_cast<char*>("default"));
    rec.calls.clear();
    EXPECT_EQ(cmdhandler_interpret(ch, "unknown x"), CMDHANDLER_OK);
    EXPECT_EQ(rec.calls, std::vector<std::string>{"default|unknown|x"});
}

TEST_F(CmdhandlerTest, NamesWithTooManyWordsAreRefused)
{
    command_def def = {record, nullptr, nullptr, nullptr, 0};
    EXPECT_EQ(cmdhandler_addCommand(ch, "a-b-c-d-e-f", &def), 0);
    EXPECT_EQ(cmdhandler_addCommand(ch, "--", &def), 0);
    EXPECT_EQ(cmdhandler_addCommand(ch, "a-b-c-d-e", &def), 1);
}

TEST_F(CmdhandlerTest, FullTableRefusesMore)
{
    cmdhandler* big = cmdhandler_create();
    command_def def = {record, nullptr, nullptr, nullptr, 0};
    for (int i = 0; i < CMDHANDLER_CAPACITY; ++i)
        ASSERT_EQ(cmdhandler_addCommand(big, ("c" + std::to_string(i)).c_str(), &def), 1);
    EXPECT_EQ(cmdhandler_addCommand(big, "one-more", &def), 0);
    cmdhandler_destroy(big);
}

char** complete_log(const cmdhandler*, const char* line, int start, int end)
{
    std::string word(line + start, line + end);
    char** out = static_cast<char**>(malloc(2 * sizeof(char*)));
    out[0] = strdup(("level:" + word).c_str());
    out[1] = nullptr;
    return out;
}

TEST_F(CmdhandlerTest, Completion)
{
    command_def def = {record, nullptr, complete_log, nullptr, 0};
    add("cat");
    cmdhandler* other = cmdhandler_create();
    cmdhandler_addCommand(other, "log", &def);
    cmdhandler_addCommand(other, "logger", &def);

    EXPECT_EQ(names(cmdhandler_complete(nullptr, ch, "ca", 0, 2)), (std::vector<std::string>{"camera_status", "cat"}));
    EXPECT_EQ(names(cmdhandler_complete(nullptr, ch, "CA", 0, 2)), (std::vector<std::string>{"camera_status", "cat"}));
    EXPECT_EQ(names(cmdhandler_complete(nullptr, ch, "zz", 0, 2)), std::vector<std::string>{});
    EXPECT_EQ(names(cmdhandler_complete(nullptr, ch, "", 0, 0)).size(), 6u);
    EXPECT_EQ(cmdhandler_complete(nullptr, ch, "   ", 3, 3), nullptr);
    EXPECT_EQ(cmdhandler_complete(nullptr, ch, "zz ab", 3, 5), nullptr);
    // One match: its own completion; several: their names.
    EXPECT_EQ(names(cmdhandler_complete(nullptr, other, "logger de", 7, 9)), std::vector<std::string>{"level:de"});
    EXPECT_EQ(names(cmdhandler_complete(nullptr, other, "log de", 4, 6)), (std::vector<std::string>{"log", "logger"}));
    EXPECT_EQ(cmdhandler_complete(nullptr, ch, "help x", 5, 6), nullptr);
    cmdhandler_destroy(other);
}

TEST(CmdhandlerDeathTest, NullArgumentsAreProgrammingErrors)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    char* dest[1];
    EXPECT_DEATH(csplit(dest, 0, "a", " ", ""), "Assertion `destsize > 0' failed");
    cmdhandler* ch = cmdhandler_create();
    command_def def = {};
    EXPECT_DEATH(cmdhandler_addCommand(ch, "x", &def), "Assertion `ptr->func' failed");
    cmdhandler_destroy(ch);
}

} // namespace
