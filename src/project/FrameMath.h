#pragma once

#include "project/Rounding.h"

#include <algorithm>
#include <cstdint>

// Frame numbers of the editor projects. Every frame number derived from seconds is held
// within ±2^48 (about 356,000 years at 25 fps), so that sums and differences of a few of
// them never overflow 64 bits, whatever a damaged record holds; a NaN gives 0.
namespace kb::NLEProjectExporter {

inline constexpr std::int64_t kFrameLimit = std::int64_t(1) << 48;

inline std::int64_t clampFrames(std::int64_t frames)
{
    return std::clamp(frames, -kFrameLimit, kFrameLimit);
}

// round(value), halves away from zero.
inline std::int64_t frameCount(double value)
{
    return clampFrames(roundToInt64(value));
}

// truncate(value), toward zero.
inline std::int64_t truncatedFrameCount(double value)
{
    return clampFrames(truncateToInt64(value));
}

} // namespace kb::NLEProjectExporter
