#include "software-version/swinfo.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "eventlog/capture.h"
#include "testsupport/special_files.h"
#include "testsupport/sysroot_fixture.h"

namespace {

TEST(SwinfoParse, ReleaseLineFillsTheRecord)
{
    swinfo_version_data d{};
    ASSERT_EQ(swinfo_parse_version_string(&d, "ab1.2.3.4 1f 2020-01-02\n"), 1);
    EXPECT_STREQ(d.letters, "ab");
    EXPECT_EQ(d.major, 1);
    EXPECT_EQ(d.minor, 2);
    EXPECT_EQ(d.maintenance, 3);
    EXPECT_STREQ(d.build, "4");
    EXPECT_STREQ(d.commit, "1f");
    EXPECT_STREQ(d.date, "2020-01-02");
    EXPECT_STREQ(d.time, "");
    EXPECT_STREQ(d.user, "");
    EXPECT_FALSE(d.test_build);
    EXPECT_STREQ(d.full, "ab1.2.3.4 1f 2020-01-02\n");
    EXPECT_STREQ(d.ua_version, "ab/1.2.3.4 (id=1f; timestamp=2020-01-02)");
}

struct LineCase {
    const char* line;
    int valid;
    const char* ua;
};

TEST(SwinfoParse, TestBuildsJoinersAndLimits)
{
    const std::string build31(31, 'b');
    const std::string build32(32, 'b');
    const std::string long_tail(103, ' ');
    const std::string ok31 = "jn9.0.1." + build31 + " abc 2021-12-31";
    const std::string bad32 = "jn9.0.1." + build32 + " abc 2021-12-31";
    // 128 characters.
    const std::string too_long = "jn9.0.1.x abc 2021-12-31" + long_tail + "x";
    const LineCase cases[] = {
        {"jn9.0.1.rc1 abc 2021-12-31 12:34:56 builder", 1,
         "jn/9.0.1.rc1 (id=abc; timestamp=2021-12-31t12:34:56; uid=builder)"},
        {"jn9.0.1.rc1 abc 2021-12-31T12:34:56", 1, "jn/9.0.1.rc1 (id=abc; timestamp=2021-12-31t12:34:56; uid=)"},
        {"jn9.0.1.rc1 abc 2021-12-31-12:34:56 u", 1, "jn/9.0.1.rc1 (id=abc; timestamp=2021-12-31t12:34:56; uid=u)"},
        {"s12-3.4.5.6 0123456789abcdef 1999-09-09", 1, "s12-/3.4.5.6 (id=0123456789abcdef; timestamp=1999-09-09)"},
        {"garbage before jn1.2.3.4 ff 2000-01-01", 1, "jn/1.2.3.4 (id=ff; timestamp=2000-01-01)"},
        {ok31.c_str(), 1, nullptr},
        {bad32.c_str(), 0, nullptr},
        {too_long.c_str(), 0, nullptr},
        {"jn1.2.3.4 FF 2000-01-01", 0, nullptr},
        {"jn1.2.3 ff 2000-01-01", 0, nullptr},
        {"jn99999999999.2.3.4 ff 2000-01-01", 0, nullptr},
        {"", 0, nullptr},
    };
    for (const auto& c : cases) {
        swinfo_version_data d{};
        EXPECT_EQ(swinfo_parse_version_string(&d, c.line), c.valid) << c.line;
        EXPECT_EQ(swinfo_parse_version_string(nullptr, c.line), c.valid) << c.line;
        if (c.ua) {
            EXPECT_STREQ(d.ua_version, c.ua) << c.line;
        }
    }
}

class Swinfo : public testing::Test {
protected:
    Swinfo() { root.write("/mnt/base/active/vcinfo.txt", "Revision: v9-17-gabc\nmore\n"); }
    ~Swinfo() override { swinfo_reset(); }
    void version(const std::string& line) { root.write("/mnt/base/active/version", line); }
    void read() { swinfo_read_config_file("^jnn?c?", "/mnt/base/active/vcinfo.txt", "/mnt/base/active/version"); }

