#pragma once

#include "capture/audio/AudioInputDeviceInfo.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kb {

// One opened input device's place: where its first channel lies and how many of its
// channels arrive there.
struct HardwarePlace {
    QString uid;
    std::int64_t offset = 0;
    std::int64_t channels = 0;

    bool operator==(const HardwarePlace&) const = default;
};

// Where the channels of the opened input lie in the hardware part of the widened tap
// buffer (the part before the rings).
//
// Normally the devices follow one another as the input delivers them. While a recording
// runs, the recorder's files address the channels the recording began with, so a restart
// (a device unplugged, back, or newly chosen) keeps that part as it was: its width and
// each device's place. A device that is not open leaves silence in its place; a device
// that had no place gets its channels after the rings instead (`late`), like a ring that
// joins during a recording. Pure values; built on the main thread.
struct HardwareLayout {
    // Per channel of the hardware part: the input channel that feeds it, or -1 (silence).
    std::vector<int> sources;
    // The opened devices with a place in the hardware part, in opening order; `channels`
    // counts only the channels that actually arrive (a device beyond what the input
    // delivers has 0).
    std::vector<HardwarePlace> places;
    // The opened devices with no place there; `offset` is their first input channel.
    std::vector<HardwarePlace> late;

    std::int64_t width() const { return static_cast<std::int64_t>(sources.size()); }

    // `devices` in order, each `inputChannelCount` wide, of which the input delivers the
    // first `inputChannels` channels.
    static HardwareLayout natural(const std::vector<AudioInputDeviceInfo>& devices, int inputChannels);
    // The same devices laid out as `recorded` found them: its width and places kept.
    static HardwareLayout keeping(const HardwareLayout& recorded, const std::vector<AudioInputDeviceInfo>& devices,
                                  int inputChannels);
};

} // namespace kb
