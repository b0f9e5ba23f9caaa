#pragma once

#include <QString>

#include <cstdint>
#include <span>

namespace kb {

// A source of extra input channels that the engine adds after the hardware channels of
// every input buffer: a remote guest, an NDI source with sound, the soundboard. The
// producer writes on its own thread at its own pace; the engine's tap reads exactly one
// buffer's worth per channel each time it runs.
//
// Sources are reference objects shared by the engine's ring list and their producer
// (std::shared_ptr); identity matters. uid(), displayName() and channelCount() are fixed
// for the source's life and may be read from any thread without a lock.
class AudioRingSource {
public:
    virtual ~AudioRingSource() = default;

    // Stable identifier and the device UID a track's input names: "call:<identity>",
    // "ndi:<source name>" or "sb:soundboard".
    virtual QString uid() const = 0;
    virtual QString displayName() const = 0;
    virtual std::int64_t channelCount() const = 0;

    // Tap thread (real-time: no allocation, one short lock at most): fills `frames`
    // samples into the first channelCount() of `channels`, silence where the producer
    // has fallen behind. Pointers beyond channelCount() are left untouched.
    virtual void read(std::int64_t frames, std::span<float* const> channels) = 0;
};

} // namespace kb
