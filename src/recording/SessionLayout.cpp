/*
 * Works out the names and time positions of a recording session. Free text passes through sanitize
 * and then limitedName before it becomes part of a folder or file name, and uniqueFolder then
 * picks a folder path not yet taken. The remaining functions describe the codec, choose the frame
 * rate and convert host clock seconds into offsets, frame slots and sample counts, measured from
 * the recording's start. Nothing here keeps state between calls, and no folder or file is created.
 */
#include "recording/SessionLayout.h"

#include "project/SessionFolders.h"

#include <QLocale>
#include <QTextBoundaryFinder>

#include <cmath>
#include <system_error>

namespace kb::SessionLayout {
namespace {

// Takes one grapheme cluster and accepts it only if it is a single code point. A precomposed "é"
// passes, while "e" followed by a combining accent is two code points and fails. Converting to
// UCS-4 first makes a surrogate pair count as one.
bool passes(const QString& cluster)
{
    const QList<uint> scalars = cluster.toUcs4();
    if (scalars.size() != 1)
        return false;
    const char32_t c = scalars.front();
    // The hyphen and underscore are punctuation by category, so the switch below would refuse
    // them.
    if (QStringLiteral("-_æøåÆØÅ").contains(QString::fromUcs4(&c, 1)))
        return true;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return false;
    }
}

// Half away from zero, as the record's frame and sample arithmetic rounds.
std::int64_t roundHalfAway(double value)
{
    return static_cast<std::int64_t>(std::round(value));
}

} // namespace

// Each refused cluster becomes one hyphen, and runs are not merged: " A/B: cam " becomes
// "-A-B--cam-" and, once the ends are trimmed, "A-B--cam". Hyphens typed at the ends are trimmed
// as well. An empty name, or one with nothing but hyphens left, gets the fallback.
QString sanitize(const QString& name)
{
    QString result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, name);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QString cluster = name.mid(start, end - start);
        result += passes(cluster) ? cluster : QStringLiteral("-");
        start = end;
    }
    qsizetype first = 0;
    qsizetype last = result.size();
    while (first < last && result.at(first) == QLatin1Char('-'))
        ++first;
    while (last > first && result.at(last - 1) == QLatin1Char('-'))
        --last;
    result = result.mid(first, last - first);
    return result.isEmpty() ? QStringLiteral("Unavngivet") : result;
}

// The limit counts UTF-8 bytes, not characters, and the cut falls between grapheme clusters so
// that no character is split. With a limit of 5, "Gåård" has running sizes 1, 3, 5 and 6, and
// gives "Gåå".
QString limitedName(const QString& clean, int maxBytes)
{
    if (clean.toUtf8().size() <= maxBytes)
        return clean;
    QString result;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, clean);
    qsizetype start = 0;
    qsizetype bytes = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; end = finder.toNextBoundary()) {
        const QString cluster = clean.mid(start, end - start);
        bytes += cluster.toUtf8().size();
        if (bytes > maxBytes)
            break;
        result += cluster;
        start = end;
    }
    // The cut can expose a hyphen that stood inside the name: "ab-cd" limited to 3 bytes is "ab-",
    // then "ab".
    while (result.endsWith(QLatin1Char('-')))
        result.chop(1);
    return result.isEmpty() ? QStringLiteral("Unavngivet") : result;
}

QString folderBaseName(const QString& sessionName, const QDateTime& localTime)
{
    // The fixed locale keeps the stamp independent of the system's language. It stops at minutes,
    // so two sessions of one name in the same minute share a base, which uniqueFolder tells apart.
    // The stamp is added after the name is limited, so it is never cut.
    const QString stamp = QLocale(QLocale::English, QLocale::UnitedStates)
                              .toString(localTime.toLocalTime(), QStringLiteral("yyyy-MM-dd'T'HHmm"));
    return limitedName(sanitize(sessionName)) + QLatin1Char('_') + stamp;
}

// Returns a path without creating it; an empty path means that no usable name was found. A caller
// can supply `exists` to replace the file system check.
std::filesystem::path uniqueFolder(const std::filesystem::path& root, const QString& base,
                                   const std::function<bool(const std::filesystem::path&)>& exists)
{
    const auto present = [&](const std::filesystem::path& path) {
        if (exists)
            return exists(path);
        std::error_code error;
        // A dangling link or an unreadable entry still occupies the name.
        return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
    };
    std::filesystem::path candidate = root / base.toStdString();
    // System calls end a path at the first NUL, so the check would look at a different, shorter
    // name.
    if (candidate.native().find('\0') != std::string::npos)
        return {};
    // Tries the base itself, then "base-2", "base-3" and so on, up to and including the suffix
    // kMaxFolderTries.
    for (int counter = 2; present(candidate); ++counter) {
        if (counter > kMaxFolderTries)
            return {};
        candidate = root / QStringLiteral("%1-%2").arg(base).arg(counter).toStdString();
    }
    return candidate;
}

// A path relative to the session folder. The name is inserted last, so no later arg call can
// replace anything inside it.
QString videoFileName(int number, const QString& sourceName)
{
    return QStringLiteral("%1/Cam%2_%3.mov")
        .arg(QString::fromStdString(SessionFolders::videoISO()))
        .arg(number)
        .arg(limitedName(sanitize(sourceName)));
}

