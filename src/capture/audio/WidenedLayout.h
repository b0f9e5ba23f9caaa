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
//
// While a recording runs, an input device that was not open when it began gets a place
// in this list too (the hardware part keeps its recorded width): its channels are the
// input's channels from `inputChannel` on, and silence while the device is absent.
struct AudioRingSlot {
    std::shared_ptr<AudioRingSource> ring; // null: vacant, or a device's place
    QString uid;                           // the ring's or device's uid, or the uid that last held the place
    std::int64_t channels = 0;
    bool isDevice = false;
    int inputChannel = -1; // a device's place: its first channel in the input; -1: absent

    bool hasRing() const { return ring != nullptr; }
    // A ring's place that no ring holds (a device's place is never vacant).
    bool isVacant() const { return ring == nullptr && !isDevice; }
};

// The layout of the widened tap buffer as the input tap uses it: the channel count the
// input delivers, where each of them goes in the hardware part (a device that was open
// when a recording began keeps its channels there, silent while it is absent), the ring
// list in channel order, and the tap's preallocated working memory sized for that layout
// (the widened buffer, per-channel levels, mix scratch).
//
// Built off the tap thread whenever the ring list or the input's shape changes, then
// published whole (RealtimeSlot). The layout itself is immutable; its working memory is
// written by the tap thread only (one tap runs at a time), so a layout that no longer
// fits is replaced, never resized, and the tap never allocates.
class WidenedLayout {
public:
    // The input's channels in order, then the rings.
    WidenedLayout(int hardwareChannels, int frameCapacity, std::vector<AudioRingSlot> ringSlots);
    // `hardwareSources` holds, for each channel of the hardware part, the input channel
    // that feeds it, or -1 for silence.
    WidenedLayout(int inputChannels, std::vector<int> hardwareSources, int frameCapacity,
                  std::vector<AudioRingSlot> ringSlots);

    // Channels an input buffer must have for this layout.
    int inputChannels() const { return inputChannels_; }
    // Width of the hardware part; the rings begin here.
    int hardwareChannels() const { return static_cast<int>(sources_.size()); }
    const std::vector<int>& hardwareSources() const { return sources_; }
    int frameCapacity() const { return frameCapacity_; }
    // Hardware channels plus every slot's width.
    int totalChannels() const { return totalChannels_; }
    const std::vector<AudioRingSlot>& ringSlots() const { return slots_; }
    bool hasSlots() const { return !slots_.empty(); }
    // The widened buffer is the input buffer itself: no rings, every input channel in
    // its own place.
    bool passesInputThrough() const { return passThrough_; }

    // Tap thread only.
    float* const* widenedChannels() { return pointers_.data(); }
    float* peaks() { return peaks_.data(); }
    float* rms() { return rms_.data(); }
    float* left() { return left_.data(); }
    float* right() { return right_.data(); }
    float* interleaved() { return interleaved_.data(); }

private:
    const int inputChannels_;
    const std::vector<int> sources_;
    const int frameCapacity_;
    const std::vector<AudioRingSlot> slots_;
    const int totalChannels_;
    const bool passThrough_;
    std::vector<float> storage_; // totalChannels × frameCapacity, unless passing through
    std::vector<float*> pointers_;
    std::vector<float> peaks_;
    std::vector<float> rms_;
    std::vector<float> left_;
    std::vector<float> right_;
    std::vector<float> interleaved_;
};

} // namespace kb
