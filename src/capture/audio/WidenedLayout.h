#pragma once

#include "capture/audio/AudioRingSource.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace kb {

// One place of the ring list: the ring whose channels follow the hardware channels
// there, or a vacant place of the same width that reads as silence. A ring that leaves
// while a recording runs leaves its place vacant, so that the channels of every later
// ring stay where the recorder's files expect them.
struct AudioRingSlot {
    std::shared_ptr<AudioRingSource> ring; // null: vacant
    QString uid;                           // the ring's uid, or the uid that last held the place
    std::int64_t channels = 0;

    bool isVacant() const { return ring == nullptr; }
};

// The layout of the widened tap buffer as the input tap uses it: the hardware channel
// count it expects, the ring list in channel order, and the tap's preallocated working
// memory sized for that layout (the widened buffer, per-channel levels, mix scratch).
//
// Built off the tap thread whenever the ring list or the input's shape changes, then
// published whole (RealtimeSlot). The layout itself is immutable; its working memory is
// written by the tap thread only (one tap runs at a time), so a layout that no longer
// fits is replaced, never resized, and the tap never allocates.
class WidenedLayout {
public:
    WidenedLayout(int hardwareChannels, int frameCapacity, std::vector<AudioRingSlot> ringSlots);

    int hardwareChannels() const { return hardwareChannels_; }
    int frameCapacity() const { return frameCapacity_; }
    // Hardware channels plus every slot's width.
    int totalChannels() const { return totalChannels_; }
    const std::vector<AudioRingSlot>& ringSlots() const { return slots_; }
    bool hasSlots() const { return !slots_.empty(); }

    // Tap thread only.
    float* const* widenedChannels() { return pointers_.data(); }
    float* peaks() { return peaks_.data(); }
    float* rms() { return rms_.data(); }
    float* left() { return left_.data(); }
    float* right() { return right_.data(); }
    float* interleaved() { return interleaved_.data(); }

private:
    const int hardwareChannels_;
    const int frameCapacity_;
    const std::vector<AudioRingSlot> slots_;
    const int totalChannels_;
    std::vector<float> storage_; // totalChannels × frameCapacity, only with slots
    std::vector<float*> pointers_;
    std::vector<float> peaks_;
    std::vector<float> rms_;
    std::vector<float> left_;
    std::vector<float> right_;
    std::vector<float> interleaved_;
};

} // namespace kb
