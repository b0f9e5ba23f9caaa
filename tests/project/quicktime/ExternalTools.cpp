/*
 * Runs command-line media tools and turns their output into values that tests can compare. Every
 * probe goes through runTool, which returns nullopt when a tool is missing, hangs or fails, so
 * callers can tell "no answer" from an empty answer.
 */
#include "ExternalTools.h"

#include <QProcess>
#include <QStandardPaths>

namespace kb::test {

bool haveTool(const QString& name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

// `errors` is filled once the process has finished, even when it failed, and stays untouched if
// the tool is missing or the wait fails.
std::optional<QByteArray> runTool(const QString& program, const QStringList& arguments, QByteArray* errors)
{
    if (!haveTool(program))
        return std::nullopt;
    QProcess process;
    process.start(program, arguments);
    // Waits up to 60 s. After the kill a second wait lets the process end before its QProcess is
    // destroyed.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return std::nullopt;
    }
    if (errors)
        *errors = process.readAllStandardError();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ProbedPacket.
void PrintTo(const ProbedPacket& p, std::ostream* out)
{
    *out << "{stream " << p.stream << " pts " << p.pts.toStdString() << " dts " << p.dts.toStdString() << " size "
         << p.size << " pos " << p.position << "}";
}

std::optional<std::vector<ProbedPacket>> probePackets(const QString& path)
{
    const auto out = runTool(QStringLiteral("ffprobe"),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                              QStringLiteral("packet=stream_index,pts,dts,size,pos"), QStringLiteral("-of"),
                              QStringLiteral("csv=p=0"), path});
    if (!out)
        return std::nullopt;
    std::vector<ProbedPacket> packets;
    for (const QByteArray& line : out->split('\n')) {
        const QList<QByteArray> f = line.trimmed().split(',');
        // Skips the empty piece after the last newline and any line with too few fields.
        if (f.size() < 5)
            continue;
        // Field order follows ffprobe's packet section: stream_index, pts, dts, size, pos.
        packets.push_back({f[0].toInt(), QString::fromLatin1(f[1]), QString::fromLatin1(f[2]), f[3].toLongLong(),
                           f[4].toLongLong()});
    }
    return packets;
}

std::optional<QJsonDocument> probeStreams(const QString& path)
{
    const auto out = runTool(QStringLiteral("ffprobe"),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
                              QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"), path});
    if (!out)
        return std::nullopt;
    // Output that is not valid JSON gives a null document, not nullopt.
    return QJsonDocument::fromJson(*out);
}

// An empty string means the decode ran and reported nothing.
std::optional<QString> decodeErrors(const QString& path)
{
    QByteArray errors;
    const auto out = runTool(QStringLiteral("ffmpeg"),
                             {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                              QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("null"),
                              QStringLiteral("-")},
                             &errors);
    // A failed exit with messages still returns them; nullopt is left for a run that gave neither
    // success nor text.
    if (!out)
        return errors.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromUtf8(errors));
    return QString::fromUtf8(errors);
}

std::optional<QJsonDocument> mediaInfo(const QString& path)
{
    const auto out = runTool(QStringLiteral("mediainfo"), {QStringLiteral("--Output=JSON"), path});
    if (!out)
        return std::nullopt;
    return QJsonDocument::fromJson(*out);
}

} // namespace kb::test
