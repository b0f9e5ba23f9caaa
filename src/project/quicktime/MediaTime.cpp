/*
 * Converts time values between timescales by multiplying first and dividing last in 128 bits, so
 * that the final rounding is the only loss.
 */
#include "project/quicktime/MediaTime.h"

#include <limits>

namespace kb::QuickTime {
namespace {

__extension__ typedef unsigned __int128 Wide; // 64 × 32 bits never overflow it

std::optional<std::uint64_t> rescale(std::uint64_t value, std::uint32_t fromScale, std::uint32_t toScale, bool up)
{
    if (fromScale == 0 || toScale == 0)
        return std::nullopt;
    const Wide product = Wide(value) * toScale;
    Wide result = product / fromScale;
    // For example, 1001 from scale 24000 to 600 is 600600 / 24000 = 25 with remainder 600: 26 when
    // rounding up, otherwise 25.
    if (up && product % fromScale != 0)
        result += 1;
    if (result > std::numeric_limits<std::uint64_t>::max())
        return std::nullopt;
    return std::uint64_t(result);
}

} // namespace

std::optional<std::uint64_t> rescaleUp(std::uint64_t value, std::uint32_t fromScale, std::uint32_t toScale)
{
    return rescale(value, fromScale, toScale, true);
}

std::optional<std::uint64_t> rescaleQuickTime(std::uint64_t value, std::uint32_t fromScale, std::uint32_t toScale)
{
    return rescale(value, fromScale, toScale, toScale > fromScale);
}

} // namespace kb::QuickTime
