#pragma once

#include <QUuid>

#include <cstdint>
#include <optional>

namespace kb {

// The soundboard's two-voice renderer as the rest of the studio reads it: what plays now.
//
// The renderer itself (the voices, crossfades and its ring into the audio engine) is not
// part of this build, so nothing ever plays and playingSnapshot() has nothing to give. The
// renderer replaces this class; its readers stay as they are.
class SoundboardRenderer {
public:
    // The first voice that has a clip and is not fading out. Frames count at the clip's
    // own rate; `positionFrames` may pass `totalFrames` for a looping voice.
    struct PlayingSnapshot {
        QUuid soundID;
        std::int64_t positionFrames = 0;
        std::int64_t totalFrames = 0;
        double sampleRate = 48000;
        bool loop = false;
    };

    // Any thread (the renderer takes its own lock); never fails.
    std::optional<PlayingSnapshot> playingSnapshot() const { return std::nullopt; }
};

} // namespace kb
