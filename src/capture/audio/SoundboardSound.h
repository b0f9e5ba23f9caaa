#pragma once

#include "platform/audio/AudioResult.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace kb {

// One sound of the soundboard: a file fired during a show. The file is referenced where
// it lies, never copied. Two entries are equal when all seven fields are; in lists an
// entry is known by its id.
struct SoundboardSound {
    QUuid id;
    QString name;
    QString filePath;
    double gainDB = 0;
    bool loop = false;
    // Run-time values, never stored: a clip decoded at the engine's current rate is held
    // for the sound, and that clip's length (0 until a decode succeeds).
    bool available = false;
    double durationSeconds = 0;

    bool operator==(const SoundboardSound&) const = default;
};

// The stored form of the whole list: the settings value "soundboardPreset" and the
// "soundboard" object of a show preset.
//
// JSON, compact, keys in this order: {"sounds":[{"id":"<UUID, upper case>","name":…,
// "filePath":…,"gainDB":<number>,"loop":<bool>}, …]}. "sounds" and all five keys of every
// entry are required with these types; other keys are ignored. A missing key or a wrong
// type fails the whole list. `available` and `durationSeconds` are never written; a
// decoded list has every sound unavailable with no length.
struct SoundboardPreset {
    std::vector<SoundboardSound> sounds;

    bool operator==(const SoundboardPreset&) const = default;

    QByteArray encode() const;
    // Fails (domain "SoundboardPreset", code 1) with an English message naming the problem.
    static AudioResult<SoundboardPreset> decode(const QByteArray& json);
    // The same for an object already parsed (a show preset's "soundboard").
    static AudioResult<SoundboardPreset> decode(const nlohmann::json& document);
};

} // namespace kb
