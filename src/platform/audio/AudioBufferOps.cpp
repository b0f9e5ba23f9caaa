/*
 * Converts between interleaved device bytes and one float array per channel, and measures levels
 * on the float side. Both conversions take one channel at a time and step through the interleaved
 * bytes by whole frames, leaving the format of a single sample to readSample() and writeSample().
 * Nothing is kept between calls; the caller supplies buffers large enough for the frames and
 * channels it names.
 */
#include "platform/audio/AudioBufferOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kb::AudioBufferOps {
namespace {

inline float readSample(const unsigned char* p, SampleLayout layout)
{
    switch (layout) {
    case SampleLayout::s16: {
        std::int16_t v;
        // Copied bytewise because p need not be aligned for the sample type.
        std::memcpy(&v, p, 2);
        // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
        return static_cast<float>(v) * (1.0f / 32768.0f);
    }
    case SampleLayout::s24in32: {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        // Whatever the device left in the top byte is shifted out. The left shift is done unsigned
        // to avoid signed overflow: 0x00FFFFFF becomes 0xFFFFFF00, and shifting back gives -1.
        v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v) << 8) >> 8; // sign-extend bit 23
        return static_cast<float>(v) * (1.0f / 8388608.0f);
    }
    case SampleLayout::s24packed: {
        const std::uint32_t u = std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
        const std::int32_t v = static_cast<std::int32_t>(u << 8) >> 8;
        return static_cast<float>(v) * (1.0f / 8388608.0f);
    }
    case SampleLayout::s32: {
        std::int32_t v;
        std::memcpy(&v, p, 4);
        return static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
    }
    case SampleLayout::f32: {
        float v;
        std::memcpy(&v, p, 4);
        return v;
    }
    }
    return 0.0f;
}

inline void writeSample(unsigned char* p, SampleLayout layout, float value)
{
    const float v = std::clamp(value, -1.0f, 1.0f);
    switch (layout) {
    case SampleLayout::s16: {
        // Full scale is lopsided: -1.0 gives -32768, which fits, but 1.0 would give 32768, one too
        // many for 16 bits, so the top is capped at 32767. The wider formats do the same with
        // their own limits.
        const auto s = static_cast<std::int16_t>(std::lrint(std::min(v * 32768.0f, 32767.0f)));
        std::memcpy(p, &s, 2);
        return;
    }
    case SampleLayout::s24in32: {
        const auto s = static_cast<std::int32_t>(std::lrint(std::min(v * 8388608.0f, 8388607.0f)));
        std::memcpy(p, &s, 4);
        return;
    }
    case SampleLayout::s24packed: {
        const auto s = static_cast<std::int32_t>(std::lrint(std::min(v * 8388608.0f, 8388607.0f)));
        const auto u = static_cast<std::uint32_t>(s);
        // Low byte first whatever the host's byte order, matching how readSample() puts the three
        // bytes together.
        p[0] = static_cast<unsigned char>(u & 0xff);
        p[1] = static_cast<unsigned char>((u >> 8) & 0xff);
        p[2] = static_cast<unsigned char>((u >> 16) & 0xff);
        return;
    }
    case SampleLayout::s32: {
        // Done in double because a float cannot hold 2147483647: it would round to 2147483648 and
        // overflow the integer.
        const auto s = static_cast<std::int32_t>(std::llrint(std::min(double(v) * 2147483648.0, 2147483647.0)));
        std::memcpy(p, &s, 4);
        return;
    }
    case SampleLayout::f32:
        // Float output is clamped as well, since v and not value is written.
        std::memcpy(p, &v, 4);
        return;
    }
}

} // namespace

std::size_t bytesPerSample(SampleLayout layout)
{
    switch (layout) {
    case SampleLayout::s16:
        return 2;
    case SampleLayout::s24packed:
        return 3;
    case SampleLayout::s24in32:
    case SampleLayout::s32:
    case SampleLayout::f32:
        return 4;
    }
    return 4;
}

