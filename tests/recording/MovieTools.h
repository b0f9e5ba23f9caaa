#pragma once

#include "platform/PixelBuffer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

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

// Presentation times (seconds, as the file says) of the pictures of the first video
// track whose average luma is above 200: white flashes.
std::optional<std::vector<double>> whitePictureTimes(const QString& path);

// The first `count` packets of the first video track: presentation time and duration in
// seconds.
struct PacketTime {
    double pts = 0;
    double duration = 0;
};
std::optional<std::vector<PacketTime>> firstVideoPackets(const QString& path, int count);

// The first sound track decoded as interleaved float, as the file holds it from its
// start (every sample the file stores, none skipped or added by the decoder).
std::optional<std::vector<float>> decodedSound(const QString& path);

// Test-pattern picture `index` of source 1 at `fps`: colour bars, a sliding square and
// a running clock, so that every picture differs.
WritablePixelBuffer testPatternPicture(int width, int height, std::int64_t index, double fps);

} // namespace kb::test
