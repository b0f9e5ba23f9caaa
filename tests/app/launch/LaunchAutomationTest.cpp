// The launch task over a real application state: run order and waits with a sleeper that
// records instead of waiting, the recording check, the source options, the support check
// and the newest session folder.

#include "AppStateTestSupport.h"
#include "LaunchHarness.h"

#include "app/launch/LaunchAutomation.h"
#include "app/launch/LaunchHost.h"
#include "capture/video/VideoSource.h"
#include "recording/FakeMovieSink.h"
#include "playback/SessionPlayer.h"
#include "project/SessionExporter.h"
#include "project/SessionManifest.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>
#include <sys/stat.h>
#include <sys/time.h>
#include <utime.h>

namespace kb {
namespace {

namespace fs = std::filesystem;

using test::describe;
using test::FakeHost;
using test::Harness;
using test::RecordingSleeper;

QString writeImage(const QTemporaryDir& dir, const QString& name, QColor colour)
{
    QImage image(64, 36, QImage::Format_RGB32);
    image.fill(colour);
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path));
    return path;
}

TEST(LaunchAutomationTest, WithoutAGateOptionNothingHappensAndNothingWaits)
{
    for (const QStringList& arguments :
         {QStringList{}, QStringList{QStringLiteral("--call-hold"), QStringLiteral("--call-kick")},
          QStringList{QStringLiteral("--QC-OPTAG")}}) {
        Harness harness(arguments);
        ASSERT_TRUE(harness.run());
        EXPECT_TRUE(harness.events.isEmpty()) << harness.events.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(harness.rig.state->sources().empty());
    }
}

// The whole run order in one launch: images first (the first source on program before the
// first wait), one second, the recording check with its waits (2 s, half, half, the
// recorder's stop awaited, 1 s), then the quit request; a refused quit lets the later
// steps run: the test pattern goes on program.
TEST(LaunchAutomationTest, RunOrderWithImagesRecordingCheckAndTestPattern)
{
    QTemporaryDir images;
    const QString red = writeImage(images, QStringLiteral("red.png"), Qt::red);
    const QString blue = writeImage(images, QStringLiteral("blue.png"), Qt::blue);

    for (const bool acceptQuit : {true, false}) {
        Harness harness({QStringLiteral("--tilfoej-testmoenster"), QStringLiteral("--tilfoej-billede"), red,
                         QStringLiteral("--qc-optag"), QStringLiteral("3.5"), QStringLiteral("--tilfoej-billede"),
                         blue, QStringLiteral("--vis-indstillinger"), QStringLiteral("--tilfoej-billede")});
        harness.host.acceptQuit = acceptQuit;
        ASSERT_TRUE(harness.run());

        QStringList expected{
            QStringLiteral("wait 1 | *red,blue"),
            QStringLiteral("settings"),
            QStringLiteral("wait 2 | *red,blue,Test Source 1"),
            QStringLiteral("wait 1.75 | *red,blue,Test Source 1 | recording sync=0"),
            QStringLiteral("wait 1.75 | *red,blue,Test Source 1 | recording sync=1"),
            QStringLiteral("wait 1 | *red,blue,Test Source 1 | stopped closed=yes"),
            QStringLiteral("quit"),
        };
        EXPECT_EQ(harness.events, expected) << "accept quit " << acceptQuit << ":\n"
                                            << harness.events.join(QLatin1Char('\n')).toStdString();
        const auto& sources = harness.rig.state->sources();
        if (acceptQuit) {
            EXPECT_EQ(sources.size(), 3u);
        } else {
            ASSERT_EQ(sources.size(), 4u);
            EXPECT_EQ(sources.back()->name(), QStringLiteral("Test Source 2"));
            EXPECT_EQ(harness.rig.state->programSourceID(), sources.back()->id());
        }
        EXPECT_TRUE(harness.lines.isEmpty()) << "the recording check prints nothing";
        EXPECT_EQ(harness.host.exitStatus, 0);
    }
}

