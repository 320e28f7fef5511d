#include "comcore/console_number.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace console {

namespace {

bool has_hex_prefix(std::string_view word)
{
    return word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X');
}

// from_chars takes a minus sign but no plus sign; one plus sign before a
// digit or a point is taken here, anything after it is from_chars' to judge.
std::string_view without_plus(std::string_view word)
{
    if (word.size() > 1 && word[0] == '+' && word[1] != '-' && word[1] != '+')
        word.remove_prefix(1);
    return word;
}

template <class Real>
std::optional<Real> parse_finite(std::string_view word, Real low, Real high)
{
    word = without_plus(word);
    Real value{};
    const char* const end = word.data() + word.size();
    // The general format reads decimal only: "0x1p3" stops at the x.
    const auto [stop, error] = std::from_chars(word.data(), end, value, std::chars_format::general);
    if (word.empty() || error != std::errc() || stop != end || !std::isfinite(value) || value < low || value > high)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<long> parse_integer(std::string_view word, long low, long high, IntegerBase base)
{
    int radix = 10;
    if (base == IntegerBase::DecimalOrHex && has_hex_prefix(word)) {
        word.remove_prefix(2);
        radix = 16;
        // from_chars would take a sign after the prefix.
        if (word[0] == '-' || word[0] == '+')
            return std::nullopt;
    } else {
        word = without_plus(word);
    }
    long value = 0;
    const char* const end = word.data() + word.size();
    const auto [stop, error] = std::from_chars(word.data(), end, value, radix);
    if (word.empty() || error != std::errc() || stop != end || value < low || value > high)
        return std::nullopt;
    return value;
}

std::optional<double> parse_real(std::string_view word, double low, double high)
{
    return parse_finite(word, low, high);
}

std::optional<float> parse_float(std::string_view word, float low, float high)
{
    return parse_finite(word, low, high);
}

} // namespace console
