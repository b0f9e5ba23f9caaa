// The built program, run the way scripts and service managers run it: offscreen, with the
// virtual audio device and a settings file and storage folder of the test's own. Checks
// the exit status and log on SIGTERM and SIGINT, and the session folder that the
// unattended recording check leaves, also when SIGTERM cuts the check short.

#include "project/SessionExporter.h"
#include "project/SessionManifest.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

namespace kb {
namespace {

namespace fs = std::filesystem;

constexpr const char* kShutdownLine = "Capture stoppet \u2013 appen afslutter";

struct ProgramRun {
    ProgramRun()
    {
        QJsonObject settings;
        settings.insert(QStringLiteral("storagePath"), storagePath());
        settings.insert(QStringLiteral("onboardingShown"), true);
        QFile file(dir.filePath(QStringLiteral("settings.json")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(settings).toJson());
        file.close();

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("KESTRELBLOOM_AUDIO_BACKEND"), QStringLiteral("virtual"));
        environment.insert(QStringLiteral("KESTRELBLOOM_SETTINGS_PATH"), file.fileName());
        // The program's log file goes here, not into the user's data folder.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        process.setProcessEnvironment(environment);
    }

    QString storagePath() const { return dir.filePath(QStringLiteral("Recordings")); }

    void start(const QString& program, const QStringList& arguments)
    {
        process.start(program, arguments);
        ASSERT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
    }
    void start(const QStringList& arguments) { start(QStringLiteral(KESTRELBLOOM_BINARY), arguments); }

    // Reads standard error as it comes until it holds `text`.
    bool waitForLog(const QString& text, std::chrono::seconds timeout = std::chrono::seconds(60))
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

    bool finish(std::chrono::seconds timeout = std::chrono::seconds(90))
    {
        const bool done = process.waitForFinished(int(std::chrono::milliseconds(timeout).count()));
        errors += process.readAllStandardError();
        output += process.readAllStandardOutput();
        return done;
    }

    void signal(int number) { ::kill(pid_t(process.processId()), number); }

    QString log() const { return QString::fromUtf8(errors); }

    QStringList sessionFolders() const
    {
        return QDir(storagePath()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QTemporaryDir dir;
    QProcess process;
    QByteArray errors;
    QByteArray output;
};

bool haveTool(const QString& name)
{
    return !QStandardPaths::findExecutable(name).isEmpty();
}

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

// Everything a finished session folder holds: the record, every movie and WAV file it
// names (each movie with its timecode track), the editor projects, the marker lists when
// there are sync points, and the summary. The session name is the default, "Session".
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

TEST(KestrelbloomProcessTest, SigtermWithoutARecordingExitsZeroWithTheShutdownLine)
{
    if (!haveTool(QStringLiteral("timeout")))
        GTEST_SKIP() << "timeout missing";
    ProgramRun run;
    // timeout itself answers 124 when the time runs out; --preserve-status passes on the
    // program's own status instead.
    run.start(QStringLiteral("timeout"), {QStringLiteral("--preserve-status"), QStringLiteral("-s"),
                                          QStringLiteral("TERM"), QStringLiteral("5"),
                                          QStringLiteral(KESTRELBLOOM_BINARY)});
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0) << run.log().toStdString();
    EXPECT_TRUE(run.log().contains(QString::fromUtf8(kShutdownLine))) << run.log().toStdString();
    EXPECT_TRUE(run.output.isEmpty());
}

TEST(KestrelbloomProcessTest, SigintExitsZeroWithTheShutdownLine)
{
    ProgramRun run;
    run.start({});
    ASSERT_TRUE(run.waitForLog(QStringLiteral("Lydengine startet"))) << run.log().toStdString();
    run.signal(SIGINT);
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0) << run.log().toStdString();
    EXPECT_TRUE(run.log().contains(QString::fromUtf8(kShutdownLine))) << run.log().toStdString();
}

TEST(KestrelbloomProcessTest, RecordingCheckLeavesACompleteSessionAndPrintsNothing)
{
    ProgramRun run;
    run.start({QStringLiteral("--qc-optag"), QStringLiteral("2")});
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0) << run.log().toStdString();
    EXPECT_TRUE(run.output.isEmpty()) << run.output.toStdString();
    EXPECT_TRUE(run.log().contains(QString::fromUtf8(kShutdownLine)));
    const QStringList sessions = run.sessionFolders();
    ASSERT_EQ(sessions.size(), 1) << run.log().toStdString();
    expectCompleteSession(fs::path(run.storagePath().toStdString()) / sessions.front().toStdString(), 1);
}

TEST(KestrelbloomProcessTest, SigtermDuringTheRecordingCheckStillLeavesACompleteSession)
{
    ProgramRun run;
    run.start({QStringLiteral("--qc-optag"), QStringLiteral("60")});
    ASSERT_TRUE(run.waitForLog(QStringLiteral("Program-writer startet"))) << run.log().toStdString();
    QTest::qWait(1500);
    run.signal(SIGTERM);
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(run.process.exitCode(), 0) << run.log().toStdString();
    const QString log = run.log();
    const auto closed = log.indexOf(QStringLiteral("Optagelse stoppet og filer lukket"));
    const auto shutdown = log.indexOf(QString::fromUtf8(kShutdownLine));
    ASSERT_GE(closed, 0) << log.toStdString();
    EXPECT_GT(shutdown, closed) << "shut down only after every file is closed";
    const QStringList sessions = run.sessionFolders();
    ASSERT_EQ(sessions.size(), 1);
    // Stopped before the halfway sync point.
    expectCompleteSession(fs::path(run.storagePath().toStdString()) / sessions.front().toStdString(), 0);
}

} // namespace
} // namespace kb
