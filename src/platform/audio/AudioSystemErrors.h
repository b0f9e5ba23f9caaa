#pragma once

#include "platform/Error.h"

#include <QString>

#include <cstdint>

namespace kb::AudioSystemErrors {

// The error domain of the audio hardware layer; its codes play the part of the
// operating system's audio status codes.
inline constexpr const char* kDomain = "AudioSystem";

enum Code : int {
    deviceNotFound = 1,     // no device with that id or UID is present
    deviceVanished = 2,     // a device disappeared while a stream ran on it
    formatNotSupported = 3, // rate, channel count or sample format refused
    deviceBusy = 4,         // another program holds the device
    ioFailed = 5,           // any other failure of the driver
    invalidRequest = 6,     // a request that no device could satisfy (bad map, no callback)
};

// The one error every backend reports when a device disappears under a running stream,
// so that callers handle a real unplugged interface and a simulated fault alike.
inline Error vanished(const QString& deviceName)
{
    return Error{QString::fromLatin1(kDomain), deviceVanished,
                 QStringLiteral("The audio device \u201c%1\u201d was disconnected.").arg(deviceName)};
}

inline Error notFound(std::uint32_t id)
{
    return Error{QString::fromLatin1(kDomain), deviceNotFound,
                 QStringLiteral("The audio device %1 is not present.").arg(id)};
}

inline Error make(Code code, const QString& message)
{
    return Error{QString::fromLatin1(kDomain), code, message};
}

} // namespace kb::AudioSystemErrors
