/*
 * Runs ffprobe and ffmpeg as child processes on a written movie and turns what they print into
 * values a test can compare. The file readers go through runTool, which hands back the exit code
 * and both output streams; each reader then judges the exit code itself and parses standard output
 * or standard error. streamOf only searches a result that probe returned, and testPatternPicture
 * runs no tool but draws a picture in memory. The functions share no state, so they can be called
 * in any order.
 */
#include "MovieTools.h"

#include "capture/video/TestPatternSource.h"

#include <QProcess>
#include <QStandardPaths>

#include <cstring>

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
    // The 120 s count only from a successful start. A crash or a timeout gives nothing, and
    // QProcess kills a child that still runs when `process` goes out of scope. A normal exit with
    // a nonzero code still gives a ToolRun, so callers have to look at exitCode.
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
    // The last argument turns exceptions off: malformed output comes back as a discarded value,
    // which the next check turns into nullopt.
    auto json = nlohmann::json::parse(run->output.toStdString(), nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

// The result points into `probed`, so the caller must keep that object alive and unchanged while
// using it.
const nlohmann::json* streamOf(const nlohmann::json& probed, const char* codecType)
{
    if (!probed.contains("streams"))
        return nullptr;
    for (const auto& stream : probed["streams"]) {
        // With "" as the default, value() returns a std::string, so this compares text and not
        // pointers; a stream without codec_type is passed over.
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
    // A failed run that printed nothing would look like a clean decode, so the exit code becomes
    // the message, such as "ffmpeg exit 1".
    if (run->exitCode != 0 && errors.isEmpty())
        errors = QStringLiteral("ffmpeg exit %1").arg(run->exitCode);
    return errors;
}

std::optional<std::vector<double>> whitePictureTimes(const QString& path)
{
    const auto run = runTool(QStringLiteral("ffmpeg"),
                             {QStringLiteral("-hide_banner"), QStringLiteral("-nostats"), QStringLiteral("-i"), path,
                              QStringLiteral("-an"), QStringLiteral("-vf"),
                              QStringLiteral("signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG:file=-"),
                              QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    if (!run || run->exitCode != 0)
        return std::nullopt;
    std::vector<double> times;
    // The filter prints a picture's time on one line and its YAVG on a later one, so the time is
    // carried over between lines. After "pts_time:0.72", a line ending in "YAVG=235" adds 0.72 to
    // the result.
    double pts = 0;
    for (const QString& line : QString::fromUtf8(run->output).split(QLatin1Char('\n'))) {
        const int at = line.indexOf(QStringLiteral("pts_time:"));
        if (at >= 0)
            pts = line.mid(at + 9).section(QLatin1Char(' '), 0, 0).toDouble();
        const int y = line.indexOf(QStringLiteral("YAVG="));
        if (y >= 0 && line.mid(y + 5).toDouble() > 200)
            times.push_back(pts);
    }
    return times;
}

std::optional<std::vector<PacketTime>> firstVideoPackets(const QString& path, int count)
{
    // For a count of 3 the interval reads "%+#3": from the start, stop after three packets.
    const auto run = runTool(QStringLiteral("ffprobe"),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"),
                              QStringLiteral("v:0"), QStringLiteral("-read_intervals"), QStringLiteral("%+#%1").arg(count),
                              QStringLiteral("-show_entries"), QStringLiteral("packet=pts_time,duration_time"),
                              QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    if (!run || run->exitCode != 0)
        return std::nullopt;
    std::vector<PacketTime> packets;
    for (const QByteArray& line : run->output.split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        // The output ends in a line break, so the last piece is empty, splits into one field and
        // is skipped. Text that is no number becomes 0.
        if (fields.size() >= 2)
            packets.push_back({fields[0].toDouble(), fields[1].toDouble()});
    }
    return packets;
}

std::optional<std::vector<float>> decodedSound(const QString& path)
{
    const auto run = runTool(QStringLiteral("ffmpeg"),
                             {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                              QStringLiteral("-map"), QStringLiteral("0:a:0"), QStringLiteral("-f"), QStringLiteral("f32le"),
                              QStringLiteral("-")});
    if (!run || run->exitCode != 0)
        return std::nullopt;
    // The division drops an incomplete last sample: 10 bytes give 2 floats. The bytes are copied
    // as they are, which needs a little-endian machine to match f32le.
    std::vector<float> samples(static_cast<std::size_t>(run->output.size()) / sizeof(float));
    std::memcpy(samples.data(), run->output.constData(), samples.size() * sizeof(float));
    return samples;
}

WritablePixelBuffer testPatternPicture(int width, int height, std::int64_t index, double fps)
{
    WritablePixelBuffer buffer = PixelBuffer::create(width, height);
    // A buffer that could not be drawn is released, so callers get either a finished picture or an
    // empty pointer.
    if (buffer && !TestPatternSource::drawPicture(*buffer, 1, index, fps))
        buffer.reset();
    return buffer;
}

} // namespace kb::test
