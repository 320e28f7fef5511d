#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/stat.h>

#include "testsupport/progrun.h"
#include "testsupport/sysroot_fixture.h"

namespace {

const char kLog[] = "/var/log/crashwatch.log";

progrun::Result abort_logger(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{progrun::bin("abort-logger")};
    argv.insert(argv.end(), args.begin(), args.end());
    return progrun::run(argv);
}

TEST(AbortLogger, AppendsOneLineAndAborts)
{
    testsupport::TempSysroot root;
    root.write(kLog, "earlier\n");
    const std::string me = progrun::bin("abort-logger");
    EXPECT_EQ(abort_logger({"disk full", "ignored"}).signal, SIGABRT);
    EXPECT_EQ(abort_logger({"second"}).signal, SIGABRT);
    EXPECT_EQ(root.read(kLog), "earlier\n" + me + ": disk full\n" + me + ": second\n");
}

TEST(AbortLogger, CreatesTheLogGroupWritable)
{
    testsupport::TempSysroot root;
    root.mkdir("/var/log");
    EXPECT_EQ(abort_logger({"x"}).signal, SIGABRT);
    struct stat st {};
    ASSERT_EQ(stat(root.path(kLog).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0664u);
}

TEST(AbortLogger, AbortsWithoutWritingWhenThereIsNothingToWrite)
{
    testsupport::TempSysroot root;
    root.mkdir("/var/log");
    EXPECT_EQ(abort_logger({}).signal, SIGABRT);
    EXPECT_FALSE(root.exists(kLog));

    testsupport::TempSysroot bare;
    EXPECT_EQ(abort_logger({"no log directory"}).signal, SIGABRT);
    EXPECT_FALSE(bare.exists(kLog));
}

TEST(AbortLogger, CannotForgeLogLines)
{
    testsupport::TempSysroot root;
    root.mkdir("/var/log");
    EXPECT_EQ(abort_logger({"a\nfake: crashed\r\x1b[2K"}).signal, SIGABRT);
    EXPECT_EQ(root.read(kLog), progrun::bin("abort-logger") + ": a\\x0afake: crashed\\x0d\\x1b[2K\n");
}

} // namespace
