#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Buffer helpers that the backends and the engine compose: sample-format conversion
// between interleaved device data and planar float, channel maps and level measurement.
// All functions are real-time safe (no allocation, no locks) and work on caller memory.
namespace kb::AudioBufferOps {

// Interleaved sample layouts that devices deliver or take.
enum class SampleLayout {
    s16,   // signed 16-bit, native endian
    s24in32, // signed 24-bit in the low bits of a 32-bit word
    s24packed, // signed 24-bit, 3 bytes little endian
    s32,   // signed 32-bit
    f32,   // 32-bit float
};

std::size_t bytesPerSample(SampleLayout layout);

// Converts `frames` interleaved frames of `sourceChannels` channels into planar float.
// Only the first `planarChannels` channels are written (taken from the first source
// channels); planar channels beyond the source's are filled with silence.
void deinterleave(const void* interleaved, SampleLayout layout, int sourceChannels, int frames,
                  float* const* planar, int planarChannels, int planarOffset = 0);

// Converts planar float into interleaved device frames through a channel map: device
// channel d takes planar channel map[d], or silence when map[d] < 0 or is beyond
// `planarChannels`. Samples are clamped to [-1, 1] before integer conversion.
void interleave(const float* const* planar, int planarChannels, int frames, const int* channelMap,
                int deviceChannels, void* interleaved, SampleLayout layout);

// A channel map of `deviceChannels` entries that plays planar channel c on device
// channel c (identity for the channels both have, silence elsewhere).
std::vector<int> identityChannelMap(int planarChannels, int deviceChannels);

// Peak (largest absolute value) and RMS of one channel of `frames` samples; 0 and 0 for
// no samples.
void measure(const float* samples, int frames, float& peak, float& rms);

// measure() for every channel of a planar buffer into peaks[c] and rms[c].
void measureChannels(const float* const* channels, int channelCount, int frames, float* peaks, float* rms);

} // namespace kb::AudioBufferOps
