#pragma once

#include <QJsonDocument>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <ostream>
#include <optional>
#include <vector>

namespace kb::test {

// Outside checks of movie files with FFmpeg's command-line tools and MediaInfo.
// Each returns nothing when the tool is missing or fails to run; tests skip then.

bool haveTool(const QString& name);

// Runs `program` with `arguments` (60 s at most); standard output, or nothing when
// it could not run or exited with an error. `errors` receives standard error.
std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments, QByteArray* errors = nullptr);

// One demuxed packet as ffprobe reports it.
struct ProbedPacket {
    int stream = 0;
    QString pts;
    QString dts;
    std::int64_t size = 0;
    std::int64_t position = 0;
    bool operator==(const ProbedPacket&) const = default;
};
// For readable test failures.
void PrintTo(const ProbedPacket& packet, std::ostream* out);
std::optional<std::vector<ProbedPacket>> probePackets(const QString& path);

// ffprobe's streams and format as JSON.
std::optional<QJsonDocument> probeStreams(const QString& path);

// What `ffmpeg -v error -i F -f null -` prints while decoding the whole file.
std::optional<QString> decodeErrors(const QString& path);

// MediaInfo's report as JSON.
std::optional<QJsonDocument> mediaInfo(const QString& path);

} // namespace kb::test

// Readable QString values in test failures (found by argument-dependent lookup).
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
