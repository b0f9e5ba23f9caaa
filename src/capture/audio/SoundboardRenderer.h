#pragma once

#include "capture/audio/AudioRingSource.h"
#include "capture/audio/SoundboardClip.h"

#include <QUuid>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace kb {

// The soundboard's real-time player: a stereo ring source ("sb:soundboard") that the
// audio engine pulls on its input tap while a soundboard track exists. Two voices, so
// that a new sound cross-fades with the one it replaces; every start and stop is an
// equal-power fade (sine in, cosine out). Voices are summed without limiting.
//
// Threads: the main thread posts at most one pending command and one pending parameter
// update (a newer one replaces an unapplied one), resets, and copies snapshots; the tap
// applies the pending work at the start of its next pull. One lock guards both slots and
// the voices and is held only for those copies and for one pull; the tap never allocates
// under it. A voice keeps its clip alive until it is cleared; so that no clip is freed on
// the audio thread, whoever posts a clip keeps a reference of its own until the renderer
// no longer holds one (use_count() tells), as SoundboardEngine does.
class SoundboardRenderer final : public AudioRingSource {
public:
    // The sound that plays: the first voice (slot 0, then 1) with a clip that is not
    // fading out. Frames count at the clip's rate.
    struct PlayingSnapshot {
        QUuid soundID;
        std::int64_t positionFrames = 0;
        std::int64_t totalFrames = 0;
        double sampleRate = 48000;
        bool loop = false;
    };

    // Fade lengths in seconds: a start with both voices free; a start while a voice is
    // busy (with the fade-out of what it replaces); a stop or a toggle of the playing sound.
    static constexpr double kFirstStartFadeSeconds = 0.005;
    static constexpr double kCrossfadeSeconds = 0.25;
    static constexpr double kStopFadeSeconds = 0.3;

    SoundboardRenderer() = default;
    SoundboardRenderer(const SoundboardRenderer&) = delete;
    SoundboardRenderer& operator=(const SoundboardRenderer&) = delete;

    QString uid() const override { return uid_; }
    QString displayName() const override { return displayName_; }
    std::int64_t channelCount() const override { return 2; }
    // Tap thread: the mix of both voices into channels 0 (left) and 1 (right). With no
    // frames or no channels it returns at once; with one channel it gives silence there.
    // In both cases pending work stays pending.
    void read(std::int64_t frames, std::span<float* const> channels) override;

    // Main thread. Start `clip` (gain linear) with a cross-fade against what plays; with
    // `toggle` a sound that is playing fades out instead. A new sound of the one that
    // plays restarts it from its first frame.
    void postTrigger(std::shared_ptr<const SoundboardClip> clip, float gainLinear, bool loop, bool toggle);
    // Main thread. Fades every playing voice out.
    void postStop();
    // Main thread. Gain and loop for every voice of that sound, fading or not.
    void postUpdate(const QUuid& soundID, float gainLinear, bool loop);
    // Main thread. Silence from the next pull, no fade; pending work is dropped.
    void hardStop();
    // Any thread.
    std::optional<PlayingSnapshot> playingSnapshot() const;

private:
    struct Voice {
        std::shared_ptr<const SoundboardClip> clip;
        std::int64_t position = 0;
        float gain = 1.0f;
        bool loop = false;
        std::int64_t fadeTotal = 0; // frames; 0: no fade
        std::int64_t fadeDone = 0;
        bool fadingOut = false;
        float envBase = 1.0f; // level when the fade-out began

        bool isBusy() const { return clip != nullptr; }
        bool isActive() const { return clip && !fadingOut; }
        float envelope() const;
    };
    struct Command {
        std::shared_ptr<const SoundboardClip> clip; // null: stop
        float gainLinear = 1.0f;
        bool loop = false;
        bool toggle = false;
    };
    struct Update {
        QUuid soundID;
        float gainLinear = 1.0f;
        bool loop = false;
    };

    void applyPendingLocked();
    void applyTriggerLocked(Command& command);
    static void beginFadeOut(Voice& voice, double seconds);
    void startVoiceLocked(Command& command, double fadeSeconds);
    static void render(Voice& voice, float* left, float* right, std::int64_t frames);

    const QString uid_ = QStringLiteral("sb:soundboard");
    const QString displayName_ = QStringLiteral("Soundboard");
    mutable std::mutex mutex_;
    std::optional<Command> pendingCommand_;
    std::optional<Update> pendingUpdate_;
    std::array<Voice, 2> voices_;
};

} // namespace kb
