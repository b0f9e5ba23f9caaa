/*
 * Runs the program as a child process in an environment of its own and checks the session folder a
 * recording leaves behind. The constructor writes the settings file and fills the environment,
 * which a test may still change until start() hands it to the process. From then on waitForLog()
 * and finish() add what the process prints to the same buffers, so text read by one call stays
 * there for the next. expectCompleteSession() needs only the folder: it follows the manifest to
 * the movies and sound files and, where ffprobe is installed, compares the movies' timecodes with
 * the editor projects.
 */
#include "ProgramRun.h"

#include "project/SessionExporter.h"
#include "project/SessionManifest.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <optional>
#include <vector>

namespace kb::test {

namespace fs = std::filesystem;

ProgramRun::ProgramRun()
{
    QJsonObject settings;
    settings.insert(QStringLiteral("storagePath"), storagePath());
    settings.insert(QStringLiteral("onboardingShown"), true);
    // Many of these runs go at once: none takes the control port.
    settings.insert(QStringLiteral("controlAPIEnabled"), false);
    writeSettings(QJsonDocument(settings).toJson());

    // Starts from the environment of the test itself, so variables such as PATH carry over; the
    // lines below replace single entries.
    environment = QProcessEnvironment::systemEnvironment();
    // Qt's offscreen platform draws into memory, so the program runs on a machine without a
    // display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("KESTRELBLOOM_AUDIO_BACKEND"), QStringLiteral("virtual"));
    environment.insert(QStringLiteral("KESTRELBLOOM_SETTINGS_PATH"), settingsPath());
    // The program's log file goes here, not into the user's data folder.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    // The disk and encoder speed tests would load the disk and the processor during the
    // very checks that are timed; they have tests of their own.
    environment.insert(QStringLiteral("KESTRELBLOOM_SPEED_TESTS"), QStringLiteral("off"));
    // No support service unless a test names one.
    environment.insert(QStringLiteral("KESTRELBLOOM_SUPPORT_URL"), QString());
}

// Replaces the whole file, so a test can call it again before start() to override the
// constructor's settings. The bytes are written as given, without a check that they are valid
// JSON.
void ProgramRun::writeSettings(const QByteArray& content)
{
    QFile file(settingsPath());
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

void ProgramRun::shareSettingsWith(const ProgramRun& other)
{
    // Only the path changes: both runs then use the other run's file, and the one written by this
    // constructor is left unread. Like every change to `environment`, it must come before start().
    environment.insert(QStringLiteral("KESTRELBLOOM_SETTINGS_PATH"), other.settingsPath());
}

void ProgramRun::useOwnHome()
{
    QDir().mkpath(homePath());
    environment.insert(QStringLiteral("HOME"), homePath());
}

void ProgramRun::start(const QString& program, const QStringList& arguments)
{
    // The process gets a copy, so later changes to `environment` do not reach a program already
    // running.
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // A fatal failure leaves only this function; the calling test goes on unless it checks for it.
    ASSERT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
}

void ProgramRun::start(const QStringList& arguments)
{
    start(QStringLiteral(KESTRELBLOOM_BINARY), arguments);
}

// Succeeds at once if the text arrived in an earlier call, since `errors` keeps everything read so
// far. An exit of the process ends the wait early, and the last search then decides: a program
// that ended without printing the text gives false before the timeout.
bool ProgramRun::waitForLog(const QString& text, std::chrono::seconds timeout)
{
    return test::waitUntil(
               [&] {
                   process.waitForReadyRead(10);
                   errors += process.readAllStandardError();
                   // Decodes the whole buffer each time, so a character whose bytes came in two
                   // reads is still put together correctly.
                   return QString::fromUtf8(errors).contains(text) || process.state() == QProcess::NotRunning;
               },
               timeout) &&
           QString::fromUtf8(errors).contains(text);
}

// Collects the rest of both outputs even after a timeout, which helps to explain a hang. It does
// not stop the process. The result is also false if the process had already ended before the call,
// as QProcess defines it.
bool ProgramRun::finish(std::chrono::seconds timeout)
{
    const bool done = process.waitForFinished(int(std::chrono::milliseconds(timeout).count()));
    errors += process.readAllStandardError();
    output += process.readAllStandardOutput();
    return done;
}

// Call it only while the process runs; processId() is 0 otherwise.
void ProgramRun::signal(int number)
{
    ::kill(pid_t(process.processId()), number);
}

// Gives folder names, not paths, and an empty list if the folder does not exist. An empty `root`
// means this run's own storage path.
QStringList ProgramRun::sessionFolders(const QString& root) const
{
    return QDir(root.isEmpty() ? storagePath() : root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

bool haveTool(const QString& name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

namespace {

// The start timecode of the movie's timecode track ("tmcd") as ffprobe reads it; empty
// when there is none.
QString timecodeTrackStart(const QString& movie)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_tag_string:stream_tags=timecode"), QStringLiteral("-of"),
                 QStringLiteral("csv=p=0"), movie});
    // A missing ffprobe, a run of more than 60 seconds and an error exit all end as "no timecode
    // track".
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        return {};
    for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
        // ffprobe prints one line per stream, such as "tmcd,01:00:00:00". Other streams may carry
        // a timecode tag too, so the first field must be "tmcd"; a line with a single field has no
        // timecode and is passed over.
        const QList<QByteArray> fields = line.trimmed().split(',');
        if (fields.size() == 2 && fields[0] == "tmcd")
            return QString::fromUtf8(fields[1]);
    }
    return {};
}

// An unreadable file gives empty text, in which no pattern matches, so the caller reports a
// missing entry instead of stopping.
QString readText(const fs::path& path)
{
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// What the editor projects say of the movie at `relative` (inside the session folder):
// the xmeml file's start timecode and the FCPXML asset's start in frames.
struct ProjectEntry {
    QString xmemlTimecode;
    std::optional<std::int64_t> fcpxmlStartFrames;
};

ProjectEntry projectEntry(const fs::path& folder, const std::string& relative, int fps)
{
    const QString url = QString::fromUtf8(QUrl::fromLocalFile(QString::fromStdString((folder / relative).string())).toEncoded());
    ProjectEntry entry;
    const QString xmeml = readText(folder / "Project files" / "Session (Premiere).xml");
    const QRegularExpression file(QRegularExpression::escape(QStringLiteral("<pathurl>") + url + QStringLiteral("</pathurl>"))
                                  + QStringLiteral("(?:(?!</file>)[\\s\\S])*?<timecode><string>([^<]*)</string>"));
    if (const auto match = file.match(xmeml); match.hasMatch())
        entry.xmemlTimecode = match.captured(1);
    const QString fcpxml = readText(folder / "Project files" / "Session (FinalCut).fcpxml");
    // Matches a start such as "90000/25s" and captures the 90000; another denominator than `fps`
    // does not match. The address is filled in last, because its "%20" would be taken for a place
    // marker by a later arg().
    const QRegularExpression asset(QStringLiteral("<asset [^>]*start=\"(\\d+)/%1s\"[^>]*>\\s*<media-rep [^>]*src=\"%2\"")
                                       .arg(fps)
                                       .arg(QRegularExpression::escape(url)));
    if (const auto match = asset.match(fcpxml); match.hasMatch())
        entry.fcpxmlStartFrames = match.captured(1).toLongLong();
    return entry;
}

// Counts whole frames: "01:00:00:12" at 25 frames per second is 3600 × 25 + 12 = 90012. Anything
// without exactly four parts gives −1, so a missing timecode cannot pass for a start at frame 0.
std::int64_t framesOf(const QString& timecode, int fps)
{
    const QStringList parts = timecode.split(QLatin1Char(':'));
    if (parts.size() != 4)
        return -1;
    return ((parts[0].toLongLong() * 60 + parts[1].toLongLong()) * 60 + parts[2].toLongLong()) * fps + parts[3].toLongLong();
}

} // namespace

// Call it once the program has finished the session. Checks that later steps depend on are fatal
// and end the function; the others are gathered, so one run reports everything that is wrong.
void expectCompleteSession(const fs::path& folder, std::size_t syncPoints)
{
    SCOPED_TRACE(folder.string());
    const auto manifest = SessionManifest::read(folder);
    ASSERT_TRUE(manifest) << "session.json";
    EXPECT_TRUE(manifest->durationSeconds) << "the final record";
    EXPECT_EQ(manifest->syncMarkers.size(), syncPoints);
    EXPECT_EQ(manifest->appVersion, KB_PROJECT_VERSION); // the program knows its own version
    QFile summary(QString::fromStdString((folder / SessionExporter::kInfoFileName).string()));
    ASSERT_TRUE(summary.open(QIODevice::ReadOnly)) << SessionExporter::kInfoFileName;
    EXPECT_TRUE(summary.readAll().contains("Generated by Kestrelbloom v" KB_PROJECT_VERSION
                                           ". Machine-readable data: session.json"));

    std::vector<fs::path> movies;
    for (const auto& track : manifest->videoTracks)
        movies.push_back(folder / track.fileName);
    // Fatal because the program track is dereferenced here and again in the timecode check.
    ASSERT_TRUE(manifest->programTrack);
    movies.push_back(folder / manifest->programTrack->fileName);
    // The program movie alone is not enough: at least one video track must have been recorded as
    // well.
    EXPECT_GE(movies.size(), 2u);
    for (const auto& movie : movies) {
        ASSERT_TRUE(fs::exists(movie)) << movie;
        EXPECT_GT(fs::file_size(movie), 0u) << movie;
    }
    // Every movie carries a timecode track, and both editor projects start the movie at
    // that very timecode.
    if (haveTool(QStringLiteral("ffprobe"))) {
        // Timecode counts in whole frames, so a fractional rate is rounded: 29.97 becomes 30. A
        // manifest without a rate counts as 25.
        const int fps = int(std::lround(manifest->timelineFPS.value_or(25)));
        std::vector<SessionManifest::VideoTrack> tracks = manifest->videoTracks;
        tracks.push_back(*manifest->programTrack);
        for (const auto& track : tracks) {
            const QString timecode = timecodeTrackStart(QString::fromStdString((folder / track.fileName).string()));
            // Checked by itself, because a movie without a timecode and a project without one
            // would both give empty text and compare as equal below.
            EXPECT_FALSE(timecode.isEmpty()) << track.fileName;
            const ProjectEntry entry = projectEntry(folder, track.fileName, fps);
            EXPECT_EQ(entry.xmemlTimecode, timecode) << track.fileName;
            EXPECT_EQ(entry.fcpxmlStartFrames, std::optional(framesOf(timecode, fps))) << track.fileName;
        }
    }
    EXPECT_FALSE(manifest->audioTracks.empty());
    // file_size() throws for a missing file, so a track that is listed but absent fails the test
    // too.
    for (const auto& track : manifest->audioTracks)
        EXPECT_GT(fs::file_size(folder / track.fileName), 44u) << track.fileName;

    // The vertical social-media project comes only with markers, which the check sets none of.
    for (const char* project : {"Session (Premiere).xml", "Session (Resolve).xml", "Session (FinalCut).fcpxml"})
        EXPECT_GT(fs::file_size(folder / "Project files" / project), 0u) << project;
    // The marker files are required only if sync points were set; with none, their presence is not
    // checked either way.
    if (syncPoints > 0) {
        EXPECT_TRUE(fs::exists(folder / "Markers" / "Markers.csv"));
        EXPECT_TRUE(fs::exists(folder / "Markers" / "Markers.edl"));
    }
}

} // namespace kb::test
