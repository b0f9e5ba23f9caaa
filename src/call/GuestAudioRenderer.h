#pragma once

#include "call/MediaRoomTracks.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace kb {

// Turns one guest's PCM buffers into planar 32-bit float: 16-bit samples are divided by
// 32768, float samples copied; interleaved input is de-interleaved. Channel c of the
// result occupies elements c × frames … (c + 1) × frames − 1 of one scratch array, so the
// channel stride is frames × 4 bytes. Buffers of other sample formats, without frames or
// channels, or without channel data are dropped.
//
// Thread: renderAudio() on the room client's audio delivery thread, one call at a time;
// `onAudio` runs there too. The scratch array only grows, so a steady stream never
// allocates.
class GuestAudioRenderer : public MediaRoomAudioRenderer {
public:
    struct Planar {
        const float* base = nullptr;
        std::ptrdiff_t channelStrideBytes = 0;
        int channelCount = 0;
        int frames = 0;
        double sampleRate = 0; // Hz
    };
    using AudioHandler = std::function<void(const Planar& audio)>;

    explicit GuestAudioRenderer(AudioHandler onAudio);

    void renderAudio(const MediaRoomAudioBuffer& buffer) override;

    // The planar samples of `buffer` into `scratch` (grown when too small); false when the
    // buffer is dropped.
    static bool toPlanar(const MediaRoomAudioBuffer& buffer, std::vector<float>& scratch);

private:
    const AudioHandler onAudio_;
    std::vector<float> scratch_;
};

} // namespace kb
