#pragma once

#include "capture/audio/AudioInputSelection.h"
#include "platform/audio/AudioResult.h"

#include <QByteArray>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace kb {

// The stored form of a track, in the settings ("audioTrackPreset") and in show presets.
//
// JSON: {"name": string, "input": {"deviceUID": string, "channel": integer},
// "isArmed": bool, "gainDB": number, "colorIndex": integer, "channelCount": integer,
// "isSoundboard": bool}. "name", "isArmed" and "gainDB" are required; the others may be
// missing (or null). A missing required key or a value of the wrong type fails the
// decode of the whole list; other keys are ignored. Encoding leaves absent values out.
struct AudioTrackPreset {
    QString name;
    std::optional<AudioInputSelection> input;
    bool isArmed = false;
    double gainDB = 0;
    std::optional<std::int64_t> colorIndex;
    std::optional<std::int64_t> channelCount;
    std::optional<bool> isSoundboard;

    bool operator==(const AudioTrackPreset&) const = default;

    // The channel count a track built from this preset gets: absent or below 2 → 1, else 2.
    std::int64_t trackChannelCount() const { return channelCount.value_or(1) < 2 ? 1 : 2; }

    // A JSON array of presets, compact, keys in field order.
    static QByteArray encodeList(const std::vector<AudioTrackPreset>& presets);
    // Decodes a JSON array of presets; fails as a whole (domain "AudioTrackPreset",
    // code 1) with an English message naming the problem.
    static AudioResult<std::vector<AudioTrackPreset>> decodeList(const QByteArray& json);
    // The same for an array already parsed (a show preset's "audioTracks").
    static AudioResult<std::vector<AudioTrackPreset>> decodeList(const nlohmann::json& list);
};

} // namespace kb
