// Every program of the build, started the way a mistaken user starts it: with
// --help, and with an option it does not know. Each runs in an empty system
// root, so that none reaches the real system, and must come back on its own
// with its usage rather than start, crash or wait.
#include <poll.h>
#include <signal.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/progrun.h"
#include "testsupport/temp_dir.h"

namespace {

std::vector<std::string> programs()
{
    std::vector<std::string> names;
    std::istringstream list(KV_PROGRAMS);
    for (std::string name; std::getline(list, name, ',');)
        names.push_back(name);
    // The board-identification stand-in is a script, not a built program.
    names.push_back("pcb");
    return names;
}

// Runs one program in a fresh empty root. The bound only ends a program that
// would otherwise hold the test forever; it is far beyond what an answer
// takes.
progrun::Result run_in_empty_root(const std::string& program, const std::vector<std::string>& args)
{
    testsupport::TempDir root;
    std::vector<std::string> argv{progrun::bin(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    progrun::Options options;
    options.env = {"KV_SYSROOT=" + root.path()};
    options.stdin_file = "/dev/null";
    progrun::Child child(argv, options);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!child.exited()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << program << " did not end";
            kill(child.pid(), SIGKILL);
            break;
        }
        poll(nullptr, 0, 10);
    }
    return child.wait();
}

bool has_line_starting(const std::string& text, const std::string& start)
{
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

TEST(ProgramUsage, HelpPrintsTheUsageAndEndsWell)
{
    for (const std::string& program : programs()) {
        SCOPED_TRACE(program);
        const auto r = run_in_empty_root(program, {"--help"});
        EXPECT_EQ(r.signal, 0);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        EXPECT_TRUE(has_line_starting(r.out, "usage:")) << r.out;
    }
}

TEST(ProgramUsage, AnUnknownOptionIsRefusedAndFails)
{
    for (const std::string& program : programs()) {
        SCOPED_TRACE(program);
        const auto r = run_in_empty_root(program, {"--no-such-option"});
        EXPECT_EQ(r.signal, 0);
        EXPECT_GT(r.exit_status, 0);
        EXPECT_LT(r.exit_status, 64);
        // vendoropt takes its one argument as option text, whatever it
        // looks like, so it refuses the text itself rather than the option.
        const std::string refusal = program == "vendoropt" ? "vendoropt: Unknown format" : "usage:";
        EXPECT_TRUE(has_line_starting(r.err, refusal)) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// The camera programs without their board: one line that says so, a failure,
// and no crash report.
TEST(ProgramUsage, CameraProgramsWithoutHardwareSaySoAndFail)
{
    for (const std::string program : {"camcore", "metricsd"}) {
        SCOPED_TRACE(program);
        const auto r = run_in_empty_root(program, {});
        EXPECT_EQ(r.signal, 0);
        EXPECT_GT(r.exit_status, 0);
        EXPECT_EQ(r.err, "hwmon path not found\n");
        EXPECT_EQ(r.out, "");
    }
}

} // namespace