QString programFileName()
{
    return QString::fromStdString(SessionFolders::program()) + QStringLiteral("/Program.mov");
}

QString audioFileName(int number, const QString& trackName)
{
    return QStringLiteral("%1/Audio_%2_%3.wav")
        .arg(QString::fromStdString(SessionFolders::audioISO()))
        .arg(number)
        .arg(limitedName(sanitize(trackName)));
}

QString codecDescription(const VideoEncodingSettings& encoding)
{
    using Quality = RecordingQuality;
    // Automatic choices are left out, so the text names only what was fixed.
    QString text = rawValue(encoding.codec);
    if (encoding.quality.resolution != Quality::ResolutionOption::automatic)
        text += QStringLiteral(", ") + rawValue(encoding.quality.resolution);
    if (encoding.quality.frameRate != Quality::FrameRateOption::automatic)
        text += QStringLiteral(", ") + rawValue(encoding.quality.frameRate);
    const bool compressed = encoding.codec == VideoCodecOption::hevc || encoding.codec == VideoCodecOption::h264;
    if (compressed && encoding.quality.manualBitrateMbps) {
        // Clamped before the cast, since converting a NaN or huge double to an integer is
        // undefined. The cast drops decimals: 12.8 reads "12 Mbit/s".
        const double mbps = RecordingQuality::clampedManualBitrateMbps(*encoding.quality.manualBitrateMbps);
        text += QStringLiteral(", %1 Mbit/s").arg(static_cast<qint64>(mbps));
    }
    return text;
}

// A fixed choice overrides the source. Under automatic, a valid source rate is kept exactly, so
// 29.97 is not rounded to 30.
double gridFPS(const RecordingQuality& quality, std::optional<double> sourceFPS)
{
    switch (quality.frameRate) {
    case RecordingQuality::FrameRateOption::fps25:
        return 25;
    case RecordingQuality::FrameRateOption::fps30:
        return 30;
    case RecordingQuality::FrameRateOption::fps50:
        return 50;
    case RecordingQuality::FrameRateOption::fps60:
        return 60;
    case RecordingQuality::FrameRateOption::automatic:
        break;
    }
    // A source reporting no rate, or nonsense (0, negative, not a number), records at 25.
    if (sourceFPS && std::isfinite(*sourceFPS) && *sourceFPS > 0 && *sourceFPS <= 1000)
        return *sourceFPS;
    return 25;
}

// There is no distance limit: 240 gives 60 and 5 gives 24000/1001. The strict comparison keeps the
// earlier, lower rate on a tie, so 40 gives 30, not 50.
std::optional<double> nearestStandardFPS(std::optional<double> fps)
{
    static constexpr double kStandard[] = {24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
    if (!fps || !std::isfinite(*fps) || *fps <= 0)
        return std::nullopt;
    double nearest = kStandard[0];
    for (const double rate : kStandard) {
        if (std::abs(rate - *fps) < std::abs(nearest - *fps))
            nearest = rate;
    }
    return nearest;
}

// Aims 0.3 s ahead of now and snaps to the frame grid. At 25 fps with start 100 and now 102.11, r
// is 2.41, the slot is 60 (from 60.25) and the offset is 2.4. The offset is computed from the
// rounded slot so that both name the same frame. The rate must be above zero.
SyncSlot syncSlot(double nowSeconds, double startHostSeconds, double timelineFPS)
{
    double r = nowSeconds + 0.3 - startHostSeconds;
    // Written as a negation so that NaN also becomes 0 before the integer cast.
    if (!(r > 0))
        r = 0;
    const std::int64_t slot = roundHalfAway(timelineFPS * r);
    return {slot, static_cast<double>(slot) / timelineFPS};
}

// The samples in one frame, rounded: 48000 Hz gives 1920 at 25 fps, and 1602 (from 1601.6) at
// 30000/1001.
std::int64_t toneLength(double sampleRate, double timelineFPS)
{
    return roundHalfAway(sampleRate / timelineFPS);
}

// Half a frame, 0.02 s at 25 fps. Rates of 1 or below, and NaN, count as 1, so the lead never
// exceeds 0.5 s.
double flashLeadSeconds(double timelineFPS)
{
    return 0.5 / (timelineFPS > 1 ? timelineFPS : 1.0);
}

// An event from before the start is placed at zero.
double eventOffset(double nowSeconds, double startHostSeconds)
{
    const double offset = nowSeconds - startHostSeconds;
    return offset > 0 ? offset : 0;
}

// Host time elapsed minus the time the samples represent. From 0.5 to 100.5 s with 4798080 frames
// at 48000 Hz, that is 100 - 99.96 = 0.04 s. A positive result means fewer samples arrived than
// the host clock calls for.
std::optional<double> audioClockDrift(std::optional<double> firstOffset, std::optional<double> lastOffset,
                                      std::int64_t framesReceived, double sampleRate)
{
    if (!firstOffset || !lastOffset || framesReceived <= 0 || !(sampleRate > 0))
        return std::nullopt;
    return (*lastOffset - *firstOffset) - static_cast<double>(framesReceived) / sampleRate;
}

} // namespace kb::SessionLayout
