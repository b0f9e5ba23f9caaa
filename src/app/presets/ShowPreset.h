#pragma once

#include "capture/audio/AudioTrackPreset.h"
#include "capture/audio/SoundboardSound.h"
#include "project/MarkerDefinition.h"
#include "recording/RecordingQuality.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kb {

// A camera, NDI or test-pattern source of a show preset. The identifier is the camera's
// V4L2 unique id, the NDI source name, or "" for a test pattern (never read for those).
struct ManualSourceRef {
    enum class Kind { camera, ndi, testPattern };

    Kind kind = Kind::testPattern;
    QString identifier;

    bool operator==(const ManualSourceRef&) const = default;

    // "camera", "ndi", "testPattern"; anything else (letter case counts) is none.
    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString& raw);
};

// A saved studio set-up for one show, stored as one JSON file per preset.
//
// File form: one JSON object, pretty-printed with sorted keys, whose keys are the field
// names below. `codec` and `transitionStyle` are kept as the file's text, so that applying
// a preset from a newer or foreign build can keep the current value for a name it does
// not know. Reading is strict: every key but "manualSources" and "soundboard" is
// required; a wrong type, an unknown source kind or an unknown value of a nested
// enumeration (quality, marker colour) makes the whole file unreadable. Unknown keys are
// ignored.
struct ShowPreset {
    QUuid id;
    QString name;
    QString sessionName;
    QString codec;
    RecordingQuality quality;
    // The recordings folder; a leading "~" is allowed.
    QString storagePath;
    // "Cut" or "Fade".
    QString transitionStyle;
    double fadeDuration = 0.5;
    double sourceTileMinWidth = 170;
    std::vector<MarkerDefinition> markerDefinitions;
    std::vector<AudioTrackPreset> audioTracks;
    // Persistent ids of the DeckLink inputs, in source order.
    std::vector<std::int64_t> deckLinkSourceIDs;
    std::optional<std::vector<ManualSourceRef>> manualSources;
    std::optional<SoundboardPreset> soundboard;

    bool operator==(const ShowPreset&) const = default;

    static constexpr const char* kFileExtension = "kestrelpreset";
    // Deeper files are refused before they are parsed; a real preset nests 4 levels.
    static constexpr int kMaxNestingDepth = 64;

    // "<UPPER-CASE UUID>.kestrelpreset": made from the id alone.
    QString fileName() const;

    // Pretty-printed JSON with sorted keys.
    QByteArray encode() const;
    // The preset of a file's bytes, or none with an English reason in `error` (when given).
    // Never throws and never recurses into the document, whatever the bytes are.
    static std::optional<ShowPreset> decode(const QByteArray& bytes, std::string* error = nullptr);
    // The same for a document already parsed, whose nesting the reader has bounded.
    static std::optional<ShowPreset> fromJson(const nlohmann::json& document, std::string* error = nullptr);
};

} // namespace kb
