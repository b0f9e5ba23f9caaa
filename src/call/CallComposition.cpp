/*
 * Chooses between the scripted fake call and the real client, and plugs that choice into the
 * application's services. install() fixes the choice for both members, while makeClient() and the
 * real balance fetcher read the credential anew whenever they are called, so later settings take
 * effect without installing again.
 */
#include "call/CallComposition.h"

#include "call/CallBalanceRequest.h"
#include "call/CallClient.h"
#include "call/CallCredentialSettings.h"
#include "call/UnavailableMediaRoom.h"
#include "call/fake/FakeCall.h"

#include <QtGlobal>

namespace kb::CallComposition {

bool fakeRequested()
{
    // Only the exact text "1" counts; an unset variable or "true" means the real call.
    return qEnvironmentVariable(kFakeVariable) == QLatin1String("1");
}

std::unique_ptr<AbstractCallClient> makeClient(UserDefaults& store, bool fake)
{
    if (fake) {
        FakeCall::Options options;
        options.guestCameraOff = qEnvironmentVariable(kFakeCameraOffVariable) == QLatin1String("1");
        return FakeCall::makeClient(options);
    }
    CallClient::Options options;
    options.credential = CallCredentialSettings::read(store);
    if (!options.credential)
        return nullptr;
    return std::make_unique<CallClient>(std::make_shared<UnavailableMediaRoom>(), std::move(options));
}

CallBalanceFetcher balanceFetcher(UserDefaults& store, bool fake)
{
    if (fake)
        return FakeCall::balanceFetcher();
    // The credential is read at each question, so that one set up meanwhile counts.
    return [&store](std::function<void(std::optional<CallBalance>)> done) {
        makeCallBalanceFetcher(CallCredentialSettings::read(store))(std::move(done));
    };
}

void install(AppServices& services, UserDefaults& store, bool fake)
{
    // The client factory gets its store with each call, whereas the balance fetcher holds on to
    // the one passed here.
    services.makeCallClient = [fake](UserDefaults& settings) { return makeClient(settings, fake); };
    services.fetchCallBalance = balanceFetcher(store, fake);
}

} // namespace kb::CallComposition
