#pragma once

#include <QString>
#include <QStringView>

#include <optional>

namespace kb {

// The kind of a picture source; its raw value is the case name ("deckLink", "ndi",
// "testPattern", "camera", "call"). Still images report testPattern.
enum class VideoSourceKind { deckLink, ndi, testPattern, camera, call };

QString rawValue(VideoSourceKind kind);

// The kind for one of the five raw values (exact, case-sensitive), else none.
std::optional<VideoSourceKind> videoSourceKindFromRawValue(QStringView raw);

} // namespace kb
