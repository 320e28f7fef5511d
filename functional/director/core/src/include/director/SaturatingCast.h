// Float to integer conversion for values that may come from outside.
//
// A plain cast of a NaN, an infinity or a value beyond the target's range is
// undefined behaviour. Geometry that started as a detection, an audio position
// or a codec command can carry such values, so every float that becomes a
// pixel, an index or a length goes through here instead.
#pragma once

#include <cmath>
#include <limits>

namespace director::detail {

// Truncates towards zero and saturates at the ends of Int's range. NaN maps to
// the lowest value, so an undefined position lands outside every image and an
// undefined length is empty.
template <typename Int>
Int saturatingCast(double v)
{
    constexpr double lowest = static_cast<double>(std::numeric_limits<Int>::min());
    // max() + 1 is a power of two and exact in a double; max() itself may not be.
    constexpr double beyond = static_cast<double>(std::numeric_limits<Int>::max()) + 1.0;
    if (std::isnan(v) || v <= lowest) {
        return std::numeric_limits<Int>::min();
    }
    if (v >= beyond) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(v);
}

// Rounds half away from zero, then saturates as saturatingCast does.
template <typename Int>
Int saturatingRound(float v)
{
    return saturatingCast<Int>(static_cast<double>(std::round(v)));
}

} // namespace director::detail
