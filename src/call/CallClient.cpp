#include "call/CallClient.h"

#include "call/CallGuest.h"
#include "call/CallProgramPublisher.h"
#include "call/CallService.h"
#include "call/CallText.h"
#include "call/MainThreadContinuation.h"
#include "call/RoomDelegateAdapter.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "log/Log.h"
#include "platform/HostClock.h"

#include <QTimer>

#include <algorithm>

namespace kb {

CallClient::CallClient(std::shared_ptr<MediaRoom> room, Options options, QObject* parent)
    : AbstractCallClient(parent)
    , room_(std::move(room))
    , options_(std::move(options))
    , service_(new CallService(this))
{
}

// The owner stops the call first; releasing a client neither leaves nor closes the room.
CallClient::~CallClient() = default;

std::int64_t CallClient::usedMinutes() const
{
    return std::max<std::int64_t>(0, startBalance_ - balanceMinutes_);
}

double CallClient::now() const
{
    return options_.clock ? options_.clock() : HostClock::now();
}

void CallClient::setBalance(std::int64_t minutes)
{
    balanceMinutes_ = minutes;
    hasBalance_ = true;
    emit balanceChanged();
}

void CallClient::setPeakGuests(std::int64_t peak)
{
    if (peak == peakGuests_)
        return;
    peakGuests_ = peak;
    emit peakGuestsChanged();
}

void CallClient::stop()
{
    if (stopping_)
        return;
    stopping_ = true;
    // A start still under way is abandoned from here on.
    ++generation_;
    if (balanceTimer_) {
        balanceTimer_->stop();
        balanceTimer_->deleteLater();
        balanceTimer_ = nullptr;
    }
    if (AudioCaptureEngine* engine = audioEngine()) {
        engine->setCallReturnSink(nullptr);
        engine->callGuestMuteChanged = {};
    }
    returnAudioTrack_.reset();
    returnAudioPublication_.reset();
    if (!programPublisher_) {
        stopAfterPublisher();
        return;
    }
    programPublisher_->stop(continueOnMainThread(this, [this] {
        programPublisher_.reset();
        stopAfterPublisher();
    }));
}

void CallClient::stopAfterPublisher()
{
    const auto guestsInOrder = guests_;
    for (const auto& status : guestsInOrder) {
        const auto it = guestSources_.find(status.id);
        if (it == guestSources_.end())
            continue;
        releaseGuest(it->second);
    }
    guestSources_.clear();
    if (!guests_.empty()) {
        guests_.clear();
        emit guestsChanged();
    }
    room_->disconnect(continueOnMainThread(this, [this] { stopAfterDisconnect(); }));
}

void CallClient::stopAfterDisconnect()
{
    // A room the service may still create for an abandoned start is closed when its reply
    // comes (CallClientStart.cpp); the stop ends after that, so that the owner does not
    // release the client, and the request with it, before.
    if (roomRequestOpen_) {
        stopAwaitsRoomRequest_ = true;
        return;
    }
    if (!auth_ || !roomName_) {
        finishStop();
        return;
    }
    closeRoom(*roomName_, [this] { finishStop(); });
}

void CallClient::closeRoom(const QString& room, std::function<void()> done)
{
    qCInfo(Log::app, "Call: beder opkaldstjenesten lukke rummet %s", qUtf8Printable(CallText::loggable(room)));
    service_->closeRoom(auth_, room, [done = std::move(done)](const CallResult<OKResponse>&) { done(); });
}

void CallClient::roomRequestClosed()
{
    roomRequestOpen_ = false;
    if (!stopAwaitsRoomRequest_)
        return;
    stopAwaitsRoomRequest_ = false;
    finishStop();
}

void CallClient::finishStop()
{
    stopping_ = false;
    setState(State::idle);
    setRoomCode(std::nullopt);
    setJoinURL(std::nullopt);
    roomName_.reset();
    emit stopped();
}

} // namespace kb
