/*
 * Holds the observable state shared by call clients. Each setter that notifies goes through
 * assign(), which compares, stores and then signals; the audio engine is stored without a signal.
 * The setters are independent: changing the state leaves the link, code and error message alone,
 * so an implementation clears those itself.
 */
#include "app/seams/AbstractCallClient.h"

#include "capture/audio/AudioCaptureEngine.h"

namespace kb {
namespace {

// The signal goes out after the store, so a directly connected slot already reads the new value.
// None and an empty text count as different and do notify, although joinURLText() returns the same
// for both.
template <typename T, typename Signal>
void assign(AbstractCallClient* client, T& field, T value, Signal changed)
{
    if (field == value)
        return;
    field = std::move(value);
    emit(client->*changed)();
}

} // namespace

AbstractCallClient::AbstractCallClient(QObject* parent)
    : QObject(parent)
{
}

AbstractCallClient::~AbstractCallClient() = default;

bool AbstractCallClient::isActive() const
{
    return state_ == State::connecting || state_ == State::live || state_ == State::reconnecting;
}

void AbstractCallClient::setHoldGuestsOnJoin(bool hold)
{
    assign(this, holdGuestsOnJoin_, hold, &AbstractCallClient::holdGuestsOnJoinChanged);
}

void AbstractCallClient::setAutoCloseIdleMinutes(std::optional<std::int64_t> minutes)
{
    assign(this, autoCloseIdleMinutes_, minutes, &AbstractCallClient::autoCloseIdleMinutesChanged);
}

// Not owned: the QPointer turns null when the engine is destroyed.
void AbstractCallClient::setAudioEngine(AudioCaptureEngine* engine)
{
    audioEngine_ = engine;
}

void AbstractCallClient::setState(State state)
{
    assign(this, state_, state, &AbstractCallClient::stateChanged);
}

void AbstractCallClient::setJoinURL(std::optional<QString> url)
{
    assign(this, joinURL_, std::move(url), &AbstractCallClient::joinURLChanged);
}

void AbstractCallClient::setRoomCode(std::optional<QString> code)
{
    assign(this, roomCode_, std::move(code), &AbstractCallClient::roomCodeChanged);
}

void AbstractCallClient::setErrorMessage(std::optional<QString> message)
{
    assign(this, errorMessage_, std::move(message), &AbstractCallClient::errorMessageChanged);
}

} // namespace kb
