#pragma once

#include <QString>

#include <cstdint>

namespace kb {

// One registered ring source offered as a track input: "call:<identity>",
// "ndi:<source name>" or "sb:soundboard". Identified in lists by `uid`.
struct NetworkAudioDeviceInfo {
    QString uid;
    QString name;
    std::int64_t channelCount = 0;

    bool operator==(const NetworkAudioDeviceInfo&) const = default;
};

} // namespace kb
