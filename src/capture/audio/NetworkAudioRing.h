#pragma once

#include "capture/audio/AudioRingSource.h"

#include <cstddef>
#include <mutex>
#include <vector>

namespace kb {

// The ring a remote guest or an NDI source writes its sound into: planar 32-bit float,
// 24000 frames per channel (0.5 s at 48 kHz), converted to the engine's rate on the way
// in by picking input frames (no interpolation). A write that does not fit drops the
// oldest frames; a read of more than is buffered gives silence for the rest.
//
// One producer thread calls write(), the engine's tap thread calls read(); both hold the
// ring's own lock for their whole (bounded, allocation-free) operation and take no other
// lock inside it.
class NetworkAudioRing final : public AudioRingSource {
public:
    static constexpr std::int64_t kCapacity = 24000;

    NetworkAudioRing(QString uid, QString displayName, std::int64_t channelCount);

    QString uid() const override { return uid_; }
    QString displayName() const override { return displayName_; }
    std::int64_t channelCount() const override { return channelCount_; }

    // Stores one delivery. Channel k's samples start channelStrideBytes × k bytes after
    // planarBase; the delivery must hold at least channelCount() channels of `frames`
    // samples. Rates in Hz: sourceRate is the delivery's, targetRate the engine's current
    // rate. Output frame j takes input frame min(frames − 1, ⌊j × source ÷ target⌋); the
    // output holds ⌊frames ÷ (source ÷ target)⌋ frames (at least 1), or `frames` at equal
    // rates. Deliveries with no frames or with a rate that is not a positive finite
    // number are ignored.
    void write(const void* planarBase, std::ptrdiff_t channelStrideBytes, std::int64_t frames, double sourceRate,
               double targetRate);

    void read(std::int64_t frames, std::span<float* const> channels) override;

    // The frames buffered now, and the position of the oldest of them (for diagnostics).
    std::int64_t frameCount() const;
    std::int64_t readIndex() const;

    // The number of frames a write of `frames` at these rates stores (before overflow),
    // or 0 when the write is ignored.
    static std::int64_t outputLength(std::int64_t frames, double sourceRate, double targetRate);

private:
    const QString uid_;
    const QString displayName_;
    const std::int64_t channelCount_;
    mutable std::mutex mutex_;
    std::vector<float> storage_; // channelCount_ × kCapacity
    std::int64_t readIndex_ = 0;
    std::int64_t frameCount_ = 0;
};

} // namespace kb
