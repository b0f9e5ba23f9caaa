// Starting a call: the room and token requests, joining the room, going live and the
// return of the program picture and sound. Each step runs on the main thread after the
// wait before it, and first checks that no stop() has abandoned this start.

#include "call/CallClient.h"

#include "call/CallProgramPublisher.h"
#include "call/CallService.h"
#include "call/CallText.h"
#include "call/MainThreadContinuation.h"
#include "call/RoomDelegateAdapter.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "log/Log.h"

namespace kb {
namespace {

// Hands the guests' mix-minus to the room client, which publishes it as the "program"
// audio. The engine's input thread; the sink keeps the room alive while installed.
class RoomReturnSink : public AudioCallReturnSink {
public:
    explicit RoomReturnSink(std::shared_ptr<MediaRoom> room)
        : room_(std::move(room))
    {
    }
    void engineDidMixMinus(const AudioInputBuffer& stereo) override { room_->audioManager().mixApplicationAudio(stereo); }

private:
    const std::shared_ptr<MediaRoom> room_;
};

} // namespace

void CallClient::start()
{
    start(options_.credential);
}

void CallClient::start(std::optional<CallCredential> credential)
{
    if (state() != State::idle || stopping_)
        return;
    const std::uint64_t generation = ++generation_;
    auth_ = std::move(credential);
    setState(State::connecting);
    setErrorMessage(std::nullopt);
    if (!auth_) {
        // Nothing to ask the service with: the start fails here, before any request, so
        // whoever started the call finds it failed as soon as start() returns.
        failStart(generation, QString::fromLatin1(CallService::kNoAccountText));
        return;
    }
    // Without manual rendering the client would open an audio device of its own; the
    // call still works, so a failure here is not the operator's concern.
    if (auto failure = room_->audioManager().setManualRenderingMode(true))
        qCInfo(Log::app, "Call: manuel lydgengivelse kunne ikke slås til: %s", qUtf8Printable(failure->description()));
    roomRequestOpen_ = true;
    service_->createRoom(auth_, [this, generation](CallResult<RoomResponse> result) {
        if (abandoned(generation)) {
            // The stop knew no room, so nobody else closes this one; the stop waits for it.
            if (auto* reply = std::get_if<RoomResponse>(&result)) {
                closeRoom(reply->room, [this] { roomRequestClosed(); });
                return;
            }
            roomRequestClosed();
            return;
        }
        roomRequestOpen_ = false;
        if (auto* failure = std::get_if<CallError>(&result)) {
            failStart(generation, failure->message);
            return;
        }
        const RoomResponse& reply = std::get<RoomResponse>(result);
        roomName_ = reply.room;
        setRoomCode(reply.code);
        setJoinURL(reply.joinUrl);
        setBalance(reply.balanceMinutes);
        requestToken(generation);
    });
}

void CallClient::requestToken(std::uint64_t generation)
{
    service_->studioToken(auth_, *roomName_, [this, generation](CallResult<TokenResponse> result) {
        // An abandoned start's room was closed by the stop, which knew its name.
        if (abandoned(generation))
            return;
        if (auto* failure = std::get_if<CallError>(&result)) {
            failStart(generation, failure->message);
            return;
        }
        const TokenResponse& reply = std::get<TokenResponse>(result);
        delegateAdapter_ = std::make_shared<RoomDelegateAdapter>(this);
        room_->setDelegate(delegateAdapter_);
        joinRoom(generation, reply.url, reply.token);
    });
}

void CallClient::joinRoom(std::uint64_t generation, const QString& url, const QString& token)
{
    room_->connect(url, token, continueOnMainThread(this, [this, generation](std::optional<Error> failure) {
                       if (abandoned(generation)) {
                           // The stop may have left before the join finished.
                           if (!failure)
                               room_->disconnect([] {});
                           return;
                       }
                       if (failure) {
                           failStart(generation, failure->description());
                           return;
                       }
                       goLive(generation);
                   }));
}

void CallClient::goLive(std::uint64_t generation)
{
    setState(State::live);
    sessionStartedAt_ = QDateTime::currentDateTimeUtc();
    emit sessionStartedAtChanged();
    startBalance_ = balanceMinutes_;
    // Guests announced while joining count from the start; only an empty room idles.
    setPeakGuests(std::int64_t(guests_.size()));
    if (guests_.empty())
        guestsEmptySince_ = now();
    if (audioEngine()) {
        audioEngine()->callGuestMuteChanged = [client = QPointer<CallClient>(this)](const QString& uid, bool muted) {
            if (client)
                client->guestMuteChanged(uid, muted);
        };
    }
    startBalancePolling();
    if (!programFrameProvider) {
        startProgramAudio(generation);
        return;
    }
    programPublisher_ = std::make_unique<CallProgramPublisher>(room_, programFPS(), programFrameProvider);
    programPublisher_->start(continueOnMainThread(this, [this, generation] {
        if (!abandoned(generation))
            startProgramAudio(generation);
    }));
}

void CallClient::startProgramAudio(std::uint64_t generation)
{
    if (!audioEngine())
        return;
    returnAudioTrack_ = room_->createAudioTrack(LocalAudioTrackOptions{QStringLiteral("program"), false});
    room_->localParticipant().publish(
        returnAudioTrack_, continueOnMainThread(this, [this, generation](PublishOutcome outcome) {
            if (abandoned(generation)) {
                // Published while the call was being stopped: take it back out.
                if (outcome.publication)
                    room_->localParticipant().unpublish(outcome.publication, true, [](std::optional<Error>) {});
                return;
            }
            if (outcome.error) {
                qCWarning(Log::app, "Call program-lyd kunne ikke publiceres: %s",
                          qUtf8Printable(outcome.error->description()));
                return;
            }
            returnAudioPublication_ = outcome.publication;
            if (audioEngine())
                audioEngine()->setCallReturnSink(std::make_shared<RoomReturnSink>(room_));
        }));
}

void CallClient::failStart(std::uint64_t generation, const QString& message)
{
    if (abandoned(generation))
        return;
    setState(State::error);
    setErrorMessage(message);
    qCWarning(Log::app, "Call kunne ikke starte: %s",
              qUtf8Printable(message.isEmpty() ? QStringLiteral("-") : CallText::loggable(message)));
}

} // namespace kb
