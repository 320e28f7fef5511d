#include "comcore/com.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "eventlog/eventlog.h"

namespace {

struct Screen {
    static int print(console_output* c, const char* format, va_list args)
    {
        char buf[2048];
        int n = vsnprintf(buf, sizeof buf, format, args);
        reinterpret_cast<Screen*>(c->context)->text.append(buf, static_cast<size_t>(n));
        return 0;
    }
    console_output co{print, nullptr, nullptr, reinterpret_cast<uintptr_t>(this), 0};
    std::string text;
};

std::vector<std::string>* calls;

int record(const command_arg* a)
{
    std::string call = static_cast<const char*>(a->arg);
    for (int i = 0; i < a->argc; ++i)
        call += "|" + std::string(a->argv[i]);
    calls->push_back(call);
    return 0;
}

int failing(const command_arg*)
{
    return -5;
}

class ComTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(com_init(), 1); }
    static void TearDownTestSuite() { com_finalize(); }

    void SetUp() override
    {
        calls = &recorded;
        session = open(screen);
        ASSERT_NE(session, nullptr);
        add("help", COM_USER_COMMAND);
        add("video-format", COM_USER_COMMAND);
        add("video-lfd", COM_USER_COMMAND);
        add("reboot", COM_SYSTEM_COMMAND);
        add("secret-dump", COM_HIDDEN_COMMAND);
    }
    void TearDown() override
    {
        com_close(session);
        com_setDefaultInit(nullptr);
        com_setDefaultExit(nullptr);
        com_setDefaultWelcome(nullptr);
        com_setInputValidator(nullptr);
    }
    com_session* open(Screen& s)
    {
        com_open_args args = {};
        args.co = &s.co;
        args.async_co = &s.co;
        args.async_info1 = 11;
        args.async_info2 = 22;
        args.shell_session = &s;
        return com_open(&args);
    }
    void add(const char* name, int type, int (*func)(const command_arg*) = record,
             char** (*complete)(const cmdhandler*, const char*, int, int) = nullptr)
    {
        command_def def = {func, nullptr, complete, const_cast<char*>(name), 0};
        ASSERT_EQ(com_registerCommand(session, name, &def, type), 1);
    }
    std::string run(const char* line, int expected_result)
    {
        screen.text.clear();
        EXPECT_EQ(com_interpretCommand(session, line), expected_result) << line;
        return screen.text;
    }

    Screen screen;
    std::vector<std::string> recorded;
    com_session* session = nullptr;
};

