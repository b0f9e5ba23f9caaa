#pragma once

#include "app/seams/CallBalance.h"
#include "call/CallCredential.h"

#include <optional>

namespace kb {

// The application state's balance question while no call runs: one "call/balance"
// request per use with the credential given. Without a credential `done` gets none at
// once and nothing is sent. Main thread; `done` runs there.
CallBalanceFetcher makeCallBalanceFetcher(std::optional<CallCredential> credential);

} // namespace kb
