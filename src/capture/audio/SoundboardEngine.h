#pragma once

#include "capture/audio/SoundboardClip.h"
#include "capture/audio/SoundboardRenderer.h"
#include "capture/audio/SoundboardSound.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace kb {

class AudioCaptureEngine;
class SerialQueue;
class UserDefaults;

// The soundboard the application owns: the list of sounds (stored in the settings under
// "soundboardPreset" after every edit), their clips decoded in memory at the audio
// engine's rate, the renderer that plays them as the soundboard's ring, and playback
// control with the sound events that reach the recording.
//
// A sound is playable only while it is available: a clip decoded at the current engine
// rate is held for it. Nothing is decoded before the engine first reports its rate
// (engineDidStart()); every rate change silences the soundboard and decodes every sound
// again. Decodes run one after another on the application-wide queue "soundboard.decode";
// a result for an older rate, or for a sound removed meanwhile, is dropped.
//
// Threads: a main-thread object; every observable property notifies only when its value
// changes. Only the decoder runs elsewhere, and the renderer's tap side on the audio
// thread. Failures never throw: a decode failure ends in lastError() ("<name>: <why>")
// and a Danish line on the "audio" log; a trigger that cannot play gives its reason.
class SoundboardEngine : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kPresetKey = "soundboardPreset";
    static constexpr const char* kDecodeQueueLabel = "soundboard.decode";
    static constexpr double kMinGainDB = -24;
    static constexpr double kMaxGainDB = 12;
    // How often a playing sound is checked against what the renderer really plays.
    static constexpr int kPollIntervalMilliseconds = 500;
    // A clip taken out of the list is let go of this much later on the main thread (or
    // later still, while the renderer holds it), never in the middle of an operation.
    static constexpr int kClipReleaseDelayMilliseconds = 1000;

    // The refusals of trigger(), as the control API and the views show them.
    static constexpr const char* kEngineNotRunningText = "audio engine is not running";
    static constexpr const char* kUnknownSoundText = "unknown sound";
    static constexpr const char* kUnavailableText = "sound file is unavailable";

    // Loads the stored list (every sound unavailable; nothing decoded yet). A stored value
    // that cannot be decoded is logged with its size and left as it is; the list starts
    // empty. `defaults` (null: UserDefaults::standard()) must outlive the engine.
    explicit SoundboardEngine(UserDefaults* defaults = nullptr, QObject* parent = nullptr);
    ~SoundboardEngine() override;
    SoundboardEngine(const SoundboardEngine&) = delete;
    SoundboardEngine& operator=(const SoundboardEngine&) = delete;

    // ---- Observable state ---------------------------------------------------------
    const std::vector<SoundboardSound>& sounds() const { return sounds_; }
    // The sound last started and not yet stopped or found ended; may run ahead of the
    // renderer until the next poll.
    const std::optional<QUuid>& playingID() const { return playingID_; }
    // The last soundboard error for the user; the user dismisses it by setting none.
    const std::optional<QString>& lastError() const { return lastError_; }
    void setLastError(std::optional<QString> error);
    // Whether the soundboard track's header shows the sound list; not stored.
    bool isListExpanded() const { return isListExpanded_; }
    void setListExpanded(bool expanded);

    const SoundboardRenderer& renderer() const { return *renderer_; }
    SoundboardRenderer& renderer() { return *renderer_; }

    // ---- The list (every edit is stored) -------------------------------------------
    // Appends a sound named after the file without its extension (gain 0 dB, no loop,
    // unavailable), stores the list, decodes it; gives its id.
    QUuid addSound(const QString& filePath);
    // Stops playback first when the sound plays. An unknown id only stores the list.
    void removeSound(const QUuid& id);
    // Trims the name; a name that is empty once trimmed changes nothing.
    void renameSound(const QUuid& id, const QString& name);
    // dB, limited to kMinGainDB…kMaxGainDB; a playing voice follows from its next buffer.
    void setGain(const QUuid& id, double gainDB);
    void setLoop(const QUuid& id, bool loop);
    // Moves the entries at `fromOffsets`, in their order, to just before the entry that
    // was at `toOffset` (count: to the end). Offsets outside the list are ignored.
    void moveSounds(const std::set<std::int64_t>& fromOffsets, std::int64_t toOffset);
    // Points a sound at another file and decodes it; a voice playing the old clip plays on.
    void locateSound(const QUuid& id, const QString& filePath);
    // Stops playback and replaces the whole list (none: an empty list), decoding it all.
    void applyPreset(const std::optional<SoundboardPreset>& preset);
    // The list in its stored form (for show presets).
    SoundboardPreset preset() const { return SoundboardPreset{sounds_}; }

    // Memory held by clips, in bytes (a mono clip's one array counts for both sides).
    std::int64_t totalDecodedBytes() const;
    std::shared_ptr<const SoundboardClip> clip(const QUuid& id) const;
    // Hz the clips are decoded for; 0 until the engine has reported a rate.
    double decodedRate() const { return decodedRate_; }

    // ---- Playback ---------------------------------------------------------------------
    // Keeps the engine weakly, hands it the renderer as its soundboard ring source and
    // sets its onEngineStarted hook to engineDidStart().
    void attach(AudioCaptureEngine& engine);
    AudioCaptureEngine* audioEngine() const;
    // After every successful engine start. A new rate silences the soundboard at once
    // (no events), marks every sound unavailable and decodes them all again; the same
    // rate changes nothing.
    void engineDidStart(double sampleRate);
    // Starts the sound with a cross-fade (restarting it when it plays), or, with
    // `toggle` while it is playingID(), fades it out. Gives none on success, else
    // kEngineNotRunningText (checked first), kUnknownSoundText or kUnavailableText, and
    // then changes nothing. Emits "stop" for the sound that was playing, then "start".
    std::optional<QString> trigger(const QUuid& id, bool toggle);
    // Fades whatever plays out; emits "stop" for playingID(). Harmless when nothing plays.
    void stopPlayback();
    // What the poll timer runs: when the renderer no longer plays playingID(), emits
    // "end" (when nothing plays) and follows the renderer.
    void pollPlayback();
    // The poll timer runs exactly while playingID() is set.
    bool isPollTimerRunning() const { return pollTimer_.isActive(); }

    // Called when a sound starts, is stopped or ends ("start", "stop", "end"), with the
    // entry as the list holds it then.
    std::function<void(const SoundboardSound& sound, const QString& action)> onSoundEvent;

    // The application-wide decode queue (utility priority), made on first use and never
    // destroyed, so a decode still running at exit holds up nothing.
    static SerialQueue& decodeQueue();

