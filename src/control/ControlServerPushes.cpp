// The control server's pushed events: the status when it changed, the timecode tick, the
// levels and the sound tick, each serialised once and sent to every client that gets it.

#include "control/ControlServer.h"

#include "app/state/AppState.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/SoundboardEngine.h"
#include "control/ControlEvents.h"
#include "control/ControlJson.h"
#include "control/ControlStatus.h"

#include <algorithm>
#include <chrono>

namespace kb {
namespace {

bool authenticated(const ControlClient& client)
{
    return client.isAuthenticated;
}

bool subscribed(const ControlClient& client)
{
    return client.isAuthenticated && client.wantsLevels;
}

} // namespace

void ControlServer::startTimers()
{
    statusTimer_.start();
    tickTimer_.start();
    levelsTimer_.start();
}

// The last status is forgotten, so the first one after a restart is pushed even when it
// is what was pushed before.
void ControlServer::stopTimers()
{
    statusTimer_.stop();
    tickTimer_.stop();
    levelsTimer_.stop();
    soundTickTimer_.stop();
    lastStatusData_.reset();
}

// Every 0.25 s: a change made by a command, by the operator or by the system reaches every
// authenticated client within that time; an unchanged status is not sent again.
void ControlServer::pushStatusIfChanged()
{
    syncSoundTickTimer();
    if (clients_.empty())
        return;
    const AppState* state = appState();
    if (!state)
        return;
    QByteArray status = ControlJson::serialize(statusPayload(*state));
    if (status == lastStatusData_)
        return;
    lastStatusData_ = status;
    lastStatusBytes_ = status.size();
    broadcast(status, Delivery::status, authenticated);
}

void ControlServer::pushTick()
{
    const AppState* state = appState();
    if (clients_.empty() || !state)
        return;
    const RecordingCoordinator& recorder = state->recorder();
    if (!recorder.isRecording() || !recorder.recordStartDate())
        return;
    const std::chrono::duration<double> elapsed = std::chrono::system_clock::now() - *recorder.recordStartDate();
    broadcast(ControlJson::serialize(
                  ControlEvents::tick(elapsed.count(), recorder.timelineFPS(), recorder.totalDroppedFrames())),
              Delivery::push, authenticated);
}

void ControlServer::pushLevels()
{
    const AppState* state = appState();
    if (!state || std::none_of(clients_.begin(), clients_.end(), [](const auto& c) { return subscribed(c.second); }))
        return;
    std::vector<double> levels;
    for (const auto& track : state->audioEngine().tracks())
        levels.push_back(ControlEvents::levelDb(track->peakLevel(), track->peakLevelRight()));
    broadcast(ControlJson::serialize(ControlEvents::levels(levels)), Delivery::push, subscribed);
}

// Runs with the status timer, so the first sound tick comes 1 to 1.25 s after a sound
// starts and none after it ends.
void ControlServer::syncSoundTickTimer()
{
    const AppState* state = appState();
    if (state && state->soundboard().playingID()) {
        if (!soundTickTimer_.isActive())
            soundTickTimer_.start();
    } else {
        soundTickTimer_.stop();
    }
}

void ControlServer::pushSoundTick()
{
    const AppState* state = appState();
    if (clients_.empty() || !state)
        return;
    const SoundboardEngine& soundboard = state->soundboard();
    const auto snapshot = soundboard.renderer().playingSnapshot();
    if (!snapshot)
        return;
    const auto& sounds = soundboard.sounds();
    const auto found = std::find_if(sounds.begin(), sounds.end(),
                                    [&](const auto& sound) { return sound.id == snapshot->soundID; });
    if (found == sounds.end())
        return;
    broadcast(ControlJson::serialize(ControlEvents::soundTick(*snapshot, std::int64_t(found - sounds.begin()) + 1)),
              Delivery::push, authenticated);
}

} // namespace kb
