// SoundboardEngine: the playing side: attaching to the audio engine, triggers, stop, the
// poll that follows the renderer, and the sound events.

#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/AudioMix.h"
#include "capture/audio/SoundboardEngine.h"

#include <algorithm>

namespace kb {

void SoundboardEngine::attach(AudioCaptureEngine& engine)
{
    audioEngine_ = &engine;
    engine.setSoundboardSource(renderer_);
    engine.onEngineStarted = [alive = std::weak_ptr<int>(life_), this](double sampleRate) {
        if (!alive.expired())
            engineDidStart(sampleRate);
    };
}

AudioCaptureEngine* SoundboardEngine::audioEngine() const
{
    return audioEngine_.data();
}

void SoundboardEngine::engineDidStart(double sampleRate)
{
    if (!(sampleRate > 0) || sampleRate == decodedRate_)
        return; // a restart at the same rate keeps the clips, and what plays plays on
    decodedRate_ = sampleRate;
    ++decodeGeneration_;
    renderer_->hardStop();
    setPlayingID(std::nullopt);
    syncPollTimer();
    // The renderer holds no clip any more: they go now, on this thread.
    clips_.clear();
    auto sounds = sounds_;
    for (auto& sound : sounds)
        sound.available = false;
    setSounds(std::move(sounds));
    for (const auto& sound : std::vector<SoundboardSound>(sounds_))
        decodeSound(sound);
}

std::optional<QString> SoundboardEngine::trigger(const QUuid& id, bool toggle)
{
    const AudioCaptureEngine* engine = audioEngine_.data();
    if (!engine || !engine->isRunning())
        return QString::fromLatin1(kEngineNotRunningText);
    const SoundboardSound* sound = find(id);
    if (!sound)
        return QString::fromLatin1(kUnknownSoundText);
    const auto clip = clips_.find(id);
    if (!sound->available || clip == clips_.end())
        return QString::fromLatin1(kUnavailableText);

    renderer_->postTrigger(clip->second, AudioMix::linearGain(sound->gainDB), sound->loop, toggle);
    emitEvent(playingID_, QStringLiteral("stop"));
    if (toggle && playingID_ == id)
        setPlayingID(std::nullopt);
    else
        setPlayingID(id);
    emitEvent(playingID_, QStringLiteral("start"));
    syncPollTimer();
    return std::nullopt;
}

void SoundboardEngine::stopPlayback()
{
    renderer_->postStop();
    emitEvent(playingID_, QStringLiteral("stop"));
    setPlayingID(std::nullopt);
    syncPollTimer();
}

void SoundboardEngine::pollPlayback()
{
    const auto snapshot = renderer_->playingSnapshot();
    const std::optional<QUuid> playing = snapshot ? std::optional(snapshot->soundID) : std::nullopt;
    if (playingID_ == playing)
        return;
    if (!snapshot)
        emitEvent(playingID_, QStringLiteral("end"));
    setPlayingID(playing);
    if (!playingID_)
        syncPollTimer();
}

// Nothing for none, or for an id the list does not hold (any more).
void SoundboardEngine::emitEvent(const std::optional<QUuid>& id, const QString& action)
{
    if (!id)
        return;
    const auto sound = std::find_if(sounds_.begin(), sounds_.end(), [&](const auto& s) { return s.id == *id; });
    if (sound == sounds_.end() || !onSoundEvent)
        return;
    // A copy: the hook may change the list.
    const SoundboardSound entry = *sound;
    onSoundEvent(entry, action);
}

void SoundboardEngine::syncPollTimer()
{
    if (!playingID_)
        pollTimer_.stop();
    else if (!pollTimer_.isActive())
        pollTimer_.start();
}

} // namespace kb
