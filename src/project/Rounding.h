#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Conversions from seconds and frame rates to whole numbers, shared by the timecode,
// marker-list and summary code so that they agree to the frame. Values outside the
// 64-bit range saturate and a NaN gives 0, so no caller meets undefined behaviour.
namespace kb {

inline std::int64_t saturateToInt64(double integral)
{
    if (std::isnan(integral))
        return 0;
    // 2^63 is exactly representable; every double below it fits.
    constexpr double kLimit = 9223372036854775808.0;
    if (integral >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    if (integral < -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(integral);
}

// Round half away from zero (2.5 → 3, -2.5 → -3).
inline std::int64_t roundToInt64(double value)
{
    return saturateToInt64(std::round(value));
}

// Drop the fraction toward zero.
inline std::int64_t truncateToInt64(double value)
{
    return saturateToInt64(std::trunc(value));
}

} // namespace kb