TEST_F(ComTest, AnswersEveryCommandLineWithTheExactTexts)
{
    struct {
        const char* line;
        int result;
        const char* output;
    } cases[] = {
        {"  help  ", 1, "\nOK\n"},
        {"video-f", 1, "\nOK\n"},
        {"VIDEO-F", 1, "\nOK\n"},
        {"video", 0, "\nERROR\n"},
        {"nothing", 0, "Command not recognized.\n"},
        {"   ", 0, "Command not recognized.\n"},
        {"", 1, ""},
        {"# comment", 1, ""},
        {"help \"open", 0, "\nERROR\n"},
        {"reb", 1, "\nOK\n"},
        {"secret", 1, "\nOK\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(c.line, c.result), c.output) << c.line;
    EXPECT_EQ(recorded, (std::vector<std::string>{"help|help", "video-format|video-f", "video-format|VIDEO-F",
                                                  "reboot|reb", "secret-dump|secret"}));
}

TEST_F(ComTest, ArgumentCountLimitAndFailures)
{
    std::string line = "help";
    for (int i = 0; i < 199; ++i)
        line += " x";
    EXPECT_EQ(run(line.c_str(), 1), "\nOK\n");
    line += " x";
    EXPECT_EQ(run(line.c_str(), 0), "\nERROR\n");

    add("broken", COM_USER_COMMAND, failing);
    EXPECT_EQ(run("broken", 0), "\nERROR\n");
    com_setCommandResponse(session, 0);
    EXPECT_EQ(run("broken", 0), "");
    EXPECT_EQ(run("help", 1), "");
    EXPECT_EQ(run("unknown", 0), "Command not recognized.\n");
}

TEST_F(ComTest, InputValidatorRejectsLines)
{
    com_setInputValidator([](const char* line, int length) {
        return static_cast<int>(strlen(line)) == length && line[0] != '\xff' ? 1 : 0;
    });
    EXPECT_EQ(run("\xff", 0), "Input is not valid utf-8.\nERROR\n");
    EXPECT_EQ(run("help", 1), "\nOK\n");
}

char** complete_level(const cmdhandler* cli, const char*, int, int)
{
    EXPECT_EQ(cli, reinterpret_cast<const cmdhandler*>(0x1234));
    char** out = static_cast<char**>(calloc(2, sizeof(char*)));
    out[0] = strdup("debug");
    return out;
}

std::vector<std::string> take(char** names)
{
    std::vector<std::string> out;
    if (!names)
        return {"<null>"};
    for (char** p = names; *p; ++p) {
        out.emplace_back(*p);
        free(*p);
    }
    free(names);
    return out;
}

TEST_F(ComTest, CompletesCommandWordsFromTheUserTableAndArgumentsPerCommand)
{
    add("log", COM_SYSTEM_COMMAND, record, complete_level);
    com_setCli(session, reinterpret_cast<const cmdhandler*>(0x1234));
    EXPECT_EQ(take(com_complete(session, "vi", 0, 2)), (std::vector<std::string>{"video-format", "video-lfd"}));
    // An empty array from the user table is a result: system names are not offered.
    EXPECT_EQ(take(com_complete(session, "reb", 0, 3)), std::vector<std::string>{});
    EXPECT_EQ(take(com_complete(session, "log de", 4, 6)), std::vector<std::string>{"debug"});
    EXPECT_EQ(take(com_complete(session, "   ", 3, 3)), std::vector<std::string>{"<null>"});
}

struct Continuation {
    std::vector<std::string> lines;
    int quits = 0;
    bool closed = false;
};

TEST_F(ComTest, ContinuationCapturesLinesUntilItQuits)
{
    Continuation cont;
    remote_com rc = {&cont,
                     [](const remote_com_call* call) {
                         static_cast<Continuation*>(call->arg)->lines.push_back(call->line);
                         return 7;
                     },
                     [](const remote_com_call* call) {
                         auto* c = static_cast<Continuation*>(call->arg);
                         if (!call->line) {
                             c->closed = true;
                             return 1;
                         }
                         ++c->quits;
                         return strcmp(call->line, ".") == 0 ? 9 : 0;
                     }};
    com_setRemoteCom(session, &rc);
    EXPECT_EQ(com_getRemoteArgument(session), &cont);
    EXPECT_EQ(run("help", 7), "");
    EXPECT_EQ(run("", 7), "");
    EXPECT_EQ(com_complete(session, "he", 0, 2), nullptr);
    EXPECT_EQ(run(".", 9), "");
    EXPECT_EQ(cont.lines, (std::vector<std::string>{"help", ""}));
    EXPECT_EQ(com_getRemoteFunction(session), nullptr);
    EXPECT_EQ(run("help", 1), "\nOK\n");

    remote_com half = {&cont, rc.func, nullptr};
    screen.text.clear();
    com_setRemoteCom(session, &half);
    EXPECT_EQ(screen.text, "COM: Invalid remote com setup!\n");
    EXPECT_EQ(com_getRemoteFunction(session), nullptr);

    // Closing the session tells an active continuation with a null line.
    Screen other;
    com_session* s2 = open(other);
    com_setRemoteCom(s2, &rc);
    com_close(s2);
    EXPECT_TRUE(cont.closed);
}

struct CloseLog {
    std::string events;
};

TEST_F(ComTest, AtCloseRunsOncePerFunctionInOrderThenExit)
{
    static CloseLog log;
    log.events.clear();
    com_setDefaultExit([](com_session*) { log.events += "exit;"; });
    Screen other;
    com_session* s2 = open(other);
    auto first = [](com_session*, void* arg) { log.events += static_cast<const char*>(arg); };
    auto second = [](com_session*, void*) { log.events += "second;"; };
    com_atclose(s2, first, const_cast<char*>("first-a;"));
    com_atclose(s2, second, nullptr);
    com_atclose(s2, first, const_cast<char*>("first-b;"));
    com_close(s2);
    EXPECT_EQ(log.events, "first-a;second;exit;");
}

TEST_F(ComTest, InitCanRefuseAndWelcomeGreets)
{
    static int exits;
    exits = 0;
    com_setDefaultExit([](com_session*) { ++exits; });
    com_setDefaultInit([](com_session*) { return 0; });
    Screen other;
    EXPECT_EQ(open(other), nullptr);
    EXPECT_EQ(exits, 1);

    com_setDefaultInit([](com_session*) { return 1; });
    com_setDefaultWelcome(com_minimalWelcome);
    com_session* s2 = open(other);
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(other.text, "*r Login successful\nOK\n\n");
    EXPECT_EQ(com_getSession(s2), &other);
    com_async_info info;
    EXPECT_EQ(com_getAsyncInfo(&info, s2), &info);
    EXPECT_EQ(info.word1, 11u);
    EXPECT_EQ(info.word2, 22u);
    EXPECT_EQ(com_setEcho(s2, 1), 0);
    char buf[8];
    EXPECT_EQ(com_gets(s2, buf, sizeof buf), -1);
    com_close(s2);
}

TEST_F(ComTest, BroadcastReachesEverySessionNewestFirst)
{
    Screen other;
    com_session* s2 = open(other);
    std::string long_text(300, 'b');
    com_broadcast("%s", long_text.c_str());
    com_broadcast("note %d\n", 5);
    std::string expected(255, 'b');
    expected += "note 5\n";
    EXPECT_EQ(screen.text, expected);
    EXPECT_EQ(other.text, screen.text);
    com_close(s2);
}

TEST_F(ComTest, ListsCommandsInColumnsAndPrintsUsage)
{
    screen.text.clear();
    com_listUserCommands(session);
    // Longest name 12 + 1 gives 6 columns of 13 characters.
    EXPECT_EQ(screen.text, "help         video-format video-lfd    ");
    screen.text.clear();
    for (int i = 0; i < 4; ++i)
        add(("more" + std::to_string(i)).c_str(), COM_USER_COMMAND);
    com_listUserCommands(session);
    EXPECT_EQ(screen.text, "help         video-format video-lfd    more0        more1        more2        \n"
                           "more3        ");
    screen.text.clear();
    com_listSysCommands(session);
    EXPECT_EQ(screen.text, "reboot ");

    screen.text.clear();
    const char* usage[] = {"usage: x", "  more", nullptr};
    com_usage(session, usage);
    EXPECT_EQ(screen.text, "usage: x\n  more\n");

    char a0[] = "x", a1[] = "?", a2[] = "help", a3[] = "Help";
    char* argv1[] = {a0, a1, nullptr};
    char* argv2[] = {a0, a2, nullptr};
    char* argv3[] = {a0, a3, nullptr};
    EXPECT_TRUE(com_isHelp(2, argv1));
    EXPECT_TRUE(com_isHelp(2, argv2));
    EXPECT_FALSE(com_isHelp(2, argv3));
    EXPECT_FALSE(com_isHelp(1, argv1));
}

TEST_F(ComTest, VeryLongNamesStillList)
{
    add(std::string(90, 'n').c_str(), COM_SYSTEM_COMMAND);
    screen.text.clear();
    com_listSysCommands(session);
    EXPECT_EQ(screen.text, "reboot" + std::string(74, ' ') + "\n" + std::string(90, 'n') + "\n");
}

void register_with_type(int type)
{
    com_init();
    Screen s;
    com_open_args args = {};
    args.co = &s.co;
    com_session* session = com_open(&args);
    command_def def = {record, nullptr, nullptr, nullptr, 0};
    com_registerCommand(session, "x", &def, type);
}

TEST(ComDeathTest, UnknownCommandTypeIsAProgrammingError)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    EXPECT_DEATH(register_with_type(4), "Unknown command type");
}

} // namespace
