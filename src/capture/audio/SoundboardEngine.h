#pragma once

#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <vector>

namespace kb {

class AudioCaptureEngine;

// One sound of the soundboard: a file fired during a show.
struct SoundboardSound {
    QUuid id;
    QString name;
    QString filePath;
    double gainDB = 0;
    bool loop = false;

    bool operator==(const SoundboardSound&) const = default;
};

// The soundboard model the application owns: the list of sounds and the hook through
// which started, stopped and ended sounds reach the recording.
//
// The soundboard's storage, decoding, renderer and playback control are not part of this
// build: the list is empty, attach() only remembers the engine (no renderer is handed to
// it, so no soundboard channels appear), and onSoundEvent is never called. Those parts
// replace the bodies here; the application's wiring stays as it is.
//
// Main thread only. (The real model is observable; this one never changes.)
class SoundboardEngine {
public:
    SoundboardEngine() = default;
    SoundboardEngine(const SoundboardEngine&) = delete;
    SoundboardEngine& operator=(const SoundboardEngine&) = delete;

    const std::vector<SoundboardSound>& sounds() const { return sounds_; }

    // Keeps the engine weakly; the renderer and the decode-on-start hook join here.
    void attach(AudioCaptureEngine& engine);
    AudioCaptureEngine* audioEngine() const { return audioEngine_.data(); }

    // Called when a sound starts, is stopped or ends ("start", "stop", "end").
    std::function<void(const SoundboardSound& sound, const QString& action)> onSoundEvent;

private:
    std::vector<SoundboardSound> sounds_;
    QPointer<AudioCaptureEngine> audioEngine_;
};

} // namespace kb
