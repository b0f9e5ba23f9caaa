#include "capture/audio/SoundboardEngine.h"

#include "capture/audio/AudioCaptureEngine.h"

#include <QFileInfo>

#include <algorithm>

namespace kb {

void SoundboardEngine::attach(AudioCaptureEngine& engine)
{
    audioEngine_ = &engine;
}

QUuid SoundboardEngine::addSound(const QString& filePath)
{
    SoundboardSound sound;
    sound.id = QUuid::createUuid();
    sound.name = QFileInfo(filePath).completeBaseName();
    sound.filePath = filePath;
    sounds_.push_back(sound);
    return sound.id;
}

std::optional<QString> SoundboardEngine::trigger(const QUuid& id, bool toggle)
{
    if (!audioEngine_ || !audioEngine_->isRunning())
        return QString::fromLatin1(kEngineNotRunningText);
    const auto sound = std::find_if(sounds_.begin(), sounds_.end(), [&](const auto& s) { return s.id == id; });
    if (sound == sounds_.end())
        return QString::fromLatin1(kUnknownSoundText);
    if (!sound->available)
        return QString::fromLatin1(kUnavailableText);
    // A decoded sound would start (or, toggled while it plays, stop) in the renderer,
    // which this build does not have; nothing decodes, so nothing reaches this point.
    if (toggle && playingID_ == id)
        stopPlayback();
    return std::nullopt;
}

void SoundboardEngine::stopPlayback()
{
    playingID_.reset();
}

} // namespace kb
