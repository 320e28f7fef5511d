#include "comcore/console_number.h"

#include <climits>
#include <optional>

#include <gtest/gtest.h>

namespace {

using console::IntegerBase;

struct IntegerCase {
    const char* name;
    const char* word;
    long low, high;
    IntegerBase base;
    std::optional<long> value;
};

TEST(ConsoleNumber, IntegerIsTheWholeWordInDecimalAndInRange)
{
    const IntegerBase dec = IntegerBase::Decimal;
    const IntegerBase hex = IntegerBase::DecimalOrHex;
    const IntegerCase cases[] = {
        {"plain", "42", 0, 100, dec, 42},
        {"negative", "-5", -10, 10, dec, -5},
        {"plus sign", "+5", 0, 10, dec, 5},
        {"zero", "0", 0, 0, dec, 0},
        {"leading zero is decimal", "010", 0, 100, dec, 10},
        {"low end taken", "1", 1, 10, dec, 1},
        {"high end taken", "10", 1, 10, dec, 10},
        {"below low end", "0", 1, 10, dec, std::nullopt},
        {"above high end", "11", 1, 10, dec, std::nullopt},
        {"empty", "", LONG_MIN, LONG_MAX, dec, std::nullopt},
        {"sign alone", "-", LONG_MIN, LONG_MAX, dec, std::nullopt},
        {"two signs", "+-5", LONG_MIN, LONG_MAX, dec, std::nullopt},
        {"trailing text", "12abc", LONG_MIN, LONG_MAX, dec, std::nullopt},
        {"trailing blank", "12 ", LONG_MIN, LONG_MAX, dec, std::nullopt},
        {"leading blank", " 12", LONG_MIN, LONG_MAX, dec, std::nullopt},
        {"fraction", "1.5", LONG_MIN, LONG_MAX, dec, std::nullopt},
        {"exponent", "1e3", LONG_MIN, LONG_MAX, dec, std::nullopt},
        {"hex where decimal is asked", "0x10", LONG_MIN, LONG_MAX, dec, std::nullopt},
        {"largest long", "9223372036854775807", LONG_MIN, LONG_MAX, dec, LONG_MAX},
        {"smallest long", "-9223372036854775808", LONG_MIN, LONG_MAX, dec, LONG_MIN},
        {"overflow", "9223372036854775808", LONG_MIN, LONG_MAX, dec, std::nullopt},
        {"far overflow", "99999999999999999999999", LONG_MIN, LONG_MAX, dec, std::nullopt},
        {"beyond 32 bits is not wrapped", "99999999999", INT_MIN, INT_MAX, dec, std::nullopt},
        {"hex", "0x10", 0, 100, hex, 16},
        {"hex upper case", "0X1F", 0, 100, hex, 31},
        {"decimal where hex is taken", "10", 0, 100, hex, 10},
        {"hex out of range", "0x100", 0, 100, hex, std::nullopt},
        {"hex prefix alone", "0x", 0, 100, hex, std::nullopt},
        {"hex with trailing text", "0x10zz", 0, 100, hex, std::nullopt},
        {"hex with a sign", "0x-1", -10, 100, hex, std::nullopt},
        {"negative hex", "-0x1", -10, 100, hex, std::nullopt},
        {"octal is not a base", "0o7", 0, 100, hex, std::nullopt},
    };
    for (const IntegerCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(console::parse_integer(c.word, c.low, c.high, c.base), c.value) << '"' << c.word << '"';
    }
}

struct RealCase {
    const char* name;
    const char* word;
    double low, high;
    std::optional<double> value;
};

TEST(ConsoleNumber, RealIsTheWholeWordInDecimalFiniteAndInRange)
{
    const double big = 1e300;
    const RealCase cases[] = {
        {"integer", "12", -big, big, 12.0},
        {"fraction", "1.5", -big, big, 1.5},
        {"negative", "-22.5", -big, big, -22.5},
        {"plus sign", "+0.5", -big, big, 0.5},
        {"no leading digit", ".5", -big, big, 0.5},
        {"no trailing digit", "2.", -big, big, 2.0},
        {"exponent", "1e3", -big, big, 1000.0},
        {"low end taken", "0", 0, 20, 0.0},
        {"high end taken", "20", 0, 20, 20.0},
        {"just below low end", "-0.001", 0, 20, std::nullopt},
        {"just above high end", "20.001", 0, 20, std::nullopt},
        {"empty", "", -big, big, std::nullopt},
        {"point alone", ".", -big, big, std::nullopt},
        {"trailing text", "12abc", -big, big, std::nullopt},
        {"cut exponent", "1e", -big, big, std::nullopt},
        {"trailing letters after a fraction", "1.5zz", -big, big, std::nullopt},
        {"hex", "0x10", -big, big, std::nullopt},
        {"hex fraction", "0x0.1", -big, big, std::nullopt},
        {"infinity", "inf", -big, big, std::nullopt},
        {"negative infinity", "-infinity", -big, big, std::nullopt},
        {"not a number", "nan", -big, big, std::nullopt},
        {"overflow", "1e999", -big, big, std::nullopt},
        {"leading blank", " 1", -big, big, std::nullopt},
    };
    for (const RealCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(console::parse_real(c.word, c.low, c.high), c.value) << '"' << c.word << '"';
    }
}

TEST(ConsoleNumber, FloatRefusesWhatAFloatCannotHold)
{
    EXPECT_EQ(console::parse_float("1.5"), 1.5f);
    EXPECT_EQ(console::parse_float("3.4e38"), 3.4e38f);
    EXPECT_EQ(console::parse_float("1e39"), std::nullopt);
    EXPECT_EQ(console::parse_float("0.7610759493670886", 481.0f / 632.0f, 2.0f), 481.0f / 632.0f);
    EXPECT_EQ(console::parse_float("1.5abc"), std::nullopt);
    EXPECT_EQ(console::parse_float("nan"), std::nullopt);
}

} // namespace
