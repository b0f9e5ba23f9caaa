#include "call/CallComposition.h"

#include "call/CallBalanceRequest.h"
#include "call/CallClient.h"
#include "call/CallCredentialSettings.h"
#include "call/fake/FakeCall.h"
#include "call/UnavailableMediaRoom.h"

#include <QtGlobal>

namespace kb::CallComposition {

bool fakeRequested()
{
    return qEnvironmentVariable(kFakeVariable) == QLatin1String("1");
}

void install(AppServices& services, UserDefaults& store, bool fake)
{
    if (fake) {
        services.makeCallClient = [](UserDefaults&) -> std::unique_ptr<AbstractCallClient> {
            return FakeCall::makeClient();
        };
        services.fetchCallBalance = FakeCall::balanceFetcher();
        return;
    }
    services.makeCallClient = [](UserDefaults& settings) -> std::unique_ptr<AbstractCallClient> {
        CallClient::Options options;
        options.credential = CallCredentialSettings::read(settings);
        return std::make_unique<CallClient>(std::make_shared<UnavailableMediaRoom>(), std::move(options));
    };
    // The credential is read at each question, so that one set up meanwhile counts.
    services.fetchCallBalance = [&store](std::function<void(std::optional<CallBalance>)> done) {
        makeCallBalanceFetcher(CallCredentialSettings::read(store))(std::move(done));
    };
}

} // namespace kb::CallComposition
