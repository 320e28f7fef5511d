// The main of every unit-test program.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"

namespace {

// A death test's child runs its test again from the start, fixtures
// included, and dies before their destructors run, which would leave its
// temporary directories behind. So every process of the program makes them
// under one directory (TempDir reads KVTEST_TMPDIR), which the first process
// removes when the tests are done.
class Scratch {
public:
    Scratch()
    {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::temp_directory_path(ec);
        if (ec)
            base = "/tmp";
        std::string pattern = (base / "kvtests.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            return;
        }
        path_ = pattern;
        setenv("KVTEST_TMPDIR", path_.c_str(), 1);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    ~Scratch()
    {
        if (!path_.empty())
            testsupport::remove_tree(path_);
    }

private:
    std::string path_;
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Many programs under test start threads; the re-executing death-test
    // style is the one that stays correct with them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!GTEST_FLAG_GET(internal_run_death_test).empty())
        return RUN_ALL_TESTS();
    Scratch scratch;
    return RUN_ALL_TESTS();
}
