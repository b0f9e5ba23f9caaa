#pragma once

#include "capture/audio/SoundboardRenderer.h"

#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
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
    // Run-time values, never stored: the file was found and decoded, and its length.
    bool available = false;
    double durationSeconds = 0;

    bool operator==(const SoundboardSound&) const = default;
};

// The soundboard model the application owns: the list of sounds and the hook through
// which started, stopped and ended sounds reach the recording.
//
// The soundboard's storage, decoding, renderer and playback control are not part of this
// build: the list starts empty and is not stored, added sounds are never decoded (so they
// stay unavailable and nothing plays), attach() only remembers the engine (no renderer is
// handed to it, so no soundboard channels appear), and onSoundEvent is never called.
// Those parts replace the bodies here; the application's wiring and the callers of
// trigger() and stopPlayback() stay as they are.
//
// Main thread only. (The real model is observable; readers of this one poll it.)
class SoundboardEngine {
public:
    SoundboardEngine() = default;
    SoundboardEngine(const SoundboardEngine&) = delete;
    SoundboardEngine& operator=(const SoundboardEngine&) = delete;

    // The refusals of trigger(), as the control API and the views show them.
    static constexpr const char* kEngineNotRunningText = "audio engine is not running";
    static constexpr const char* kUnknownSoundText = "unknown sound";
    static constexpr const char* kUnavailableText = "sound file is unavailable";

    const std::vector<SoundboardSound>& sounds() const { return sounds_; }
    // The sound that plays and is not fading out; none when nothing plays.
    const std::optional<QUuid>& playingID() const { return playingID_; }
    const SoundboardRenderer& renderer() const { return renderer_; }

    // Appends a sound named after the file without its extension (gain 0 dB, no loop) and
    // gives its id. It stays unavailable until decoded (never, in this build).
    QUuid addSound(const QString& filePath);
    // Plays the sound with a crossfade, or, with `toggle` on the sound that plays, stops
    // it. Gives none on success, else kEngineNotRunningText (checked first),
    // kUnknownSoundText or kUnavailableText.
    std::optional<QString> trigger(const QUuid& id, bool toggle);
    // Fades every voice out; harmless when nothing plays.
    void stopPlayback();

    // Keeps the engine weakly; the renderer and the decode-on-start hook join here.
    void attach(AudioCaptureEngine& engine);
    AudioCaptureEngine* audioEngine() const { return audioEngine_.data(); }

    // Called when a sound starts, is stopped or ends ("start", "stop", "end").
    std::function<void(const SoundboardSound& sound, const QString& action)> onSoundEvent;

private:
    std::vector<SoundboardSound> sounds_;
    std::optional<QUuid> playingID_;
    SoundboardRenderer renderer_;
    QPointer<AudioCaptureEngine> audioEngine_;
};

} // namespace kb
