/*
 * Sums tracks of a widened input buffer into one stereo pair in the caller's memory. mix() zeroes
 * both outputs, puts each entry through the mute, bounds and filter tests, adds its scaled
 * channels and clamps the finished sum. The helpers take __restrict pointers, so left and right
 * must not share memory with each other or with the input channels.
 */
#include "capture/audio/AudioMix.h"

#include <algorithm>
#include <cmath>

namespace kb::AudioMix {
namespace {

bool accepts(const AudioMixEntry& entry, Filter filter, std::span<const AudioChannelRange> ranges)
{
    if (filter == Filter::all)
        return true;
    const bool any = std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return overlaps(entry, r); });
    return filter == Filter::anyRange ? any : !any;
}

// Written so the compiler can vectorise it: compares and selects, no branches.
void clamp(float* __restrict samples, int frames)
{
    for (int k = 0; k < frames; ++k) {
        float v = samples[k];
        v = v < -1.0f ? -1.0f : v;
        v = v > 1.0f ? 1.0f : v;
        // A NaN fails both comparisons above and arrives here unchanged; only this self-comparison
        // catches it. It relies on IEEE comparisons, which fast-math options may optimise away.
        samples[k] = v == v ? v : 0.0f; // not a number: silence
    }
}

void addScaled(float* __restrict out, const float* __restrict in, float gain, int frames)
{
    for (int k = 0; k < frames; ++k)
        out[k] += gain * in[k];
}

} // namespace

float linearGain(double gainDB)
{
    return static_cast<float>(std::pow(10.0, gainDB / 20.0));
}

bool overlaps(const AudioMixEntry& entry, const AudioChannelRange& range)
{
    // Both ends are half-open, so neighbours do not overlap: a stereo entry at 2 covers 2 and 3,
    // and against the range [4, 6) the test 4 < 4 fails.
    return !range.isEmpty() && entry.channels != 0 && range.lower < entry.input + entry.channels && entry.input < range.upper;
}

void mix(std::span<const AudioMixEntry> entries, const float* const* channels, std::int64_t channelCount, int frames,
         Filter filter, std::span<const AudioChannelRange> ranges, float* left, float* right)
{
    if (frames <= 0)
        return;
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);
    for (const auto& entry : entries) {
        if (entry.muted || entry.input < 0 || entry.channels < 1 || entry.input + entry.channels > channelCount)
            continue;
        if (!accepts(entry, filter, ranges))
            continue;
        addScaled(left, channels[entry.input], entry.gain, frames);
        addScaled(right, channels[entry.channels == 2 ? entry.input + 1 : entry.input], entry.gain, frames);
    }
    // Clamped after the last entry, not per entry, so a passing excess can still cancel: 0.8 + 0.7
    // - 0.6 gives 0.9, not 0.4.
    clamp(left, frames);
    clamp(right, frames);
}

void interleave(const float* left, const float* right, int frames, float* out)
{
    for (int k = 0; k < frames; ++k) {
        out[2 * k] = left[k];
        out[2 * k + 1] = right[k];
    }
}

} // namespace kb::AudioMix
