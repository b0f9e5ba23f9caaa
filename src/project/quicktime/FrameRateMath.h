#pragma once

#include <QString>

#include <cmath>
#include <cstdint>
#include <optional>

namespace kb::QuickTime {

// The few frame-rate rules the timecode track needs, kept here so that the movie
// editor depends on nothing above it. They follow the studio's timecode rules: frame
// numbers round half away from zero, and NTSC-like rates get 1001-based frame durations.

// The duration of one frame as value / timescale seconds.
struct FrameRational {
    std::int64_t value = 1;
    std::int32_t timescale = 1;
    bool operator==(const FrameRational&) const = default;
};

// 23.9 ≤ fps < 24 → 1001/24000, 29.9 ≤ fps < 30 → 1001/30000, 59.9 ≤ fps < 60 →
// 1001/60000, otherwise 1/round(fps) with a timescale of at least 1. Nothing for a rate
// that is not finite and positive or whose rounded value does not fit 32 bits.
inline std::optional<FrameRational> frameRational(double fps)
{
    if (!std::isfinite(fps) || fps <= 0 || std::round(fps) > 2147483647.0)
        return std::nullopt;
    if (fps >= 23.9 && fps < 24)
        return FrameRational{1001, 24000};
    if (fps >= 29.9 && fps < 30)
        return FrameRational{1001, 30000};
    if (fps >= 59.9 && fps < 60)
        return FrameRational{1001, 60000};
    const auto rounded = std::int32_t(std::round(fps));
    return FrameRational{1, rounded < 2 ? 1 : rounded};
}

// Whole frames per second counted by the timecode: round(fps), no minimum.
inline std::optional<std::uint32_t> frameQuanta(double fps)
{
    if (!std::isfinite(fps) || fps < 0 || std::round(fps) > 4294967295.0)
        return std::nullopt;
    return std::uint32_t(std::round(fps));
}

// Non-drop-frame timecode text "hh:mm:ss:ff" of a frame count at the rounded rate
// (at least 1); hours do not wrap and negative fields keep their sign.
inline QString timecodeText(std::int64_t frames, double fps)
{
    std::int64_t rate = std::isfinite(fps) && std::fabs(fps) < 9e18 ? std::llround(fps) : 1;
    if (rate < 2)
        rate = 1;
    const std::int64_t s = frames / rate;
    const std::int64_t ff = frames - s * rate;
    const std::int64_t hh = s / 3600;
    const std::int64_t mm = s / 60 - hh * 60;
    const std::int64_t ss = s - (s / 60) * 60;
    return QString::asprintf("%02lld:%02lld:%02lld:%02lld", static_cast<long long>(hh), static_cast<long long>(mm),
                             static_cast<long long>(ss), static_cast<long long>(ff));
}

} // namespace kb::QuickTime