// A pipe and a folder given as images are passed over at once (a pipe once held the
// launch forever); an 8192 × 5464 camera photo is added and goes on program.
TEST(LaunchAutomationTest, ImageOptionsPassOverPipesAndFoldersAndShowALargePhoto)
{
    QTemporaryDir images;
    const QString pipe = images.filePath(QStringLiteral("pipe.png"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const QString folder = images.filePath(QStringLiteral("folder.png"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString photo = images.filePath(QStringLiteral("photo.jpg"));
    {
        QImage picture(8192, 5464, QImage::Format_RGB888);
        picture.fill(Qt::green);
        ASSERT_TRUE(picture.save(photo, "JPEG", 80));
    }

    Harness harness({QStringLiteral("--tilfoej-billede"), pipe, QStringLiteral("--tilfoej-billede"), folder,
                     QStringLiteral("--tilfoej-billede"), photo});
    ASSERT_TRUE(harness.run());
    EXPECT_EQ(harness.events, QStringList{QStringLiteral("wait 1 | *photo")});
    ASSERT_EQ(harness.rig.state->sources().size(), 1u);
    const auto& shown = harness.rig.state->sources().front();
    ASSERT_TRUE(test::waitUntil([&] { return shown->frameStore()->latest().has_value(); }, std::chrono::seconds(30)));
    const auto frame = shown->frameStore()->latest();
    EXPECT_TRUE(test::nearColour(frame->pixelBuffer->pixel(640, 360), 0xFF00FF00u, 12));
}

TEST(LaunchAutomationTest, RecordingCheckWaitsFollowSeconds)
{
    struct Case {
        QStringList arguments;
        QStringList waits;
    };
    const std::vector<Case> cases{
        {{QStringLiteral("--qc-optag")}, {"1", "2", "4", "4", "1"}},
        {{QStringLiteral("--qc-optag"), QStringLiteral("1e1")}, {"1", "2", "5", "5", "1"}},
        {{QStringLiteral("--qc-optag"), QStringLiteral("2,5")}, {"1", "2", "4", "4", "1"}},
        {{QStringLiteral("--qc-optag"), QStringLiteral("-3")}, {"1", "2", "-1.5", "-1.5", "1"}},
        {{QStringLiteral("--qc-optag"), QStringLiteral("--qc-lyd"), QStringLiteral("x.wav")}, {"1", "2", "4", "4", "1"}},
    };
    for (const auto& c : cases) {
        Harness harness(c.arguments);
        ASSERT_TRUE(harness.run());
        QStringList waits;
        for (const QString& event : harness.events) {
            if (event.startsWith(QLatin1String("wait ")))
                waits.push_back(event.section(QLatin1Char(' '), 1, 1));
        }
        EXPECT_EQ(waits, c.waits) << c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(harness.events.count(QStringLiteral("quit")), 1);
        // Nothing after the accepted quit: the soundboard option never ran.
        EXPECT_EQ(harness.events.back(), QStringLiteral("quit"));
    }
}

// A recording that cannot start: the stop completes at once, the application still
// quits a second later, and the process ends with the check's failure status.
TEST(LaunchAutomationTest, RecordingCheckWithoutARecordingStillQuits)
{
    Harness harness({QStringLiteral("--qc-optag"), QStringLiteral("0")});
    // An unwritable storage place: the start fails.
    harness.rig.state->settings().setStoragePath(QStringLiteral("/proc/kestrelbloom-nowhere"));
    ASSERT_TRUE(harness.run());
    EXPECT_FALSE(harness.rig.state->recorder().isRecording());
    EXPECT_EQ(harness.events.back(), QStringLiteral("quit"));
    EXPECT_TRUE(harness.rig.state->recorder().sessionFolderPath().isEmpty());
    EXPECT_EQ(harness.host.exitStatus, LaunchAutomation::kRecordingCheckFailedExitStatus);
    EXPECT_TRUE(harness.lines.isEmpty());
}

// A writer that fails (here the disk refuses each movie's end): the session is still
// finalised, nothing is printed, the reason is logged and the process ends with the
// check's failure status.
TEST(LaunchAutomationTest, RecordingCheckWithAFailedWriterEndsWithTheFailureStatus)
{
    auto log = std::make_shared<test::FakeMovieSink::Log>();
    auto controls = std::make_shared<test::FakeMovieSink::Controls>();
    controls->failOnFinish = true;
    test::AppStateRigOptions options;
    options.movieBackend = test::FakeMovieSink::backend(log, controls);
    test::LogLines logLines;
    Harness harness({QStringLiteral("--qc-optag"), QStringLiteral("3")}, std::move(options));
    harness.sleeper->realTime = true; // the test pattern's pictures reach the writers
    ASSERT_TRUE(harness.run());
    EXPECT_EQ(harness.events.back(), QStringLiteral("quit"));
    EXPECT_TRUE(harness.rig.state->recorder().hasWriterFailure());
    EXPECT_EQ(harness.host.exitStatus, LaunchAutomation::kRecordingCheckFailedExitStatus);
    EXPECT_TRUE(harness.lines.isEmpty());
    EXPECT_TRUE(logLines.contains(QStringLiteral("Optagetjekket fejlede: ")
                                  + QString::fromUtf8(RecordingCoordinator::kWriterFailureText)))
        << logLines.lines().join(QLatin1Char('\n')).toStdString();
}

TEST(LaunchAutomationTest, TestPatternOptionWhileRecordingCutsToTheLastPatternOrImage)
{
    QTemporaryDir images;
    const QString still = writeImage(images, QStringLiteral("still.png"), Qt::green);
    Harness harness({QStringLiteral("--tilfoej-testmoenster")});
    AppState& state = *harness.rig.state;
    state.addTestPatternSource(320, 180, 25);
    ASSERT_TRUE(test::addImageSource(state, still));
    state.cut(state.sources().front()->id());
    ASSERT_TRUE(harness.rig.startRecording());

    ASSERT_TRUE(harness.run());
    ASSERT_EQ(state.sources().size(), 2u) << "nothing is added while recording";
    // Still images report the test-pattern kind, so the still is the last of that kind.
    EXPECT_EQ(state.programSourceID(), state.sources().back()->id());
    EXPECT_EQ(harness.events, QStringList{QStringLiteral("wait 1 | *Test Source 1,still | recording sync=0")});
}

// "--afspil-seneste" loads the newest session folder into the session player after the
// first wait; while a recording runs (its own folder is then the newest) it leaves the
// player alone.
TEST(LaunchAutomationTest, LatestSessionLoadsIntoThePlayerUnlessARecordingRuns)
{
    {
        Harness harness({QStringLiteral("--afspil-seneste")});
        const QString folder = QDir(harness.rig.storagePath()).filePath(QStringLiteral("Show_2024-05-01T0800"));
        QDir().mkpath(folder + QStringLiteral("/Program"));
        SessionManifest record;
        record.sessionName = "Show";
        record.programTrack = SessionManifest::VideoTrack{"Program", "Program/Program.mov"};
        ASSERT_EQ(record.write(folder.toStdString()), std::nullopt);
        QFile(folder + QStringLiteral("/Program/Program.mov")).open(QIODevice::WriteOnly);
        test::LogLines log;

        ASSERT_TRUE(harness.run());
        const SessionPlayer& player = harness.rig.state->sessionPlayer();
        EXPECT_TRUE(player.isActive()) << player.lastErrorText().toStdString();
        EXPECT_EQ(player.folder(), folder);
        EXPECT_EQ(player.sessionName(), QStringLiteral("Show"));
        EXPECT_TRUE(log.contains(QStringLiteral("Afspilning startet: Show_2024-05-01T0800")));
        EXPECT_EQ(harness.events, QStringList{QStringLiteral("wait 1 | ")});
    }
    {
        Harness harness({QStringLiteral("--afspil-seneste")});
        AppState& state = *harness.rig.state;
        state.addTestPatternSource(320, 180, 25);
        ASSERT_TRUE(harness.rig.startRecording());
        ASSERT_TRUE(LaunchAutomation::newestSessionFolder(harness.rig.storagePath()));

        ASSERT_TRUE(harness.run());
        EXPECT_FALSE(state.sessionPlayer().isActive());
        EXPECT_EQ(state.sessionPlayer().lastError(), std::nullopt);
    }
    {
        // A newest session whose program movie is gone: the player's message is logged.
        Harness harness({QStringLiteral("--afspil-seneste")});
        const QString folder = QDir(harness.rig.storagePath()).filePath(QStringLiteral("Show_2024-05-02T0800"));
        QDir().mkpath(folder);
        SessionManifest record;
        record.sessionName = "Show";
        record.programTrack = SessionManifest::VideoTrack{"Program", "Program/Program.mov"};
        ASSERT_EQ(record.write(folder.toStdString()), std::nullopt);
        test::LogLines log;

        ASSERT_TRUE(harness.run());
        EXPECT_FALSE(harness.rig.state->sessionPlayer().isActive());
        EXPECT_TRUE(log.contains(
            QStringLiteral("Seneste session kunne ikke afspilles: Program file missing: Program/Program.mov")));
    }
}

TEST(LaunchAutomationTest, NDIOptionWithoutSourcesEndsQuietlyAfterTenAttempts)
{
    Harness harness({QStringLiteral("--tilfoej-ndi")});
    ASSERT_TRUE(harness.run());
    // The first wait, then ten one-second waits of the source search.
    EXPECT_EQ(harness.events.size(), 11);
    EXPECT_TRUE(harness.rig.state->sources().empty());
    EXPECT_EQ(harness.events.count(QStringLiteral("quit")), 0);
}

// Without a support service the check reports the package's failure after its
// four-second start wait and quits with the failure's exit status; the quit ends the task
// before the recording check.
TEST(LaunchAutomationTest, SupportCheckWithoutAServiceReportsTheFailureAndQuits)
{
    Harness harness({QStringLiteral("--qc-support"), QStringLiteral("--qc-optag")});
    ASSERT_TRUE(harness.run());
    EXPECT_EQ(harness.lines, QList<QByteArray>{"QC-SUPPORT-FEJL: No support server configured.\n"});
    EXPECT_EQ(harness.events,
              (QStringList{QStringLiteral("wait 1 | "), QStringLiteral("wait 4 | "), QStringLiteral("quit")}));
    EXPECT_EQ(harness.host.exitStatus, LaunchAutomation::kSupportCheckFailedExitStatus);
    EXPECT_TRUE(harness.rig.state->sources().empty());
}

// An upload that yields neither an id nor a failure within the 60 polls: no line, but
// the process does not end as if the check had passed.
TEST(LaunchAutomationTest, SupportCheckWithoutAResultQuitsSilentlyWithTheFailureStatus)
{
    int started = 0;
    Harness harness({QStringLiteral("--qc-support")}, {}, [&](AbstractSupportPackage&) { ++started; });
    ASSERT_TRUE(harness.run());
    EXPECT_EQ(started, 1);
    EXPECT_TRUE(harness.lines.isEmpty());
    EXPECT_EQ(harness.events.count(QStringLiteral("wait 1 | ")), 1 + LaunchAutomation::kSupportPolls);
    EXPECT_EQ(harness.events.back(), QStringLiteral("quit"));
    EXPECT_EQ(harness.host.exitStatus, LaunchAutomation::kSupportCheckFailedExitStatus);
}

void touch(const QString& path, qint64 secondsSinceEpoch)
{
    struct utimbuf times {};
    times.actime = secondsSinceEpoch;
    times.modtime = secondsSinceEpoch;
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0) << path.toStdString();
}

TEST(LaunchAutomationTest, NewestSessionFolder)
{
    QTemporaryDir storage;
    const auto folder = [&](const QString& name, bool withRecord, qint64 time) {
        const QString path = storage.filePath(name);
        QDir().mkpath(path);
        if (withRecord)
            QFile(QDir(path).filePath(QStringLiteral("session.json"))).open(QIODevice::WriteOnly);
        touch(path, time);
        return path;
    };
    EXPECT_EQ(LaunchAutomation::newestSessionFolder(storage.path()), std::nullopt);
    EXPECT_EQ(LaunchAutomation::newestSessionFolder(storage.filePath(QStringLiteral("missing"))), std::nullopt);

    folder(QStringLiteral("Old"), true, 1'000'000);
    const QString newest = folder(QStringLiteral("New"), true, 2'000'000);
    folder(QStringLiteral("Newer but no record"), false, 3'000'000);
    // A plain file named like a session folder is never chosen.
    QFile plain(storage.filePath(QStringLiteral("Newest.json")));
    plain.open(QIODevice::WriteOnly);
    plain.close();
    touch(plain.fileName(), 4'000'000);
    folder(QStringLiteral(".hidden"), true, 1'500'000);
    EXPECT_EQ(LaunchAutomation::newestSessionFolder(storage.path()), newest);

    const QString hidden = folder(QStringLiteral(".hidden"), true, 5'000'000);
    EXPECT_EQ(LaunchAutomation::newestSessionFolder(storage.path()), hidden) << "hidden entries count too";
}

TEST(LaunchAutomationTest, NewestSessionFolderExpandsTheHomeFolder)
{
    QTemporaryDir home;
    const QByteArray previousHome = qgetenv("HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    QDir().mkpath(home.filePath(QStringLiteral("Videos/Kestrelbloom/Show/")));
    QFile(home.filePath(QStringLiteral("Videos/Kestrelbloom/Show/session.json"))).open(QIODevice::WriteOnly);
    const auto found = LaunchAutomation::newestSessionFolder(QStringLiteral("~/Videos/Kestrelbloom"));
    qputenv("HOME", previousHome);
    ASSERT_TRUE(found);
    EXPECT_EQ(QDir::cleanPath(*found), QDir::cleanPath(home.filePath(QStringLiteral("Videos/Kestrelbloom/Show"))));
}

TEST(LaunchAutomationTest, DestroyedWhileWaitingRunsNoFurtherStep)
{
    Harness harness({QStringLiteral("--tilfoej-testmoenster")});
    harness.sleeper->hold = true;
    harness.automation->start();
    ASSERT_TRUE(test::waitUntil([&] { return !harness.events.isEmpty(); }));
    harness.automation.reset();
    test::flushEvents();
    EXPECT_TRUE(harness.rig.state->sources().empty());
}

TEST(LaunchAutomationTest, HaltedTaskRunsNoFurtherStep)
{
    Harness harness({QStringLiteral("--tilfoej-testmoenster")});
    harness.sleeper->hold = true;
    harness.automation->start();
    ASSERT_TRUE(test::waitUntil([&] { return bool(harness.sleeper->held); }));
    harness.automation->halt();
    harness.sleeper->held();
    test::flushEvents();
    EXPECT_TRUE(harness.rig.state->sources().empty());
    EXPECT_FALSE(harness.automation->isFinished());
}

TEST(LaunchAutomationTest, ContinuationBoxSignalledFromAnotherThreadOnce)
{
    ContinuationBox box;
    int runs = 0;
    box.onSignal([&] { ++runs; });
    std::thread([signal = box.signaller()] {
        signal();
        signal();
    }).join();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(box.isSignalled());
    // A waiter registered after the signal runs at once.
    box.onSignal([&] { ++runs; });
    EXPECT_EQ(runs, 2);
}

} // namespace
} // namespace kb
