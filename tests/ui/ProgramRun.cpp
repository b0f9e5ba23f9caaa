#include "ProgramRun.h"

#include "project/SessionExporter.h"
#include "project/SessionManifest.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace kb::test {

namespace fs = std::filesystem;

ProgramRun::ProgramRun()
{
    QJsonObject settings;
    settings.insert(QStringLiteral("storagePath"), storagePath());
    settings.insert(QStringLiteral("onboardingShown"), true);
    writeSettings(QJsonDocument(settings).toJson());

    environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("KESTRELBLOOM_AUDIO_BACKEND"), QStringLiteral("virtual"));
    environment.insert(QStringLiteral("KESTRELBLOOM_SETTINGS_PATH"), settingsPath());
    // The program's log file goes here, not into the user's data folder.
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
}

void ProgramRun::writeSettings(const QByteArray& content)
{
    QFile file(settingsPath());
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

void ProgramRun::shareSettingsWith(const ProgramRun& other)
{
    environment.insert(QStringLiteral("KESTRELBLOOM_SETTINGS_PATH"), other.settingsPath());
}

void ProgramRun::useOwnHome()
{
    QDir().mkpath(homePath());
    environment.insert(QStringLiteral("HOME"), homePath());
}

void ProgramRun::start(const QString& program, const QStringList& arguments)
{
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    ASSERT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
}

void ProgramRun::start(const QStringList& arguments)
{
    start(QStringLiteral(KESTRELBLOOM_BINARY), arguments);
}

bool ProgramRun::waitForLog(const QString& text, std::chrono::seconds timeout)
{
    return test::waitUntil(
               [&] {
                   process.waitForReadyRead(10);
                   errors += process.readAllStandardError();
                   return QString::fromUtf8(errors).contains(text) || process.state() == QProcess::NotRunning;
               },
               timeout) &&
           QString::fromUtf8(errors).contains(text);
}

bool ProgramRun::finish(std::chrono::seconds timeout)
{
    const bool done = process.waitForFinished(int(std::chrono::milliseconds(timeout).count()));
    errors += process.readAllStandardError();
    output += process.readAllStandardOutput();
    return done;
}

void ProgramRun::signal(int number)
{
    ::kill(pid_t(process.processId()), number);
}

QStringList ProgramRun::sessionFolders(const QString& root) const
{
    return QDir(root.isEmpty() ? storagePath() : root).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

bool haveTool(const QString& name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

namespace {

// Whether ffprobe sees a timecode track ("tmcd") in the movie.
bool hasTimecodeTrack(const QString& movie)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                             QStringLiteral("stream=codec_tag_string"), QStringLiteral("-of"),
                                             QStringLiteral("csv=p=0"), movie});
    if (!probe.waitForFinished(60000) || probe.exitCode() != 0)
        return false;
    return probe.readAllStandardOutput().split('\n').contains("tmcd");
}

} // namespace

void expectCompleteSession(const fs::path& folder, std::size_t syncPoints)
{
    SCOPED_TRACE(folder.string());
    const auto manifest = SessionManifest::read(folder);
    ASSERT_TRUE(manifest) << "session.json";
    EXPECT_TRUE(manifest->durationSeconds) << "the final record";
    EXPECT_EQ(manifest->syncMarkers.size(), syncPoints);
    EXPECT_TRUE(fs::exists(folder / SessionExporter::kInfoFileName));

    std::vector<fs::path> movies;
    for (const auto& track : manifest->videoTracks)
        movies.push_back(folder / track.fileName);
    ASSERT_TRUE(manifest->programTrack);
    movies.push_back(folder / manifest->programTrack->fileName);
    EXPECT_GE(movies.size(), 2u);
    for (const auto& movie : movies) {
        ASSERT_TRUE(fs::exists(movie)) << movie;
        EXPECT_GT(fs::file_size(movie), 0u) << movie;
        if (haveTool(QStringLiteral("ffprobe"))) {
            EXPECT_TRUE(hasTimecodeTrack(QString::fromStdString(movie.string()))) << movie;
        }
    }
    EXPECT_FALSE(manifest->audioTracks.empty());
    for (const auto& track : manifest->audioTracks)
        EXPECT_GT(fs::file_size(folder / track.fileName), 44u) << track.fileName;

    // The vertical social-media project comes only with markers, which the check sets none of.
    for (const char* project : {"Session (Premiere).xml", "Session (Resolve).xml", "Session (FinalCut).fcpxml"})
        EXPECT_GT(fs::file_size(folder / "Project files" / project), 0u) << project;
    if (syncPoints > 0) {
        EXPECT_TRUE(fs::exists(folder / "Markers" / "Markers.csv"));
        EXPECT_TRUE(fs::exists(folder / "Markers" / "Markers.edl"));
    }
}

} // namespace kb::test
