/*
 * Both builders walk the opened devices in order with a running first input channel, which moves
 * on by each device's full channel count even when the input delivers fewer. One numbers the
 * channels straight through; the other starts from silence and fills in only the places recorded
 * earlier.
 */
#include "capture/audio/HardwareLayout.h"

#include <algorithm>
#include <numeric>

namespace kb {
namespace {

// How many of a device's channels arrive when it begins at input channel `first`.
std::int64_t arriving(const AudioInputDeviceInfo& device, std::int64_t first, int inputChannels)
{
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
    return std::clamp<std::int64_t>(inputChannels - first, 0, std::max<std::int64_t>(0, device.inputChannelCount));
}

} // namespace

HardwareLayout HardwareLayout::natural(const std::vector<AudioInputDeviceInfo>& devices, int inputChannels)
{
    HardwareLayout layout;
    layout.sources.resize(static_cast<std::size_t>(std::max(0, inputChannels)));
    std::iota(layout.sources.begin(), layout.sources.end(), 0);
    std::int64_t first = 0;
    for (const auto& device : devices) {
        // Devices of 2 and 4 channels with 5 input channels give places of 2 channels at 0 and 3
        // at 2.
        layout.places.push_back({device.uid, first, arriving(device, first, inputChannels)});
        first += std::max<std::int64_t>(0, device.inputChannelCount);
    }
    return layout;
}

HardwareLayout HardwareLayout::keeping(const HardwareLayout& recorded, const std::vector<AudioInputDeviceInfo>& devices,
                                       int inputChannels)
{
    HardwareLayout layout;
    layout.sources.assign(recorded.sources.size(), -1);
    std::int64_t first = 0;
    for (const auto& device : devices) {
        const std::int64_t available = arriving(device, first, inputChannels);
        const auto place = std::find_if(recorded.places.begin(), recorded.places.end(), [&](const HardwarePlace& p) {
            // A recorded place without channels counts as no place, so such a device can still
            // deliver through `late`.
            return p.uid == device.uid && p.channels > 0;
        });
        if (place != recorded.places.end()) {
            // Extra channels of a device are left out, as they would run into the next place. If A
            // and B had 2 channels each and only B is open, the sources become -1, -1, 0, 1.
            const std::int64_t channels = std::min(available, place->channels);
            for (std::int64_t c = 0; c < channels; ++c)
                layout.sources[static_cast<std::size_t>(place->offset + c)] = static_cast<int>(first + c);
            layout.places.push_back({device.uid, place->offset, channels});
        } else if (available > 0) {
            layout.late.push_back({device.uid, first, available});
        }
        first += std::max<std::int64_t>(0, device.inputChannelCount);
    }
    return layout;
}

} // namespace kb
