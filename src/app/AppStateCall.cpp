// The call of the application state: opening and closing the one call with remote
// guests, and its status word.

#include "app/AppState.h"

#include "diagnostics/Log.h"

namespace kb {

void AppState::setCallStatusMessage(std::optional<QString> message)
{
    if (message == callStatusMessage_)
        return;
    callStatusMessage_ = std::move(message);
    emit callStatusMessageChanged();
}

void AppState::startCall()
{
    if (!settings_->callEnabled() || callClient_)
        return;
    if (!makeCallClient_) {
        qCInfo(Log::app, "Opkald kan ikke startes: denne version har ingen opkaldstjeneste");
        return;
    }
    std::unique_ptr<AbstractCallClient> client = makeCallClient_(defaults_);
    if (!client)
        return;
    client->setHoldGuestsOnJoin(settings_->callHoldGuests());
    const std::int64_t minutes = settings_->callAutoCloseMinutes();
    client->setAutoCloseIdleMinutes(minutes >= 1 ? std::optional(minutes) : std::nullopt);
    callClient_ = std::move(client);
    emit callClientChanged();
    // The client may have been stopped by an observer of the change.
    if (callClient_)
        callClient_->start();
}

void AppState::stopCall()
{
    if (!callClient_)
        return;
    callClient_->stop();
    // Observers let go of the client before it goes; it is deleted once the event that
    // stopped it (perhaps one of its own signals) has returned.
    AbstractCallClient* stopped = callClient_.release();
    emit callClientChanged();
    stopped->deleteLater();
}

} // namespace kb
