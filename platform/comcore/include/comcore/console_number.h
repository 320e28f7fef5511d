// Numbers typed at the console. A number is the whole word: an optional sign
// and decimal digits (for the real forms also a fraction and an exponent),
// with nothing before or after them. "010" is ten, not eight; "0x10" is
// sixteen only where the caller takes hexadecimal ("0x" or "0X" and hex
// digits, no sign). The value must lie within [low, high], both ends
// included.
//
// Everything else gives none: an empty word, text after the number ("12abc",
// "1e"), another base, a value outside the range or outside what the type
// holds, and a real value that is not finite ("inf", "nan"). The caller then
// refuses the word as it refuses a value out of range, and changes nothing.
#pragma once

#include <limits>
#include <optional>
#include <string_view>

namespace console {

enum class IntegerBase { Decimal, DecimalOrHex };

std::optional<long> parse_integer(std::string_view word, long low = std::numeric_limits<long>::min(),
                                  long high = std::numeric_limits<long>::max(),
                                  IntegerBase base = IntegerBase::Decimal);

// Read as a double; the range is checked on the double.
std::optional<double> parse_real(std::string_view word, double low = std::numeric_limits<double>::lowest(),
                                 double high = std::numeric_limits<double>::max());

// Read as a float, rounded once; a value beyond the float's range is refused
// rather than becoming infinite.
std::optional<float> parse_float(std::string_view word, float low = std::numeric_limits<float>::lowest(),
                                 float high = std::numeric_limits<float>::max());

} // namespace console
