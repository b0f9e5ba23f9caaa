/*
 * Works out a layout's total width, decides whether the input buffer can serve as it is, and
 * allocates the working memory once, in the constructor. Otherwise one block holds the widened
 * channels end to end, and a pointer table gives each channel's start.
 */
#include "capture/audio/WidenedLayout.h"

#include <algorithm>
#include <numeric>

namespace kb {
namespace {

int widthOf(std::size_t hardwareChannels, const std::vector<AudioRingSlot>& ringSlots)
{
    auto total = static_cast<std::int64_t>(hardwareChannels);
    for (const auto& slot : ringSlots)
        total += std::max<std::int64_t>(0, slot.channels);
    return static_cast<int>(total);
}

std::vector<int> identity(int channels)
{
    std::vector<int> sources(static_cast<std::size_t>(std::max(0, channels)));
    std::iota(sources.begin(), sources.end(), 0);
    return sources;
}

// The length matters too: sources {0, 1} for a 3-channel input would drop a channel, so they are
// no identity.
bool isIdentity(const std::vector<int>& sources, int inputChannels)
{
    if (static_cast<int>(sources.size()) != inputChannels)
        return false;
    for (std::size_t c = 0; c < sources.size(); ++c)
        if (sources[c] != static_cast<int>(c))
            return false;
    return true;
}

} // namespace

WidenedLayout::WidenedLayout(int hardwareChannels, int frameCapacity, std::vector<AudioRingSlot> ringSlots)
    : WidenedLayout(std::max(0, hardwareChannels), identity(hardwareChannels), frameCapacity, std::move(ringSlots))
{
}

// Members initialise in the order the header declares them. The width and the pass-through test
// read sources_ and slots_, because the parameters have been moved from by then.
WidenedLayout::WidenedLayout(int inputChannels, std::vector<int> hardwareSources, int frameCapacity,
                             std::vector<AudioRingSlot> ringSlots)
    : inputChannels_(std::max(0, inputChannels))
    , sources_(std::move(hardwareSources))
    , frameCapacity_(std::max(0, frameCapacity))
    , slots_(std::move(ringSlots))
    , totalChannels_(widthOf(sources_.size(), slots_))
    , passThrough_(slots_.empty() && isIdentity(sources_, inputChannels_))
    , peaks_(static_cast<std::size_t>(totalChannels_), 0.0f)
    , rms_(static_cast<std::size_t>(totalChannels_), 0.0f)
    , left_(static_cast<std::size_t>(frameCapacity_), 0.0f)
    , right_(static_cast<std::size_t>(frameCapacity_), 0.0f)
    , interleaved_(static_cast<std::size_t>(2 * frameCapacity_), 0.0f)
{
    // Passing through leaves the pointer table empty, so widenedChannels() then has no entries to
    // read.
    if (passThrough_)
        return;
    const auto frames = static_cast<std::size_t>(frameCapacity_);
    storage_.assign(static_cast<std::size_t>(totalChannels_) * frames, 0.0f);
    pointers_.resize(static_cast<std::size_t>(totalChannels_));
    // Three channels of 512 frames start at 0, 512 and 1024. Resizing storage_ afterwards could
    // leave these pointers dangling.
    for (std::size_t c = 0; c < pointers_.size(); ++c)
        pointers_[c] = storage_.data() + c * frames;
}

} // namespace kb
