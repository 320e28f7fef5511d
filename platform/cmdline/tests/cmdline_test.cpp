#include "cmdline/cmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/progrun.h"

namespace {

const char usage[] = "usage: prog [-v] [-p FILE] [-e[N]] [--port N] [--quiet] ARG...\n";
const char* const options[] = {"-v", "-p FILE", "-e[N]", "--port N", "--quiet", nullptr};

struct Case {
    std::vector<std::string> args; // after the program name
    int status;                    // -1: the program goes on
    bool usage_out;                // the usage on standard output
    bool usage_err;                // the usage on standard error
};

progrun::Result check(const std::vector<std::string>& args, unsigned flags)
{
    std::vector<std::string> argv{"/bin/prog"};
    argv.insert(argv.end(), args.begin(), args.end());
    return progrun::run_main(
        [&](int argc, char** v) {
            const int status = cmdline_check(argc, v, usage, options, flags);
            return status < 0 ? 99 : status;
        },
        argv);
}

std::string joined(const std::vector<std::string>& args)
{
    std::string s;
    for (const auto& a : args)
        s += "[" + a + "]";
    return s;
}

TEST(CmdlineCheck, AnswersHelpAndUnknownOptionsAndLetsValidLinesThrough)
{
    const Case cases[] = {
        {{}, -1, false, false},
        {{"file", "-", "-3", "-0.5"}, -1, false, false},
        {{"--help"}, 0, true, false},
        {{"-h"}, 0, true, false},
        {{"file", "--help"}, 0, true, false},
        {{"-v", "-p", "--help"}, -1, false, false}, // the value of -p
        {{"-p--help"}, -1, false, false},
        {{"--port", "--help"}, -1, false, false},
        {{"--port=--help"}, -1, false, false},
        {{"--", "--help", "-x"}, -1, false, false},
        {{"-vp", "-x"}, -1, false, false},
        {{"-e", "-v"}, -1, false, false},
        {{"-ex"}, -1, false, false},
        {{"--quiet", "--port", "7", "x"}, -1, false, false},
        {{"--no-such-option"}, 2, false, true},
        {{"-x"}, 2, false, true},
        {{"-vx"}, 2, false, true},
        {{"-e", "-x"}, 2, false, true},
        {{"--quiet=1"}, 2, false, true},
        {{"--por"}, 2, false, true},
        {{"file", "--no-such-option"}, 2, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.args));
        const auto r = check(c.args, 0);
        EXPECT_EQ(r.exit_status, c.status < 0 ? 99 : c.status);
        EXPECT_EQ(r.out, c.usage_out ? usage : "");
        if (c.usage_err)
            EXPECT_EQ(r.err, "prog: unknown option " + c.args.back() + "\n" + usage);
        else
            EXPECT_EQ(r.err, "");
    }
}

TEST(CmdlineCheck, OperandsEndTheOptionsWhenTheProgramSaysSo)
{
    EXPECT_EQ(check({"-v", "show", "--help"}, CMDLINE_OPERANDS_END_OPTIONS).exit_status, 99);
    EXPECT_EQ(check({"-v", "show", "-x"}, CMDLINE_OPERANDS_END_OPTIONS).exit_status, 99);
    EXPECT_EQ(check({"--help", "show"}, CMDLINE_OPERANDS_END_OPTIONS).exit_status, 0);
    EXPECT_EQ(check({"-x", "show"}, CMDLINE_OPERANDS_END_OPTIONS).exit_status, 2);
}

TEST(CmdlineCheck, AProgramThatRefusesUnknownOptionsItselfGetsOnlyHelpAnswered)
{
    EXPECT_EQ(check({"--no-such-option", "-x"}, CMDLINE_HELP_ONLY).exit_status, 99);
    // An unknown word does not hide what follows it, nor the value of a
    // known option the help request.
    EXPECT_EQ(check({"--no-such-option", "--help"}, CMDLINE_HELP_ONLY).exit_status, 0);
    EXPECT_EQ(check({"-p", "--help"}, CMDLINE_HELP_ONLY).exit_status, 99);
}

TEST(CmdlineCheck, AProgramWithItsOwnDashHKeepsIt)
{
    const char* const own[] = {"-h", nullptr};
    const auto r = progrun::run_main(
        [&](int argc, char** v) {
            const int status = cmdline_check(argc, v, usage, own, 0);
            return status < 0 ? 99 : status;
        },
        {"prog", "-h"});
    EXPECT_EQ(r.exit_status, 99);
}

} // namespace
