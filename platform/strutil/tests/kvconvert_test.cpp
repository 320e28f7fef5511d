#include "strutil/kvconvert.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "eventlog/eventlog.h"

namespace {

TEST(Strip, RemovesSurroundingWhiteSpaceInPlace)
{
    struct {
        const char* in;
        const char* stripped;
        const char* rstripped;
    } cases[] = {
        {"  abc\t\n", "abc", "  abc"}, {" \t\n ", "", ""}, {"", "", ""}, {"a b", "a b", "a b"}, {"\vx\f", "x", "\vx"},
    };
    for (const auto& c : cases) {
        std::string a = c.in, b = c.in;
        EXPECT_STREQ(kv_strip(a.data()), c.stripped) << '"' << c.in << '"';
        EXPECT_STREQ(kv_rstrip(b.data()), c.rstripped) << '"' << c.in << '"';
    }
}

TEST(StartsWith, IsCaseSensitiveAndAcceptsEmptyPrefix)
{
    EXPECT_EQ(kv_starts_with("eth0", "eth"), 1);
    EXPECT_EQ(kv_starts_with("eth0", ""), 1);
    EXPECT_EQ(kv_starts_with("eth0", "ETH"), 0);
    EXPECT_EQ(kv_starts_with("et", "eth"), 0);
}

TEST(Hex, BytesRoundTripThroughUpperCaseDigits)
{
    const unsigned char bytes[] = {0x0a, 0xff, 0x00, 0x7e};
    char hex[9];
    EXPECT_EQ(kv_byte2hex(hex, sizeof hex, bytes, 4), hex);
    EXPECT_STREQ(hex, "0AFF007E");

    unsigned char back[5];
    ASSERT_NE(kv_hex2byte(back, sizeof back, "0aFf007e", 8), nullptr);
    EXPECT_EQ(std::memcmp(back, bytes, 4), 0);
    EXPECT_EQ(back[4], 0);
}

TEST(Hex, NonDigitsCountAsZero)
{
    unsigned char out[2] = {0xaa, 0xaa};
    ASSERT_NE(kv_hex2byte(out, sizeof out, "zz", 2), nullptr);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    ASSERT_NE(kv_hex2byte(out, sizeof out, "zF", 2), nullptr);
    EXPECT_EQ(out[0], 0x0f);
}

TEST(Hex, StopsAtTheTerminatorOfAShortString)
{
    unsigned char out[8];
    EXPECT_EQ(kv_hex2byte(out, sizeof out, "0A", 6), nullptr);
    EXPECT_EQ(kv_hex2byte(out, sizeof out, "", 2), nullptr);
}

TEST(HexDeathTest, PreconditionsAreAsserted)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    char small[4];
    unsigned char bytes[2] = {1, 2};
    EXPECT_DEATH(kv_byte2hex(small, sizeof small, bytes, 2), "Assertion `n \\* 2 \\+ 1 <= destsize'");
    EXPECT_DEATH(kv_byte2hex(small, sizeof small, bytes, 0), "Assertion `n > 0'");
    EXPECT_DEATH(kv_hex2byte(small, sizeof small, "abc", 3), "Assertion `\\(n % 2\\) == 0'");
    EXPECT_DEATH(kv_hex2byte(small, 2, "abcd", 4), "Assertion `destsize >= n / 2 \\+ 1'");
}

struct NumberCase {
    const char* text;
    int is_long;
    int is_ulong;
    int is_double;
};

TEST(NumberChecks, AcceptOnlyWholeStringsThatFitThirtyTwoBits)
{
    const NumberCase cases[] = {
        {"0", 1, 1, 1},           {"2147483647", 1, 1, 1}, {"2147483648", 0, 1, 1}, {"-2147483648", 1, 0, 1},
        {"-2147483649", 0, 0, 1}, {"4294967295", 0, 1, 1}, {"4294967296", 0, 0, 1}, {"9223372036854775808", 0, 0, 1},
        {"-1", 1, 0, 1},          {" -1", 1, 0, 1},        {" 12", 1, 1, 1},        {"+7", 1, 1, 1},
        {"12x", 0, 0, 0},         {"12 ", 0, 0, 0},        {"", 0, 0, 0},           {"1.5", 0, 0, 1},
        {"1e10", 0, 0, 1},        {"1e999", 0, 0, 0},      {"1e-999", 0, 0, 0},     {"x", 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kv_islong(c.text), c.is_long) << '"' << c.text << '"';
        EXPECT_EQ(kv_isint(c.text), c.is_long) << '"' << c.text << '"';
        EXPECT_EQ(kv_isulong(c.text), c.is_ulong) << '"' << c.text << '"';
        EXPECT_EQ(kv_isuint(c.text), c.is_ulong) << '"' << c.text << '"';
        EXPECT_EQ(kv_isdouble(c.text), c.is_double) << '"' << c.text << '"';
    }
}

TEST(Conversions, ReturnTheCheckedValue)
{
    EXPECT_EQ(kv_toint("-2147483648"), INT32_MIN);
    EXPECT_EQ(kv_tolong("2147483647"), INT32_MAX);
    EXPECT_EQ(kv_touint("4294967295"), UINT32_MAX);
    EXPECT_EQ(kv_toulong("17"), 17u);
    EXPECT_DOUBLE_EQ(kv_todouble("1.5"), 1.5);
}

TEST(ConversionsDeathTest, UncheckedInputEndsInTheAssertionHandler)
{
    eventlog_set_sink(EVENTLOG_SINK_STDERR);
    EXPECT_DEATH(kv_toint("2147483648"), "Assertion `kv_isint\\(s\\)' failed");
    EXPECT_DEATH(kv_tolong("x"), "Assertion `kv_islong\\(s\\)' failed");
    EXPECT_DEATH(kv_touint("-1"), "Assertion `kv_isuint\\(s\\)' failed");
    EXPECT_DEATH(kv_toulong("4294967296"), "Assertion `kv_isulong\\(s\\)' failed");
    EXPECT_DEATH(kv_todouble("1e999"), "Assertion `kv_isdouble\\(s\\)' failed");
    EXPECT_DEATH(kv_isint(nullptr), "Assertion `s != NULL' failed");
}

} // namespace
