#include "call/CallBalanceRequest.h"

#include "call/CallService.h"
#include "call/CallServiceReplies.h"

#include <nlohmann/json.hpp>

namespace kb {
namespace {

// Stricter than a call's own poll: every member must be a whole number (a null too is
// refused), as the service sends them when it answers properly.
bool isObjectOfIntegers(const QByteArray& body)
{
    const auto json = nlohmann::json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return false;
    for (const auto& member : json)
        if (!member.is_number_integer())
            return false;
    return true;
}

} // namespace

CallBalanceFetcher makeCallBalanceFetcher(std::optional<CallCredential> credential)
{
    return [credential = std::move(credential)](std::function<void(std::optional<CallBalance>)> done) {
        if (!credential) {
            done(std::nullopt);
            return;
        }
        // One service per question; it goes once its reply has been handled.
        auto* service = new CallService();
        service->post(credential, QStringLiteral("call/balance"), {},
                      [service, done = std::move(done)](std::variant<QByteArray, CallError> result) {
                          service->deleteLater();
                          const auto* body = std::get_if<QByteArray>(&result);
                          if (!body || !isObjectOfIntegers(*body)) {
                              done(std::nullopt);
                              return;
                          }
                          const auto decoded = CallServiceReplies::decodeBalance(*body);
                          const auto* reply = std::get_if<BalanceResponse>(&decoded);
                          if (!reply) {
                              done(std::nullopt);
                              return;
                          }
                          done(CallBalance{reply->balanceMinutes, reply->includedMinutes, reply->includedAllowance,
                                           reply->purchasedMinutes});
                      });
    };
}

} // namespace kb
