#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstdint>

namespace kb {

// One entry of the engine's input or output device list, as settings and track headers
// show it.
struct AudioInputDeviceInfo {
    std::uint32_t id = 0;           // the audio system's device id, valid while the device is present
    QString uid;                    // persistent UID; the decimal id when the device reports none
    QString name;                   // "Unknown device" when the device reports none
    std::int64_t inputChannelCount = 0; // channels in the list's scope (output channels in the output list)
    double sampleRate = 0;          // nominal rate, Hz; 0 when unknown

    bool operator==(const AudioInputDeviceInfo&) const = default;
};

inline size_t qHash(const AudioInputDeviceInfo& d, size_t seed = 0)
{
    return qHashMulti(seed, d.id, d.uid, d.name, d.inputChannelCount, d.sampleRate);
}

} // namespace kb
