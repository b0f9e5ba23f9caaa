#pragma once

#include "app/seams/AppServices.h"

namespace kb {

class UserDefaults;

// How the application gets its calls (AppServices::makeCallClient and fetchCallBalance).
//
// Normally: a CallClient over the UnavailableMediaRoom (no LiveKit room client is built
// in), with the credential read from the settings store at each start and each balance
// question (CallCredentialSettings). Without a credential no client is made and nothing
// is sent (the application state then says that no account is set up); with one, the
// service is asked for a room and the call ends in its error state when it cannot join
// it.
//
// With kFakeVariable set to "1": the fake call of FakeCall, with its scripted guest; no
// credential is read and nothing leaves this machine. With kFakeCameraOffVariable also
// "1" the scripted guest joins with its camera turned off.
namespace CallComposition {

inline constexpr const char* kFakeVariable = "KESTRELBLOOM_CALL_FAKE";
inline constexpr const char* kFakeCameraOffVariable = "KESTRELBLOOM_CALL_FAKE_CAMERA_OFF";

// Whether the process environment asks for the fake call.
bool fakeRequested();
// The client of a new call (idle), as described above; none without a credential.
std::unique_ptr<AbstractCallClient> makeClient(UserDefaults& store, bool fake);
// The balance question while no call runs; `store` must outlive it.
CallBalanceFetcher balanceFetcher(UserDefaults& store, bool fake);
// Sets both members of `services`; `store` must outlive them.
void install(AppServices& services, UserDefaults& store, bool fake);

} // namespace CallComposition
} // namespace kb
