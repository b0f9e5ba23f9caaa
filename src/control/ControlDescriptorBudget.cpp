/*
 * Divides the open-file limit between the control server's connections and the rest of the
 * process, by arithmetic on the caller's numbers alone.
 */
#include "control/ControlDescriptorBudget.h"

#include <algorithm>
#include <limits>

namespace kb::ControlDescriptorBudget {

int connectionCap(std::uint64_t limit, int othersInUse)
{
    constexpr auto kLargest = std::uint64_t(std::numeric_limits<int>::max());
    const std::uint64_t reserve = std::max<std::uint64_t>(kMinimumReserve, limit / 4);
    const std::uint64_t taken = reserve + std::uint64_t(std::max(0, othersInUse));
    // Unsigned subtraction would wrap below 0. A limit of 1024 with 100 in use leaves 1024 - 356.
    const std::uint64_t left = limit > taken ? limit - taken : 0;
    return int(std::clamp<std::uint64_t>(left, kMinimumCap, kLargest));
}

int strangerShare(int cap, int configuredTotal)
{
    return std::min(configuredTotal, cap / 2);
}

} // namespace kb::ControlDescriptorBudget
