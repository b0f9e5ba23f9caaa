#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace kb {

// The account's call minutes as the call service last told them: the remaining balance
// and, when the service gave them, the included minutes left, the included allowance
// and the purchased minutes.
struct CallBalance {
    std::int64_t balanceMinutes = 0;
    std::optional<std::int64_t> includedMinutes;
    std::optional<std::int64_t> includedAllowance;
    std::optional<std::int64_t> purchasedMinutes;
    bool operator==(const CallBalance&) const = default;
};

// Asks the call service for the balance; `done` once, on the main thread, with none when
// there is no credential, the request failed or the reply was not an object of integers
// holding "balanceMinutes".
using CallBalanceFetcher = std::function<void(std::function<void(std::optional<CallBalance>)> done)>;

} // namespace kb
