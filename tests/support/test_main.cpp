// The main of every unit-test program.
#include <stdlib.h>

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Many programs under test start threads; the re-executing death-test
    // style is the one that stays correct with them.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!GTEST_FLAG_GET(internal_run_death_test).empty())
        return RUN_ALL_TESTS();
    // A death test's child runs its test again from the start, fixtures
    // included, and dies before their destructors run, which would leave its
    // temporary directories behind. So every process of the program makes
    // them in this one (TempDir reads KVTEST_TMPDIR), removed at the end.
    const testsupport::TempDir scratch;
    setenv("KVTEST_TMPDIR", scratch.path().c_str(), 1);
    return RUN_ALL_TESTS();
}
