#pragma once

#include "call/CallClient.h"
#include "call/fake/FakeCallService.h"
#include "call/fake/FakeMediaRoom.h"
#include "recording/LogCapture.h"

#include <memory>

namespace kb::test {

// The account key of the tests; no log line may contain it.
inline constexpr const char* kCallTestAccountKey = "sk-live-7f3a9c-SECRET";
inline constexpr const char* kCallTestToken = "studio-token-SECRET";

// A call client over a fake service (answering every path well) and a fake room, with
// a clock the test sets (seconds) and every log line captured.
class CallRig {
public:
    CallRig();
    ~CallRig();

    CallCredential credential() const;
    // Starts and waits until live (or failed); returns whether it went live.
    bool startLive();
    // Stops and waits until idle.
    bool stopIdle();
    // Lets the room's queued events and their main-thread tasks run.
    void settle();
    // No captured line holds the key or the token.
    bool logIsClean() const;

    LogCapture log;
    FakeCallService service;
    std::shared_ptr<FakeMediaRoom> room = std::make_shared<FakeMediaRoom>();
    double clockSeconds = 1000;
    std::unique_ptr<CallClient> client;
};

} // namespace kb::test
