// The account's minute balance while the call is live, and closing a call whose room
// has stood empty too long.

#include "call/CallClient.h"

#include "call/CallService.h"

#include <QTimer>

namespace kb {

void CallClient::startBalancePolling()
{
    delete balanceTimer_;
    balanceTimer_ = new QTimer(this);
    balanceTimer_->setObjectName(QStringLiteral("balanceTimer"));
    balanceTimer_->setInterval(options_.balanceInterval);
    // Ticks do not wait for each other: a slow request overlaps the next tick's.
    connect(balanceTimer_, &QTimer::timeout, this, [this] { pollBalance(); });
    balanceTimer_->start();
}

void CallClient::pollBalance(std::function<void()> done)
{
    refreshBalance([this, done = std::move(done)] {
        checkIdleAutoClose();
        if (done)
            done();
    });
}

void CallClient::refreshBalance(std::function<void()> done)
{
    if (!auth_) {
        done();
        return;
    }
    service_->balance(auth_, [this, done = std::move(done)](CallResult<BalanceResponse> result) {
        if (const auto* reply = std::get_if<BalanceResponse>(&result)) {
            includedMinutes_ = reply->includedMinutes;
            includedAllowance_ = reply->includedAllowance;
            purchasedMinutes_ = reply->purchasedMinutes;
            setBalance(reply->balanceMinutes);
        }
        done();
    });
}

void CallClient::checkIdleAutoClose()
{
    const auto limit = autoCloseIdleMinutes();
    if (state() != State::live || !limit || !guestsEmptySince_)
        return;
    // Repeats at every later tick while the room stays empty; the owner stops the call
    // at the first.
    if (now() - *guestsEmptySince_ >= double(*limit) * 60.0 && onAutoClose)
        onAutoClose();
}

} // namespace kb
