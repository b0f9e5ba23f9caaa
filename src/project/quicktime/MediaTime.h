#pragma once

#include <cstdint>
#include <optional>

namespace kb::QuickTime {

// Conversions of a time value between timescales (units per second), in exact integer
// arithmetic. Both return nothing when a timescale is 0, the value is negative or the
// result does not fit.

// Rounded up, so that a converted duration never cuts off media.
std::optional<std::uint64_t> rescaleUp(std::uint64_t value, std::uint32_t fromScale, std::uint32_t toScale);

// QuickTime's rounding: toward zero when the target timescale is coarser, away from zero
// when it is finer, exact when they are equal.
std::optional<std::uint64_t> rescaleQuickTime(std::uint64_t value, std::uint32_t fromScale, std::uint32_t toScale);

} // namespace kb::QuickTime