    testsupport::TempSysroot root;
};

TEST_F(Swinfo, ReleaseBuildTexts)
{
    version("jnc1.2.3.44 1f 2020-01-02\n");
    read();
    EXPECT_STREQ(swinfo_get_vctag(), "v9-17-gabc");
    EXPECT_STREQ(swinfo_get_version_text(), "jnc1.2.3.44.1f");
    EXPECT_STREQ(swinfo_get_date(), "2020-01-02");
    EXPECT_STREQ(swinfo_get_full_version(), "jnc1.2.3.44 1f 2020-01-02");
    EXPECT_STREQ(swinfo_get_version_letters(), "jnc");
    EXPECT_STREQ(swinfo_get_swtype(), "k90317");
    swinfo_version_data d{};
    swinfo_get_version_data(&d);
    EXPECT_EQ(d.maintenance, 3);

    evlog::Capture log;
    swinfo_print();
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"jnc1.2.3.44.1f\n", "SW Release Date: 2020-01-02\n"}));
}

// The version file's line end is no part of the camera's version: the
// update offer's "from" line and the status bar show the bare version.
TEST_F(Swinfo, TheVersionFilesLineEndStaysOutOfTheVersion)
{
    const struct {
        const char* what;
        const char* file;
    } cases[] = {
        {"line feed", "jnc1.2.3.44 1f 2020-01-02\n"},
        {"carriage return and line feed", "jnc1.2.3.44 1f 2020-01-02\r\n"},
        {"no line end", "jnc1.2.3.44 1f 2020-01-02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        version(c.file);
        read();
        EXPECT_STREQ(swinfo_get_full_version(), "jnc1.2.3.44 1f 2020-01-02");
        swinfo_version_data d{};
        swinfo_get_version_data(&d);
        EXPECT_STREQ(d.full, "jnc1.2.3.44 1f 2020-01-02");
        swinfo_reset();
    }
}

TEST_F(Swinfo, TestBuildTexts)
{
    version("jn1.2.3.44 1f 2020-01-02 12:34:56 alice\n");
    read();
    EXPECT_STREQ(swinfo_get_version_text(), "jn1.2.3.44.1f (TEST SW, v9-17-gabc)");
    EXPECT_STREQ(swinfo_get_date(), "2020-01-02 12:34:56");
    EXPECT_STREQ(swinfo_get_username(), "alice");
}

TEST_F(Swinfo, FailuresStopTheStart)
{
    version("jn1.2.3." + std::string(32, 'b') + " 1f 2020-01-02\n");
    EXPECT_DEATH(read(), "Failed to parse software info string: 'jn1\\.2\\.3\\.b+ 1f 2020-01-02");
    version("ab1.2.3.4 1f 2020-01-02\n");
    EXPECT_DEATH(read(), "Failed to match product with software id regex\\. ab does not match \\^jnn\\?c\\?");
    version("");
    EXPECT_DEATH(read(), "Failed to read line from version file: ");
    root.write("/mnt/base/active/vcinfo.txt", "no revision here\n");
    EXPECT_DEATH(read(), "Failed to read software revision info from file");
}

TEST(SwinfoFiles, MissingFilesStopTheStart)
{
    testsupport::TempSysroot root;
    EXPECT_DEATH(swinfo_read_config_file("", "/mnt/base/active/vcinfo.txt", "/mnt/base/active/version"),
                 "Failed to read sw version tag from /mnt/base/active/vcinfo.txt");
    root.write("/mnt/base/active/vcinfo.txt", "Revision:x\n");
    EXPECT_DEATH(swinfo_read_config_file("", "/mnt/base/active/vcinfo.txt", "/mnt/base/active/version"),
                 "Failed to read version info from /mnt/base/active/version");
}

// A FIFO in place of either file stops the start as a missing file does,
// with its reason, instead of blocking it in open().
TEST(SwinfoFiles, FifoInPlaceOfAVersionFileIsRefusedWithoutBlocking)
{
    for (const char* logical : {"/mnt/base/active/vcinfo.txt", "/mnt/base/active/version"}) {
        testsupport::TempSysroot root;
        root.write("/mnt/base/active/vcinfo.txt", "Revision:x\n");
        root.write("/mnt/base/active/version", "jnc1.2.3.44 1f 2020-01-02\n");
        std::remove(root.path(logical).c_str());
        testsupport::make_fifo(root, logical);
        const auto run = testsupport::result_unless_stuck([] {
            eventlog_set_sink(EVENTLOG_SINK_STDERR);
            swinfo_read_config_file("^jnn?c?", "/mnt/base/active/vcinfo.txt", "/mnt/base/active/version");
            return 0;
        });
        ASSERT_TRUE(run.has_value()) << logical << ": the start blocked";
        EXPECT_NE(run->exit_status, 0) << logical;
        EXPECT_NE(run->err.find(std::string("Refusing ") + logical + ": not a regular file"), std::string::npos)
            << logical << ": " << run->err;
    }
}

} // namespace
