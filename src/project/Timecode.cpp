/*
 * Converts dates and frame rates into frame counts and text. A date becomes seconds since local
 * midnight and then truncated frames; a file's start adds its rounded offset to such a count, and
 * the formatter splits a count at the rounded rate. Nothing is kept between calls.
 */
#include "project/Timecode.h"

#include "project/Rounding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>

namespace kb::Timecode {

FrameRational rational(double fps)
{
    // The bands exclude their upper end: 23.976 gives 1001/24000, while exactly 24 falls through
    // to 1/24.
    if (fps >= 23.9 && fps < 24)
        return {1001, 24000};
    if (fps >= 29.9 && fps < 30)
        return {1001, 30000};
    if (fps >= 59.9 && fps < 60)
        return {1001, 60000};
    const std::int64_t rounded = roundToInt64(fps);
    const std::int64_t r = std::min<std::int64_t>(rounded, std::numeric_limits<std::int32_t>::max());
    // The clamp above makes this cast to the 32-bit timescale lossless; a rate of 0.4 rounds to 0
    // and becomes 1/1.
    return {1, static_cast<std::int32_t>(r < 2 ? 1 : r)};
}

double secondsSinceMidnight(std::chrono::system_clock::time_point date)
{
    using namespace std::chrono;
    // Rounding down keeps the fraction in [0, 1) before the epoch too: -0.25 s splits into -1 and
    // 0.75.
    const auto whole = floor<seconds>(date);
    const std::time_t t = system_clock::to_time_t(time_point_cast<system_clock::duration>(whole));
    std::tm local{};
    if (!localtime_r(&t, &local))
        return 0;
    const auto nanos = duration_cast<nanoseconds>(date - whole).count();
    return (double(local.tm_hour) * 3600 + double(local.tm_min) * 60) + double(local.tm_sec) + double(nanos) / 1e9;
}

std::int64_t timeOfDayFrames(std::chrono::system_clock::time_point date, double fps)
{
    return truncateToInt64(fps * secondsSinceMidnight(date));
}

std::int64_t fileStartFrames(std::int64_t zeroFrames, std::optional<double> firstFrameOffsetSeconds, double fps)
{
    const std::int64_t offsetFrames = roundToInt64(firstFrameOffsetSeconds.value_or(0.0) * fps);
    std::int64_t sum = 0;
    // Only operands of equal sign can overflow, so the offset's sign alone tells which limit was
    // passed.
    if (__builtin_add_overflow(zeroFrames, offsetFrames, &sum))
        return offsetFrames > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

std::string string(std::int64_t frames, double fps)
{
    std::int64_t r = roundToInt64(fps);
    if (r < 2)
        r = 1;
    // For 93784 frames at 25: s = 3751 and ff = 9, then hh = 1, mm = 62 - 60 = 2, ss = 3751 - 3720
    // = 31, giving "01:02:31:09".
    const std::int64_t s = frames / r;
    const std::int64_t ff = frames - s * r;
    const std::int64_t hh = s / 3600;
    const std::int64_t mm = s / 60 - hh * 60;
    const std::int64_t ss = s - (s / 60) * 60;
    char text[96];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld", static_cast<long long>(hh),
                  static_cast<long long>(mm), static_cast<long long>(ss), static_cast<long long>(ff));
    return text;
}

} // namespace kb::Timecode
