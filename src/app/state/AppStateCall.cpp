// The call of the application state: opening and closing the one call with remote
// guests, and its status word.

#include "app/sources/VideoRouter.h"
#include "app/state/AppState.h"

#include "log/Log.h"

#include <QPointer>
#include <QTimer>

#include <memory>
#include <utility>

namespace kb {

double AppState::callProgramFPS(RecordingQuality::FrameRateOption rate)
{
    return RecordingQuality::encoderRate(rate);
}

void AppState::wireCallClient(AbstractCallClient& client)
{
    const QPointer<AppState> self(this);
    client.setAudioEngine(audioEngine_.get());
    client.setProgramFPS(callProgramFPS(settings_->quality().frameRate));
    client.programFrameProvider = [store = router_->programFrameStore()]() -> PixelBufferRef {
        const std::optional<VideoFrame> frame = store->latest();
        return frame ? frame->pixelBuffer : PixelBufferRef();
    };
    client.setGuestVideoTrimSeconds(double(settings_->callGuestVideoBehindMs()) / 1000.0);
    client.onGuestSourceAppeared = [self](const std::shared_ptr<VideoSource>& guest) {
        if (self && guest)
            self->callGuestAppeared(guest);
    };
    client.onGuestSourceDisappeared = [self](const std::shared_ptr<VideoSource>& guest) {
        if (self && guest)
            self->callGuestDisappeared(guest->id());
    };
    client.setHoldGuestsOnJoin(settings_->callHoldGuests());
    const std::int64_t minutes = settings_->callAutoCloseMinutes();
    client.setAutoCloseIdleMinutes(minutes >= 1 ? std::optional(minutes) : std::nullopt);
    client.onAutoClose = [self] {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (!self)
                    return;
                self->setCallStatusMessage(QStringLiteral("Call closed automatically — no guests joined."));
                self->stopCall();
            },
            Qt::QueuedConnection);
    };
}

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
        setCallStatusMessage(QString::fromUtf8(kNoCallServiceText));
        return;
    }
    std::unique_ptr<AbstractCallClient> client = makeCallClient_(defaults_);
    if (!client) {
        qCInfo(Log::app, "Opkald kan ikke startes: ingen konto til opkaldstjenesten er sat op");
        setCallStatusMessage(QString::fromUtf8(kNoCallAccountText));
        return;
    }
    // A word about an earlier call (why it closed, why none could start) is stale now.
    setCallStatusMessage(std::nullopt);
    wireCallClient(*client);
    callClient_ = std::move(client);
    emit callClientChanged();
    // The client may have been stopped by an observer of the change.
    if (callClient_)
        callClient_->start();
}

void AppState::stopCall()
{
    if (!callClient_ || callStopping_)
        return;
    // A call that never heard the balance (its start failed before the room reply)
    // leaves the figure known before it.
    if (callClient_->hasBalance() && cachedCallBalance_.balanceMinutes != callClient_->balanceMinutes()) {
        cachedCallBalance_.balanceMinutes = callClient_->balanceMinutes();
        emit cachedCallBalanceChanged();
    }
    // The client stays the state's call until its stop is over: the guests' departure,
    // leaving the room and closing it at the service all run on the client, and no new
    // call may start meanwhile.
    callStopping_ = true;
    AbstractCallClient* stopping = callClient_.get();
    connect(stopping, &AbstractCallClient::stopped, this, [this, stopping] {
        if (callClient_.get() != stopping)
            return;
        callStopping_ = false;
        // Observers let go of the client before it goes; it is deleted once the event
        // that finished its stop has returned.
        AbstractCallClient* stopped = callClient_.release();
        emit callClientChanged();
        stopped->disconnect(this);
        stopped->deleteLater();
    });
    stopping->stop();
}

void AppState::endCallForQuit(std::function<void()> done)
{
    if (!callClient_) {
        done();
        return;
    }
    qCInfo(Log::app, "Afslutter opkaldet, før programmet lukker");
    // Whichever comes first, the end of the stop or the time limit, runs `done`; the
    // waiter takes the connection and the timer with it.
    auto* waiter = new QObject(this);
    const auto finish = [waiter, done = std::make_shared<std::function<void()>>(std::move(done))] {
        waiter->deleteLater();
        if (auto work = std::exchange(*done, nullptr))
            work();
    };
    connect(this, &AppState::callClientChanged, waiter, [this, finish] {
        if (!callClient_)
            finish();
    });
    QTimer::singleShot(kCallEndAtQuitMilliseconds, waiter, [finish] {
        qCWarning(Log::app, "Opkaldet nåede ikke at slutte, før programmet lukker; rummet er måske stadig åbent");
        finish();
    });
    stopCall();
}

void AppState::refreshCallBalance()
{
    if (callClient_ || !fetchCallBalance_)
        return;
    fetchCallBalance_([self = QPointer<AppState>(this)](std::optional<CallBalance> balance) {
        if (!self || !balance || *balance == self->cachedCallBalance_)
            return;
        self->cachedCallBalance_ = *balance;
        emit self->cachedCallBalanceChanged();
    });
}

} // namespace kb
