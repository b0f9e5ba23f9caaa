#pragma once

#include "capture/audio/AudioMixSnapshot.h"

#include <span>

// The engine's mix rule, shared by the monitor, guest and soundboard sends, the guests'
// mix-minus and the recorder's program mix. Real-time safe: no allocation, no locks,
// caller memory only.
namespace kb::AudioMix {

// 10^(gainDB / 20), computed in double and stored as float.
float linearGain(double gainDB);

// Whether the entry's channels [input, input + channels) overlap the range. An empty
// range and an entry of no channels overlap nothing.
bool overlaps(const AudioMixEntry& entry, const AudioChannelRange& range);

// Which entries a mix takes besides the unmuted, fitting ones.
enum class Filter {
    all,         // the monitor and the program mix
    anyRange,    // entries that overlap at least one of the ranges (guest and soundboard sends)
    noRange,     // entries that overlap none of the ranges (the guests' mix-minus)
};

// Mixes `frames` stereo frames into `left` and `right` (overwritten): for each entry in
// order that is not muted, whose channels all lie in the buffer (input + channels ≤
// channelCount) and that the filter accepts, adds gain × channel `input` to the left and
// gain × channel `input + 1` (stereo) or `input` again (mono, centred without pan law) to
// the right. Then clamps every sample to [-1, 1]; a sample that is not a number becomes
// silence, so nothing unplayable leaves the engine.
void mix(std::span<const AudioMixEntry> entries, const float* const* channels, std::int64_t channelCount, int frames,
         Filter filter, std::span<const AudioChannelRange> ranges, float* left, float* right);

// Left and right as interleaved stereo (2 × frames values) into `out`.
void interleave(const float* left, const float* right, int frames, float* out);

} // namespace kb::AudioMix