signals:
    void soundsChanged();
    void playingIDChanged();
    void lastErrorChanged();
    void isListExpandedChanged();

private:
    UserDefaults& defaults() const;
    void load();
    void persist();
    void setSounds(std::vector<SoundboardSound> sounds);
    void setPlayingID(std::optional<QUuid> id);
    SoundboardSound* find(const QUuid& id);
    void sendUpdate(const SoundboardSound& sound);

    void decodeSound(const SoundboardSound& sound);
    void finishDecode(std::int64_t generation, const QUuid& id, const QString& name,
                      const AudioResult<std::shared_ptr<const SoundboardClip>>& result);
    std::shared_ptr<const SoundboardClip> takeClip(const QUuid& id);
    void releaseLater(std::shared_ptr<const SoundboardClip> clip);

    void emitEvent(const std::optional<QUuid>& id, const QString& action);
    void syncPollTimer();

    UserDefaults* defaults_;
    // Alive while the engine is; work posted from the decode queue holds it weakly.
    const std::shared_ptr<int> life_ = std::make_shared<int>(0);
    std::vector<SoundboardSound> sounds_;
    std::optional<QUuid> playingID_;
    std::optional<QString> lastError_;
    bool isListExpanded_ = true;
    const std::shared_ptr<SoundboardRenderer> renderer_ = std::make_shared<SoundboardRenderer>();
    std::map<QUuid, std::shared_ptr<const SoundboardClip>> clips_;
    double decodedRate_ = 0;
    std::int64_t decodeGeneration_ = 0;
    QPointer<AudioCaptureEngine> audioEngine_;
    QTimer pollTimer_;
};

} // namespace kb
