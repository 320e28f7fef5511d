#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "settingslint/verify_config_line.h"
#include "testsupport/progrun.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace std::string_literals;

using testsupport::TempDir;

struct LineCase {
    std::string line;
    bool valid;
};

TEST(VerifyConfigLine, AcceptsOnlyPlainAssignments)
{
    const LineCase cases[] = {
        {"", true},
        {"   \t ", true},
        {"# comment", true},
        {"   # comment after blanks", true},
        {"#\v\f comment holding controls", true},
        {"A=1", true},
        {"B=\"x y\"", true},
        {"D='z'", true},
        {"  A=1\t", true},
        {"LDX=1", true},
        {"PATHX=1", true},
        {"A=", true},
        {"A=\"\"", true},
        {"A=''", true},
        {"A=\"a b\"", true},
        {"_a9=x/y:z,w+1%@", true},
        {"PATH=/bin", false},
        {"LD_PRELOAD=x", false},
        {"LD_=1", false},
        {"A=$HOME", false},
        {"A=a`id`", false},
        {"A=a;b", false},
        {"A=a b", false},
        {"A=~", false},
        {"A=\"a$b\"", false},
        {"A='a\\b'", false},
        {"A=\"abc", false},
        {"A=\"", false},
        {"A='x'y'", false},
        {"=value", false},
        {"1A=x", false},
        {"A-B=1", false},
        {"export A", false},
        // The shell splits words at blank and tab only.
        {"\vA=/x", false},
        {"\fA=/x", false},
        {"A=/x\v", false},
        {"A=\"x\"\f", false},
        {"A=a\x01"s, false},
        {"A=a\0b"s, false},
        {"A=\x7f", false},
        // A trailing CR stays in the last word.
        {"A=1\r", true},
        {"A=\"x\"\r", true},
        {"# note\r", true},
        // A "blank" line of a CR LF file runs the command "\r".
        {"\r", false},
        {"  \r", false},
        {"\t\r", false},
        {" \t \r", false},
        {"A=1 \r", false},
        {"A=1\r\r", false},
        // Names that make later commands run code.
        {"BASH_ENV=/x", false},
        {"ENV=/x", false},
        {"IFS=x", false},
        {"SHELLOPTS=xtrace", false},
        {"BASHOPTS=x", false},
        {"PS4=x", false},
        {"CDPATH=/x", false},
        {"GCONV_PATH=/x", false},
        {"ENVX=1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.line));
        EXPECT_EQ(verify_config_line(c.line), c.valid);
    }
}

TEST(Settingslint, PassesAGoodFile)
{
    TempDir dir;
    const auto file = dir.write("ok", "\n# comment\n  # indented\nA=1\nB=\"x y\"\nD='z'\nE=last");
    auto r = progrun::run({progrun::bin("settingslint"), file, "ignored"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
}

TEST(Settingslint, PassesACrLfFileButNotItsBlankLines)
{
    TempDir dir;
    const auto good = dir.write("crlf", "A=1\r\n# note\r\nB=2\r\n");
    auto r = progrun::run({progrun::bin("settingslint"), good});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");

    const auto blank = dir.write("blank", "A=1\r\n \r\nB=2\r\n");
    r = progrun::run({progrun::bin("settingslint"), blank});
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(r.err, "settingslint: " + blank + " has a faulty line:  \r\n");
}

TEST(Settingslint, AbortsOnTheFirstFaultyLine)
{
    TempDir dir;
    const auto file = dir.write("bad", "A=1\nB=$(id)\nC=;\n");
    auto r = progrun::run({progrun::bin("settingslint"), file});
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(r.err, "settingslint: " + file + " has a faulty line: B=$(id)\n");
}

TEST(Settingslint, ReportsTheLineAsRead)
{
    TempDir dir;
    const auto file = dir.write("nul", "A=a\0b\n"s);
    auto r = progrun::run({progrun::bin("settingslint"), file});
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_EQ(r.err, "settingslint: " + file + " has a faulty line: A=a\0b\n"s);
}

TEST(Settingslint, FailsWithoutCheckingEverything)
{
    TempDir dir;
    // No argument, a missing file, and a file that cannot be read (a
    // directory opens but every read fails).
    auto usage = progrun::run({progrun::bin("settingslint")});
    EXPECT_EQ(usage.exit_status, 1);
    EXPECT_EQ(usage.err, "usage: " + progrun::bin("settingslint") + " <filename>\n");

    auto missing = progrun::run({progrun::bin("settingslint"), dir.path() + "/none"});
    EXPECT_EQ(missing.exit_status, 1);
    EXPECT_EQ(missing.err, "");

    auto unreadable = progrun::run({progrun::bin("settingslint"), dir.path()});
    EXPECT_EQ(unreadable.exit_status, 1);
    EXPECT_EQ(unreadable.err, "");
}

// Lines built from fragments that a shell treats specially. Every payload
// that runs something creates the file "C" in the current directory.
std::vector<std::string> candidate_lines()
{
    const std::vector<std::string> lead = {"", " ", "\t", "\v", "\f", "\r", "\x01"};
    const std::vector<std::string> names = {"A",        "_x1", "1A",  "A-B", "PATH", "LD_X",
                                            "BASH_ENV", "ENV", "IFS", "PS4", "A\v",  "A\f"};
    const std::vector<std::string> values = {
        "",          "1",      "x y",        "\"x y\"",  "'z'",     "\"\"",  "''",         "\"",
        "'",         "$(>C)",  "`>C`",       ">C",       "x;>C",    "x&&>C", "x|>C",       "x&>C",
        "(>C)",      "~",      "\"a$(>C)\"", "'a`>C`'",  "\"a\\\"", "a\v>C", "a\f>C",      "\v>C",
        "\"x\"\v>C", "x#y",    "!x",         "a=b",      "{a,b}",   "*",     "?",          "[a]",
        "%",         "x\\ >C", "\"x\"'y'",   "'x'\"y\"", "a\x01",   "\x7f",  "\xc2\xa0>C", "\xe2\x80\x83>C"};
    const std::vector<std::string> trail = {"", " ", "\t", "\r", " \r", "\v", "\v>C", "\f", "\r>C"};
    std::vector<std::string> lines;
    for (const auto& l : lead)
        for (const auto& n : names)
            for (const auto& v : values)
                for (const auto& t : trail)
                    lines.push_back(l + n + "=" + v + t);
    // Lines of white space the shell does not skip.
    for (const char* line : {"\r", " \r", "\t\r", " \t \r", "\r\r", "\v", "\f", "\v\r"})
        lines.push_back(line);
    for (int c = 1; c < 256; ++c) {
        if (c == '\n')
            continue;
        const std::string ch(1, char(c));
        for (const auto& form : {"A=" + ch, "A=\"" + ch + "\"", "A='" + ch + "'", ch + "A=1", "A" + ch + "=1",
                                 "A=1" + ch, ch + ">C", "A=" + ch + ">C", "A=x" + ch + ">C"})
            lines.push_back(form);
    }
    return lines;
}

// A sandbox to source settings in: the current directory "sandbox", and
// first in PATH canary programs named like the white space a shell may take
// for a command word. Whatever runs creates the file "C" in the sandbox.
struct ShellSandbox {
    ShellSandbox()
    {
        mkdir((dir.path() + "/sandbox").c_str(), 0700);
        mkdir((dir.path() + "/bin").c_str(), 0700);
        for (const char* name : {"\r", "\v", "\f", "\r\r", "\v\r"})
            dir.write("bin/"s + name, "#!/bin/sh\n: >C\n", 0755);
    }
    progrun::Result source(const std::string& shell, const std::string& file) const
    {
        const std::string script = "cd " + dir.path() +
                                   "/sandbox || exit 9\n"
                                   "set -a\n"
                                   ". " +
                                   file +
                                   "\n"
                                   "echo sourced\n";
        return progrun::run({"/usr/bin/env", "-i", "PATH=" + dir.path() + "/bin:/usr/bin:/bin", shell, "-c", script});
    }
    bool ran_something() const { return access((dir.path() + "/sandbox/C").c_str(), F_OK) == 0; }

    TempDir dir;
};

// Sources every accepted line with a real shell, the way the system's
// scripts read settings files, and checks that nothing but assignments ran.
// All lines go into one file: a line that ran something, or broke the
// parsing of the lines after it, still shows on standard error or as the
// canary.
void source_accepted_lines(const std::string& shell)
{
    if (access(shell.c_str(), X_OK) != 0)
        GTEST_SKIP() << shell << " is not installed";
    ShellSandbox box;
    const TempDir& dir = box.dir;
    std::string settings;
    size_t accepted = 0;
    std::set<std::string> seen;
    for (const auto& line : candidate_lines()) {
        if (!verify_config_line(line) || !seen.insert(line).second)
            continue;
        settings += line + "\n";
        ++accepted;
    }
    ASSERT_GT(accepted, 100u);
    const auto file = dir.write("settings", settings);
    auto r = box.source(shell, file);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "sourced\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(box.ran_something()) << "a line ran a command";
}

TEST(SettingslintShell, AcceptedLinesRunNothingInDash)
{
    source_accepted_lines("/bin/dash");
}

TEST(SettingslintShell, AcceptedLinesRunNothingInBash)
{
    source_accepted_lines("/bin/bash");
}

// The canaries themselves: refused lines do run something in the same
// setup, in both shells.
TEST(SettingslintShell, CanaryDetectsARunningLine)
{
    for (const std::string shell : {"/bin/dash", "/bin/bash"}) {
        if (access(shell.c_str(), X_OK) != 0)
            continue;
        for (const std::string line : {"A=x;>C", "\r", "  \r", "\t\r"}) {
            SCOPED_TRACE(shell + " " + testing::PrintToString(line));
            ASSERT_FALSE(verify_config_line(line));
            ShellSandbox box;
            const auto file = box.dir.write("f", "A=1\n" + line + "\nB=2\n");
            box.source(shell, file);
            EXPECT_TRUE(box.ran_something());
        }
    }
}

} // namespace