void deinterleave(const void* interleaved, SampleLayout layout, int sourceChannels, int frames,
                  float* const* planar, int planarChannels, int planarOffset)
{
    const auto* base = static_cast<const unsigned char*>(interleaved);
    const std::size_t sampleBytes = bytesPerSample(layout);
    // A negative count would turn into a huge size when made unsigned, so it is treated as 0.
    const std::size_t frameBytes = sampleBytes * static_cast<std::size_t>(std::max(sourceChannels, 0));
    const int copied = std::min(planarChannels, sourceChannels);
    for (int c = 0; c < copied; ++c) {
        // The offset counts samples within each channel, so a block can be placed after frames
        // already in the buffer.
        float* out = planar[c] + planarOffset;
        const unsigned char* in = base + sampleBytes * static_cast<std::size_t>(c);
        // Mono float samples already lie side by side in the wanted format, so the block is copied
        // whole.
        if (layout == SampleLayout::f32 && sourceChannels == 1) {
            std::memcpy(out, in, static_cast<std::size_t>(frames) * 4);
            continue;
        }
        for (int f = 0; f < frames; ++f, in += frameBytes)
            out[f] = readSample(in, layout);
    }
    // copied is negative when a channel count is, so the silent channels start from 0 at the
    // lowest.
    for (int c = std::max(copied, 0); c < planarChannels; ++c)
        std::fill_n(planar[c] + planarOffset, frames, 0.0f);
}

void interleave(const float* const* planar, int planarChannels, int frames, const int* channelMap,
                int deviceChannels, void* interleaved, SampleLayout layout)
{
    auto* base = static_cast<unsigned char*>(interleaved);
    const std::size_t sampleBytes = bytesPerSample(layout);
    const std::size_t frameBytes = sampleBytes * static_cast<std::size_t>(deviceChannels);
    for (int d = 0; d < deviceChannels; ++d) {
        const int source = channelMap ? channelMap[d] : d;
        unsigned char* out = base + sampleBytes * static_cast<std::size_t>(d);
        // With the map {1, -1}, device channel 0 plays planar channel 1 and device channel 1 gets
        // zeros. Silent channels are written too, so no old data stays in the device buffer.
        const float* in = (source >= 0 && source < planarChannels) ? planar[source] : nullptr;
        for (int f = 0; f < frames; ++f, out += frameBytes)
            writeSample(out, layout, in ? in[f] : 0.0f);
    }
}

std::vector<int> identityChannelMap(int planarChannels, int deviceChannels)
{
    // Entries start at -1, which interleave() plays as silence: 2 planar channels on 4 device
    // channels give {0, 1, -1, -1}.
    std::vector<int> map(static_cast<std::size_t>(std::max(deviceChannels, 0)), -1);
    for (int d = 0; d < deviceChannels && d < planarChannels; ++d)
        map[static_cast<std::size_t>(d)] = d;
    return map;
}

void measure(const float* samples, int frames, float& peak, float& rms)
{
    if (frames <= 0) {
        peak = 0;
        rms = 0;
        return;
    }
    // Eight independent lanes so the compiler can vectorise without reassociating.
    constexpr int kLanes = 8;
    float maxLane[kLanes] = {};
    float sumLane[kLanes] = {};
    int f = 0;
    // Takes whole groups of eight only; with 20 frames it covers 16 and the loop further down adds
    // the last 4.
    for (; f + kLanes <= frames; f += kLanes)
        for (int l = 0; l < kLanes; ++l) {
            const float v = samples[f + l];
            maxLane[l] = std::max(maxLane[l], std::fabs(v));
            sumLane[l] += v * v;
        }
    float maxAll = 0;
    // The total is kept in double to limit rounding error when the lanes and the remaining samples
    // are added up.
    double sumAll = 0;
    for (int l = 0; l < kLanes; ++l) {
        maxAll = std::max(maxAll, maxLane[l]);
        sumAll += sumLane[l];
    }
    for (; f < frames; ++f) {
        maxAll = std::max(maxAll, std::fabs(samples[f]));
        sumAll += double(samples[f]) * double(samples[f]);
    }
    peak = maxAll;
    // For the samples 0.6 and -0.8 the squares sum to 1.0, so the RMS is the root of 0.5, about
    // 0.707, and the peak is 0.8.
    rms = static_cast<float>(std::sqrt(sumAll / frames));
}

void measureChannels(const float* const* channels, int channelCount, int frames, float* peaks, float* rms)
{
    // peaks and rms must each have room for channelCount values.
    for (int c = 0; c < channelCount; ++c)
        measure(channels[c], frames, peaks[c], rms[c]);
}

} // namespace kb::AudioBufferOps
