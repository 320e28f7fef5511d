#include "pkg_test_util.h"
#include "pkglib/pkgtarget.h"

#include <gmock/gmock.h>

#include <cstdlib>

using namespace pkgtest;

namespace {

bool matches(const std::string& list, const char* target)
{
    TargetMatcher m(target);
    m.feed(reinterpret_cast<const uint8_t*>(list.data()), list.size());
    return m.finish();
}

TEST(PkgTarget, ListRule)
{
    const std::string list = "# board-b is a comment\n  board-a extra\nboard-b\r\n";
    struct Case {
        std::string list;
        const char* target;
        bool match;
    } cases[] = {
        {list, "board-a", true},
        {list, "board-b", true},
        {list, "board", false},
        {list, "extra", false},
        {list, "", false},
        {"ab\nabc\n", "abc", true},
        {"ab\nabc", "abc", true},
        {"xboard-a\nboard-a\n", "board-a", true},
        {"board-a-2 x\n", "board-a", false},
        {"\tboard-a\t1\n", "board-a", true},
        {"board-a\xff", "board-a", true},
        {"#board-a\n", "board-a", false},
        {"", "board-a", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matches(c.list, c.target), c.match) << c.list << " / " << c.target;
    }
}

TEST(PkgTarget, CheckReadsTheExtractedList)
{
    TempDir dir;
    pkg_instance inst{};
    EXPECT_FALSE(pkg2TargetCheck(&inst, "board-a")); // no list in the package
    write_file(dir / "target.lst", "board-a 1\n");
    inst.targetfile = strdup((dir / "target.lst").c_str());
    EXPECT_TRUE(pkg2TargetCheck(&inst, "board-a"));
    EXPECT_FALSE(pkg2TargetCheck(&inst, "board-b"));
    free(inst.targetfile);
    inst.targetfile = strdup((dir / "absent").c_str());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pkg2TargetCheck(&inst, "board-a"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open target file\n");
    free(inst.targetfile);
}

class BoardCommand : public testing::Test {
protected:
    void use(const std::string& script)
    {
        std::string path = dir / "pcb";
        write_file(path, "#!/bin/sh\n" + script, 0755);
        setenv("KV_PCB_COMMAND", path.c_str(), 1);
    }
    ~BoardCommand() override { unsetenv("KV_PCB_COMMAND"); }
    TempDir dir;
};

TEST_F(BoardCommand, FirstLineWithoutLineEnd)
{
    use("printf 'board-a\\r\\nsecond line\\n'\n");
    char target[32];
    ASSERT_TRUE(pkg2ReadBoardTarget(target, sizeof target));
    EXPECT_STREQ(target, "board-a");

    use("printf '0123456789012345678901234567890123456789\\n'\n");
    ASSERT_TRUE(pkg2ReadBoardTarget(target, sizeof target));
    EXPECT_STREQ(target, "0123456789012345678901234567890");

    use("printf '\\n'\n"); // the first character always stays
    ASSERT_TRUE(pkg2ReadBoardTarget(target, sizeof target));
    EXPECT_STREQ(target, "\n");
}

TEST_F(BoardCommand, FailsClosed)
{
    char target[32];
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"exit 0\n", "Failed to read target from 'pcb'\n"},
        {"echo board-a; exit 3\n", "failed\n"},
        {"kill -9 $$\n", "failed\n"},
    };
    for (const Case& c : cases) {
        use(c.script);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(pkg2ReadBoardTarget(target, sizeof target)) << c.script;
        EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::EndsWith(c.message));
    }
    setenv("KV_PCB_COMMAND", (dir / "no-such-command").c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pkg2ReadBoardTarget(target, sizeof target));
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("Failed to run '"));
}

TEST_F(BoardCommand, OutsideTextIsNeverInterpretedByAShell)
{
    // A command name with shell syntax names a file, nothing more.
    setenv("KV_PCB_COMMAND", "pcb; touch /tmp/swpkg-should-not-exist", 1);
    char target[32];
    testing::internal::CaptureStderr();
    EXPECT_FALSE(pkg2ReadBoardTarget(target, sizeof target));
    testing::internal::GetCapturedStderr();
    EXPECT_FALSE(exists("/tmp/swpkg-should-not-exist"));
}

} // namespace
