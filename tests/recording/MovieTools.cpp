#include "MovieTools.h"

#include "capture/video/TestPatternSource.h"

#include <QProcess>
#include <QStandardPaths>

namespace kb::test {

bool haveTool(const QString& name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

std::optional<ToolRun> runTool(const QString& program, const QStringList& arguments)
{
    if (!haveTool(program))
        return std::nullopt;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted() || !process.waitForFinished(120'000) || process.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return ToolRun{process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}

std::optional<nlohmann::json> probe(const QString& path)
{
    const auto run = runTool(QStringLiteral("ffprobe"),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                              QStringLiteral("-show_streams"), QStringLiteral("-show_format"), QStringLiteral("-of"),
                              QStringLiteral("json"), path});
    if (!run || run->exitCode != 0)
        return std::nullopt;
    auto json = nlohmann::json::parse(run->output.toStdString(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

const nlohmann::json* streamOf(const nlohmann::json& probed, const char* codecType)
{
    if (!probed.contains("streams"))
        return nullptr;
    for (const auto& stream : probed["streams"]) {
        if (stream.value("codec_type", "") == codecType)
            return &stream;
    }
    return nullptr;
}

std::optional<QString> decodeErrors(const QString& path)
{
    const auto run = runTool(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"),
                                                        path, QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    if (!run)
        return std::nullopt;
    QString errors = QString::fromUtf8(run->errors).trimmed();
    if (run->exitCode != 0 && errors.isEmpty())
        errors = QStringLiteral("ffmpeg exit %1").arg(run->exitCode);
    return errors;
}

WritablePixelBuffer testPatternPicture(int width, int height, std::int64_t index, double fps)
{
    WritablePixelBuffer buffer = PixelBuffer::create(width, height);
    if (buffer && !TestPatternSource::drawPicture(*buffer, 1, index, fps))
        buffer.reset();
    return buffer;
}

} // namespace kb::test
