#pragma once

#include "platform/PixelBuffer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>

namespace kb::test {

// Outside checks of written files with FFmpeg's and SoX's command-line tools. Each
// returns nothing when the tool is missing or fails; callers skip then.

bool haveTool(const QString& name);

// Exit code, standard output and standard error of one run (120 s at most).
struct ToolRun {
    int exitCode = -1;
    QByteArray output;
    QByteArray errors;
};
std::optional<ToolRun> runTool(const QString& program, const QStringList& arguments);

// ffprobe's view of a file with every frame counted: {"streams": [...], "format": {...}}.
std::optional<nlohmann::json> probe(const QString& path);
// The first stream of `codecType` ("video", "audio", "data") in a probe, or null.
const nlohmann::json* streamOf(const nlohmann::json& probed, const char* codecType);

// What `ffmpeg -v error -i F -f null -` prints while decoding the whole file; empty
// when it decodes cleanly.
std::optional<QString> decodeErrors(const QString& path);

// Test-pattern picture `index` of source 1 at `fps`: colour bars, a sliding square and
// a running clock, so that every picture differs.
WritablePixelBuffer testPatternPicture(int width, int height, std::int64_t index, double fps);

} // namespace kb::test
