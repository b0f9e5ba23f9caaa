#include "capture/audio/WidenedLayout.h"

#include <algorithm>

namespace kb {
namespace {

int widthOf(int hardwareChannels, const std::vector<AudioRingSlot>& ringSlots)
{
    std::int64_t total = std::max(0, hardwareChannels);
    for (const auto& slot : ringSlots)
        total += std::max<std::int64_t>(0, slot.channels);
    return static_cast<int>(total);
}

} // namespace

WidenedLayout::WidenedLayout(int hardwareChannels, int frameCapacity, std::vector<AudioRingSlot> ringSlots)
    : hardwareChannels_(std::max(0, hardwareChannels))
    , frameCapacity_(std::max(0, frameCapacity))
    , slots_(std::move(ringSlots))
    , totalChannels_(widthOf(hardwareChannels, slots_))
    , peaks_(static_cast<std::size_t>(totalChannels_), 0.0f)
    , rms_(static_cast<std::size_t>(totalChannels_), 0.0f)
    , left_(static_cast<std::size_t>(frameCapacity_), 0.0f)
    , right_(static_cast<std::size_t>(frameCapacity_), 0.0f)
    , interleaved_(static_cast<std::size_t>(2 * frameCapacity_), 0.0f)
{
    if (slots_.empty())
        return;
    const auto frames = static_cast<std::size_t>(frameCapacity_);
    storage_.assign(static_cast<std::size_t>(totalChannels_) * frames, 0.0f);
    pointers_.resize(static_cast<std::size_t>(totalChannels_));
    for (std::size_t c = 0; c < pointers_.size(); ++c)
        pointers_[c] = storage_.data() + c * frames;
}

} // namespace kb
