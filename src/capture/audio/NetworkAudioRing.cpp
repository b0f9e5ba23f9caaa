/*
 * Buffers planar float sound between a thread that delivers it and one that pulls it. write()
 * picks input frames at the target rate and stores them behind the buffered ones; read() takes the
 * oldest first and pads with zeros. Both share readIndex_ and frameCount_ under the mutex, and the
 * write position is not stored but derived as their wrapped sum.
 */
#include "capture/audio/NetworkAudioRing.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kb {
namespace {

// The % operator keeps the dividend's sign, so a negative position is lifted by one lap: -1 gives
// 23999.
std::int64_t wrap(std::int64_t position)
{
    const std::int64_t p = position % NetworkAudioRing::kCapacity;
    return p < 0 ? p + NetworkAudioRing::kCapacity : p;
}

bool usableRate(double rate) { return std::isfinite(rate) && rate > 0; }

// Beyond this a write's output length is not a sound but a broken rate.
constexpr double kMaxOutputLength = 1e12;

} // namespace

NetworkAudioRing::NetworkAudioRing(QString uid, QString displayName, std::int64_t channelCount)
    : uid_(std::move(uid))
    , displayName_(std::move(displayName))
    , channelCount_(std::max<std::int64_t>(channelCount, 0))
    , storage_(static_cast<std::size_t>(channelCount_ * kCapacity), 0.0f)
{
}

// From 96000 to 48000 Hz the ratio is 2, so 960 frames give 480, and a single frame still gives 1.
std::int64_t NetworkAudioRing::outputLength(std::int64_t frames, double sourceRate, double targetRate)
{
    if (frames <= 0 || !usableRate(sourceRate) || !usableRate(targetRate))
        return 0;
    const double ratio = sourceRate / targetRate;
    if (ratio == 1.0)
        return frames;
    const double length = std::trunc(double(frames) / ratio);
    // Written as a negation so that NaN is refused too; the cast below needs a value that
    // std::int64_t can hold.
    if (!(length <= kMaxOutputLength))
        return 0;
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(length));
}

void NetworkAudioRing::write(const void* planarBase, std::ptrdiff_t channelStrideBytes, std::int64_t frames,
                             double sourceRate, double targetRate)
{
    const std::int64_t length = outputLength(frames, sourceRate, targetRate);
    if (length == 0 || !planarBase)
        return;
    const double ratio = sourceRate / targetRate;
    const auto* base = static_cast<const unsigned char*>(planarBase);

    std::lock_guard lock(mutex_);
    // With 23900 frames buffered and 480 arriving, excess is 380: the oldest 380 go and the count
    // ends at 24000. A write longer than the ring makes frameCount_ negative for a moment; adding
    // length at the end brings it back to kCapacity.
    const std::int64_t excess = frameCount_ + length - kCapacity;
    if (excess >= 1) {
        readIndex_ = wrap(readIndex_ + excess);
        frameCount_ -= excess;
    }
    // Of a write longer than the ring only its newest kCapacity frames survive; the
    // earlier ones would be overwritten by the same write, so they are not computed.
    const std::int64_t skipped = std::max<std::int64_t>(0, length - kCapacity);
    std::int64_t position = wrap(readIndex_ + frameCount_ + skipped);
    for (std::int64_t j = skipped; j < length; ++j) {
        const std::int64_t source = ratio == 1.0
            ? j
            : static_cast<std::int64_t>(std::min(double(frames - 1), std::trunc(ratio * double(j))));
        for (std::int64_t k = 0; k < channelCount_; ++k) {
            float sample;
            // Copied as bytes, because neither the base nor the stride has to be aligned for
            // float.
            std::memcpy(&sample, base + channelStrideBytes * k + 4 * source, sizeof(float));
            storage_[static_cast<std::size_t>(k * kCapacity + position)] = sample;
        }
        position = position + 1 == kCapacity ? 0 : position + 1;
    }
    frameCount_ = std::min(frameCount_ + length, kCapacity);
}

void NetworkAudioRing::read(std::int64_t frames, std::span<float* const> channels)
{
    if (frames <= 0)
        return;
    std::lock_guard lock(mutex_);
    const std::int64_t available = std::min(frameCount_, frames);
    // Ring channels without an output are not copied but are still consumed below; outputs beyond
    // the ring's channels are left untouched.
    const std::int64_t count = std::min<std::int64_t>(static_cast<std::int64_t>(channels.size()), channelCount_);
    for (std::int64_t c = 0; c < count; ++c) {
        float* out = channels[static_cast<std::size_t>(c)];
        const float* ring = storage_.data() + c * kCapacity;
        // From index 23900, 480 frames are copied as 100 up to the end of the ring and 380 from
        // its start.
        const std::int64_t first = std::min(available, kCapacity - readIndex_);
        std::memcpy(out, ring + readIndex_, static_cast<std::size_t>(first) * sizeof(float));
        std::memcpy(out + first, ring, static_cast<std::size_t>(available - first) * sizeof(float));
        std::fill(out + available, out + frames, 0.0f);
    }
    readIndex_ = wrap(readIndex_ + available);
    frameCount_ -= available;
}

std::int64_t NetworkAudioRing::frameCount() const
{
    std::lock_guard lock(mutex_);
    return frameCount_;
}

std::int64_t NetworkAudioRing::readIndex() const
{
    std::lock_guard lock(mutex_);
    return readIndex_;
}

} // namespace kb
