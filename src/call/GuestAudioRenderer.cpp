/*
 * Each buffer passes three gates before a sample is read: positive counts, a known sample format
 * and non-null channel pointers. Only then is the scratch array sized and filled by the loop for
 * that sample type. The handler gets a view into the array, not a copy, and the next buffer
 * overwrites it, so samples needed longer must be copied before the handler returns.
 */
#include "call/GuestAudioRenderer.h"

#include <cstdint>

namespace kb {
namespace {

template <class Sample>
void copyPlanar(const MediaRoomAudioBuffer& buffer, float* out, float scale)
{
    const std::size_t frames = std::size_t(buffer.frames);
    const std::size_t channels = std::size_t(buffer.channelCount);
    if (buffer.interleaved) {
        const auto* in = static_cast<const Sample*>(buffer.channels[0]);
        // With 2 channels and 3 frames, channel 1 of frame 1 moves from element 1 × 2 + 1 = 3 to
        // element 1 × 3 + 1 = 4.
        for (std::size_t c = 0; c < channels; ++c)
            for (std::size_t i = 0; i < frames; ++i)
                out[c * frames + i] = float(in[i * channels + c]) * scale;
        return;
    }
    for (std::size_t c = 0; c < channels; ++c) {
        const auto* in = static_cast<const Sample*>(buffer.channels[c]);
        for (std::size_t i = 0; i < frames; ++i)
            out[c * frames + i] = float(in[i]) * scale;
    }
}

bool hasChannelData(const MediaRoomAudioBuffer& buffer)
{
    if (!buffer.channels)
        return false;
    // Interleaved input promises one pointer only; testing channels[1] there could read past the
    // pointer array.
    const int pointers = buffer.interleaved ? 1 : buffer.channelCount;
    for (int c = 0; c < pointers; ++c)
        if (!buffer.channels[c])
            return false;
    return true;
}

} // namespace

GuestAudioRenderer::GuestAudioRenderer(AudioHandler onAudio)
    : onAudio_(std::move(onAudio))
{
}

bool GuestAudioRenderer::toPlanar(const MediaRoomAudioBuffer& buffer, std::vector<float>& scratch)
{
    if (buffer.frames <= 0 || buffer.channelCount <= 0)
        return false;
    if (buffer.format == MediaRoomAudioBuffer::SampleFormat::other || !hasChannelData(buffer))
        return false;
    const std::size_t needed = std::size_t(buffer.frames) * std::size_t(buffer.channelCount);
    // After a larger buffer the array stays longer than needed, so its size says nothing about the
    // current frame count.
    if (scratch.size() < needed)
        scratch.assign(needed, 0.0f);
    if (buffer.format == MediaRoomAudioBuffer::SampleFormat::int16)
        copyPlanar<std::int16_t>(buffer, scratch.data(), 1.0f / 32768.0f);
    else
        copyPlanar<float>(buffer, scratch.data(), 1.0f);
    return true;
}

void GuestAudioRenderer::renderAudio(const MediaRoomAudioBuffer& buffer)
{
    if (!toPlanar(buffer, scratch_) || !onAudio_)
        return;
    onAudio_(Planar{scratch_.data(), std::ptrdiff_t(buffer.frames) * std::ptrdiff_t(sizeof(float)),
                    buffer.channelCount, buffer.frames, buffer.sampleRate});
}

} // namespace kb
