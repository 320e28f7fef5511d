#include <gtest/gtest.h>

#include <string>

#include "testsupport/progrun.h"

namespace {

progrun::Result vendoropt(const std::vector<std::string>& args)
{
    std::vector<std::string> argv{progrun::bin("vendoropt")};
    argv.insert(argv.end(), args.begin(), args.end());
    return progrun::run(argv);
}

std::string bytes(int count, const std::string& each)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s += ":" + each;
    return s;
}

const std::string kDocAddr = ":20:01:0d:b8:00:00:00:00:00:00:00:00:00:00:00:01";

struct Case {
    std::string arg;
    int status;
    std::string out;
    std::string err;
};

TEST(Vendoropt, DecodesAndRefuses)
{
    const std::string two = "00:01:00:20" + kDocAddr + bytes(15, "0") + ":1ff";
    const Case cases[] = {
        {"00:01:00:10" + kDocAddr, 0, "2001:db8::1\n", ""},
        {two, 0, "2001:db8::1 ::ff\n", ""},
        {"00:01:00:00", 0, "\n", ""},
        // stoi-like pieces: prefix, sign, blanks and trailing junk
        {"0x0:01:00:10" + bytes(16, " 1g"), 0, "101:101:101:101:101:101:101:101\n", ""},
        {"00:02:00:00", 1, "", "vendoropt: Unknown class 2\n"},
        {"00:01:00:10" + bytes(15, "0"), 1, "", "vendoropt: Bad length 16\n"},
        {"00:01:00:11" + bytes(17, "0"), 1, "", "vendoropt: Bad length 17\n"},
        {"zz:01:00:00", 1, "", "vendoropt: Unknown format zz:01:00:00\n"},
        {"00:01", 1, "", "vendoropt: Unknown format 00:01\n"},
        {"", 1, "", "vendoropt: Unknown format \n"},
        {"00::01:00", 1, "", "vendoropt: Unknown format 00::01:00\n"},
        {"80000000:01:00:00", 1, "", "vendoropt: Unknown format 80000000:01:00:00\n"},
        // Large pieces must not wrap around into an accepted class or length.
        {"1000000:1:00:00", 1, "", "vendoropt: Unknown class 4294967297\n"},
        {"7fffffff:00:00:00", 1, "", "vendoropt: Unknown class 549755813632\n"},
        {"00:01:1000000:10" + kDocAddr, 1, "", "vendoropt: Bad length 4294967312\n"},
        {"00:01:-1:-10" + kDocAddr, 1, "", "vendoropt: Bad length -16\n"},
        // Option text that begins with a minus is still option text.
        {"-80000000:0:0:0", 1, "", "vendoropt: Unknown class -549755813888\n"},
        {"-1:01:00:00", 1, "", "vendoropt: Unknown class -255\n"},
        {"-h", 1, "", "vendoropt: Unknown format -h\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arg);
        auto r = vendoropt({c.arg});
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

TEST(Vendoropt, WrongArgumentCountPrintsUsage)
{
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"00:01:00:00", "x"}}) {
        auto r = vendoropt(args);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "usage: " + progrun::bin("vendoropt") + " [colon-separated-vsio]\n");
    }
}

TEST(Vendoropt, HelpPrintsUsageOnStandardOutput)
{
    auto r = vendoropt({"--help"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "usage: " + progrun::bin("vendoropt") + " [colon-separated-vsio]\n");
    EXPECT_EQ(r.err, "");
}

} // namespace
