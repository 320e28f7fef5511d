#include "stage.h"

#include "pkgtestkit/runner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pkgtest;
using swunpack::relative_entry_name;
using swunpack::Stage;

namespace {

TEST(EntryNames, EmptyAndDotComponentsDropDotDotRefused)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/etc/conf", "etc/conf"},
        {"/a", "a"},
        {"/a/b/c", "a/b/c"},
        {"/../x", ""},
        {"/a/../../x", ""},
        {"/a/./b", "a/b"},
        {"//a", "a"},
        {"/a//b", "a/b"},
        {"/./c", "c"},
        {"/a/", ""},
        {"/", ""},
        {"/.", ""},
        {"//", ""},
        {"/a/.", ""},
        {"/a/../b", ""},
        {"a/b", ""},
        {"", ""},
        {"/..", ""},
        {"/.hidden", ".hidden"},
        {"/a..b", "a..b"},
    };
    for (const auto& [name, rel] : cases) {
        EXPECT_EQ(relative_entry_name(name), rel) << name;
    }
}

void write_staged(Stage& stage, const std::string& rel, const std::string& data)
{
    int fd = stage.create(rel, 0644);
    ASSERT_GE(fd, 0) << rel;
    ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(fd);
}

TEST(Stage, NothingAppearsUntilCommit)
{
    umask(022);
    TempDir dir;
    std::string prefix = dir / "out";
    {
        Stage stage;
        ASSERT_TRUE(stage.open(prefix));
        write_staged(stage, "etc/conf", "c");
        write_staged(stage, "bin/tool", "t");
        EXPECT_EQ(read_file(stage.staged_path("etc/conf")), "c");
        EXPECT_FALSE(exists(prefix + "/etc/conf"));
        ASSERT_TRUE(stage.commit());
    }
    EXPECT_EQ(tree(prefix), (std::vector<std::string>{"bin/", "bin/tool", "etc/", "etc/conf"}));
    struct stat st {};
    ASSERT_EQ(stat((prefix + "/etc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u & ~0022u);
}

TEST(Stage, DiscardLeavesNothingNotEvenTheMadePrefix)
{
    TempDir dir;
    std::string prefix = dir / "new/out";
    {
        Stage stage;
        ASSERT_TRUE(stage.open(prefix));
        write_staged(stage, "a/b", "x");
    } // dropped without commit
    EXPECT_EQ(tree(dir.path()), std::vector<std::string>{});

    mkdir((dir / "kept").c_str(), 0755);
    write_file(dir / "kept/old", "old");
    {
        Stage stage;
        ASSERT_TRUE(stage.open(dir / "kept"));
        write_staged(stage, "old", "new");
        stage.discard();
    }
    EXPECT_EQ(tree(dir / "kept"), (std::vector<std::string>{"old"}));
    EXPECT_EQ(read_file(dir / "kept/old"), "old");
}

TEST(Stage, PlantedSymlinksInThePrefixAreNeverFollowed)
{
    TempDir dir;
    std::string prefix = dir / "out";
    mkdir(prefix.c_str(), 0755);
    mkdir((dir / "outside").c_str(), 0755);
    write_file(dir / "outside/tool", "precious");
    ASSERT_EQ(symlink((dir / "outside").c_str(), (prefix + "/etc").c_str()), 0);
    mkdir((prefix + "/bin").c_str(), 0755);
    ASSERT_EQ(symlink((dir / "outside/tool").c_str(), (prefix + "/bin/tool").c_str()), 0);

    {
        Stage stage;
        ASSERT_TRUE(stage.open(prefix));
        write_staged(stage, "bin/tool", "new tool");
        ASSERT_TRUE(stage.commit());
    }
    // The link itself was replaced; its target is untouched.
    EXPECT_EQ(read_file(dir / "outside/tool"), "precious");
    struct stat st {};
    ASSERT_EQ(lstat((prefix + "/bin/tool").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    testing::internal::CaptureStderr();
    {
        Stage stage;
        ASSERT_TRUE(stage.open(prefix));
        write_staged(stage, "etc/conf", "c");
        EXPECT_FALSE(stage.commit());
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to create directory"), std::string::npos);
    EXPECT_EQ(tree(dir / "outside"), (std::vector<std::string>{"tool"}));
}

TEST(Stage, FileWhereADirectoryIsNeededFails)
{
    TempDir dir;
    Stage stage;
    ASSERT_TRUE(stage.open(dir / "out"));
    write_staged(stage, "a", "file");
    EXPECT_LT(stage.create("a/b", 0644), 0);
}

TEST(CreatePath, MakesEveryMissingPart)
{
    TempDir dir;
    EXPECT_TRUE(swunpack::createPath((dir / "x/y/z/").c_str()));
    EXPECT_TRUE(exists(dir / "x/y/z"));
    write_file(dir / "file", "");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(swunpack::createPath((dir / "file/sub").c_str()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Failed to create directory "), std::string::npos);
    std::string longname = dir / std::string(300, 'd');
    testing::internal::CaptureStderr();
    EXPECT_FALSE(swunpack::createPath(longname.c_str()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Too long directory name " + longname + "\n");
}

} // namespace
