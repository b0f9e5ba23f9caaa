#pragma once

#include <QHashFunctions>
#include <QString>

#include <cstdint>

namespace kb {

// Where a track's sound comes from: a hardware input device's UID or a ring source's
// UID ("sb:soundboard", "call:<identity>", "ndi:<source name>"), and the track's first
// channel in it, counted from 0 (a stereo track takes channel and channel + 1).
struct AudioInputSelection {
    QString deviceUID;
    std::int64_t channel = 0;

    bool operator==(const AudioInputSelection&) const = default;
};

inline size_t qHash(const AudioInputSelection& s, size_t seed = 0)
{
    return qHashMulti(seed, s.deviceUID, s.channel);
}

} // namespace kb
