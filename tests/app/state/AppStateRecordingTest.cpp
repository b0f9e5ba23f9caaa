/*
 * Runs recordings over small test patterns and fake guests, and checks when a start is refused,
 * what stays fixed until the stop and what the session folder then holds. A good start raises the
 * audio timeline and the stale source pump; a stop, or a start that fails, has to leave both down.
 * Tests call toggleRecording directly where the start must fail, and the rig's startRecording and
 * stopRecording elsewhere. The manifest is read from the folder the stop returns, so checks of the
 * record come after it.
 */
#include "AppStateTestSupport.h"

#include "FakeVideoSource.h"
#include "app/sources/VideoRouter.h"
#include "app/state/RecordingLoad.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "project/SessionExporter.h"
#include "project/SessionManifest.h"
#include "recording/VideoEncodingSettings.h"
#include "platform/ApplicationInfo.h"
#include "platform/HostClock.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace kb {
namespace {

using test::AppStateRig;

class AppStateRecordingTest : public ::testing::Test {
protected:
    // Tiny, slow pictures keep the encoding work small; the tests that care about size set the
    // resolution themselves.
    void addPatterns(int count)
    {
        for (int i = 0; i < count; ++i)
            state.addTestPatternSource(64, 36, 10);
    }
    std::filesystem::path storage() const { return rig.storagePath().toStdString(); }

    // Declared before the reference below, which is bound through rig.state and needs the rig to
    // exist.
    AppStateRig rig;
    AppState& state = *rig.state;
};

TEST_F(AppStateRecordingTest, NoArmedSourceRefusesTheStart)
{
    addPatterns(2);
    // The sources stay listed and are merely disarmed, so the refusal comes from arming and not
    // from an empty list.
    for (const auto& source : state.sources())
        source->setArmedForRecording(false);
    state.toggleRecording();
    EXPECT_FALSE(state.recorder().isRecording());
    // The first comparison ties the error to the shared constant, the second pins the wording
    // itself, so a change to the constant's text does not go unnoticed.
    EXPECT_EQ(state.recorder().lastError(), QString::fromUtf8(AppState::kNoArmedSourcesText));
    EXPECT_EQ(state.recorder().lastError(),
              QStringLiteral("No armed video sources \u2013 arm at least one source (the record button on the source)."));
    // The refusal comes before any work on disk: not even the storage folder has been made.
    EXPECT_FALSE(std::filesystem::exists(storage()));
    EXPECT_FALSE(state.audioEngine().timelineActive());
}

TEST_F(AppStateRecordingTest, UnusableStorageFolderFailsTheStartUntilItIsFixed)
{
    addPatterns(1);
    // A plain file stands where the path needs a folder, so creating "Recordings" below it fails
    // with the system's "Not a directory". This works whatever rights the test runs with, unlike a
    // write-protected folder.
    QFile blocker(rig.dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    state.settings().setStoragePath(blocker.fileName() + QStringLiteral("/Recordings"));

    test::LogLines log;
    state.toggleRecording();
    EXPECT_FALSE(state.recorder().isRecording());
    const QString error = state.recorder().lastErrorText();
    EXPECT_TRUE(error.startsWith(QStringLiteral("Recording could not start: "))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("Not a directory"))) << error.toStdString();
    // The failed start must not leave the timeline or the pump running behind a recording that
    // does not exist.
    EXPECT_FALSE(state.audioEngine().timelineActive());
    EXPECT_FALSE(state.isStaleSourcePumpRunning());
    // The log line has wording of its own, apart from the text shown to the user, so each is
    // checked.
    EXPECT_TRUE(log.contains(QStringLiteral("Record-start fejlede: ")));

    state.settings().setStoragePath(rig.storagePath());
    // The same state object tries again, which shows that the failure left nothing behind that
    // blocks a later start.
    ASSERT_TRUE(rig.startRecording());
    EXPECT_FALSE(state.recorder().lastError()); // a good start clears it
    rig.stopRecording();
}

// A storage folder with a control character in its path is refused before the file
// system sees it; a NUL would otherwise cut the path short there and record elsewhere.
TEST_F(AppStateRecordingTest, StorageFolderWithAControlCharacterIsRefused)
{
    addPatterns(1);
    // The cases take in NUL, other codes below the space, DEL (0x7f) and U+0085. The last lies
    // above the ASCII range, so a check that stopped at 0x7f would let it through.
    for (const char16_t control : {u'\0', u'\x01', u'\n', u'\x1b', u'\x7f', u'\x85'}) {
        // The trace gives the code as a number, since the characters themselves would not be
        // readable in the output.
        SCOPED_TRACE(int(control));
        // QString stores its length, so even the NUL stays an ordinary character in the middle of
        // the setting.
        state.settings().setStoragePath(rig.storagePath() + QChar(control) + QStringLiteral("Show"));
        test::LogLines log;
        state.toggleRecording();
        EXPECT_FALSE(state.recorder().isRecording());
        // In the message the control character is replaced by U+FFFD, which keeps the text
        // readable while marking the place where it stood.
        EXPECT_EQ(state.recorder().lastErrorText(),
                  QStringLiteral("Recording could not start: The storage folder \u201c%1\uFFFDShow\u201d could not be "
                                 "created (its path contains a control character).")
                      .arg(rig.storagePath()));
        EXPECT_TRUE(log.contains(QStringLiteral("Record-start fejlede: ")));
        EXPECT_FALSE(state.audioEngine().timelineActive());
        // Cut at the NUL, the path would be exactly rig.storagePath(), so the absence of that
        // folder shows that no shortened path was used.
        EXPECT_FALSE(std::filesystem::exists(storage())) << "nothing made at the path cut short";
    }
    state.settings().setStoragePath(rig.storagePath());
    // The same folder without the control character works, so the refusals were about the
    // character alone.
    ASSERT_TRUE(rig.startRecording());
    rig.stopRecording();
}

TEST_F(AppStateRecordingTest, StartAndStopKeepTheTimelinesTimerAndDirectorInStep)
{
    addPatterns(2);
    state.sources().at(1)->setArmedForRecording(false);
    // Switched on before the start, so that the stop has something to switch off.
    state.toggleDemoDirector();
    ASSERT_TRUE(rig.startRecording());
    EXPECT_TRUE(state.audioEngine().timelineActive());
    EXPECT_TRUE(state.isStaleSourcePumpRunning());
    EXPECT_TRUE(std::filesystem::exists(storage()));

    const auto folder = rig.stopRecording();
    EXPECT_FALSE(state.audioEngine().timelineActive());
    EXPECT_FALSE(state.isStaleSourcePumpRunning());
    EXPECT_FALSE(state.isDemoDirectorActive());

    // Only the armed source was recorded; the program went first in the record.
    const auto manifest = SessionManifest::read(folder);
    ASSERT_TRUE(manifest);
    // Two sources are listed and one is armed, so one movie is expected.
    ASSERT_EQ(manifest->videoTracks.size(), 1u);
    EXPECT_EQ(manifest->videoTracks[0].sourceName, "Test Source 1");
    ASSERT_EQ(manifest->switchEvents.size(), 1u);
    // The opening switch is a plain cut and carries no fade time.
    EXPECT_EQ(manifest->switchEvents[0].transition, std::optional<std::string>("cut"));
    EXPECT_FALSE(manifest->switchEvents[0].fadeDurationSeconds);

    // Stopping with the director off leaves it off.
    ASSERT_TRUE(rig.startRecording());
    rig.stopRecording();
    EXPECT_FALSE(state.isDemoDirectorActive());
}

TEST_F(AppStateRecordingTest, NoOpeningSwitchWithoutAProgramSource)
{
    addPatterns(1);
    // With nothing on program the start has no source to name, so the record begins without a
    // switch event.
    state.setProgramSourceID(std::nullopt);
    ASSERT_TRUE(rig.startRecording());
    const auto folder = rig.stopRecording();
    const auto manifest = SessionManifest::read(folder);
    ASSERT_TRUE(manifest);
    EXPECT_TRUE(manifest->switchEvents.empty());
}

TEST_F(AppStateRecordingTest, FixedResolutionGivesTheProgramCanvas)
{
    state.setUp(); // links the router to the recorder
    addPatterns(1);
    state.settings().editQuality([](RecordingQuality& q) { q.resolution = RecordingQuality::ResolutionOption::hd720; });
    // Read before the start, so it cannot be later than the recording's own start. If it reads
    // 100.0, the zero falls at about 101.0 and the wait ends with a program picture stamped after
    // 101.5, half a second into the recording.
    const double started = HostClock::now();
    ASSERT_TRUE(rig.startRecording());
    // Program pictures from after the recording's zero (start + 1 s) reach the writer.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto frame = state.router().programFrameStore()->latest();
            return frame && frame->hostSeconds > started + 1.5;
        },
        std::chrono::seconds(20)));
    const auto folder = rig.stopRecording();
    const auto manifest = SessionManifest::read(folder);
    // The manifest is tested first, so the program track is not looked up in an empty result.
    ASSERT_TRUE(manifest && manifest->programTrack);
    // The pattern is 64 by 36, so a program of 1280 by 720 can only come from the setting.
    EXPECT_EQ(manifest->programTrack->width, 1280);
    EXPECT_EQ(manifest->programTrack->height, 720);
}

TEST_F(AppStateRecordingTest, SourceEditsWaitForTheStopButRenamesDoNot)
{
    addPatterns(3);
    // A copy of the list, whose entries are pointers. Comparing it afterwards shows a changed
    // order or count, and also a source replaced by a new object.
    const auto before = state.sources();
    const auto program = state.programSourceID();
    rig.state->settings().setDeckLinkSourceIDs({});
    ASSERT_TRUE(rig.startRecording());

    // Each call up to rebuildSources would change the list when idle and must do nothing now. Only
    // the rename after them takes effect.
    state.addTestPatternSource(64, 36, 10);
    state.addNDISource(QStringLiteral("Somewhere"));
    state.removeSource(before[0]->id());
    state.reloadSource(before[0]->id());
    state.moveSource(before[0]->id(), 1);
    state.rebuildSources();
    state.renameSource(before[2]->id(), QStringLiteral("Wide"));
    EXPECT_EQ(state.sources(), before);
    EXPECT_EQ(state.programSourceID(), program);
    // A refused pattern must not use up a number either.
    EXPECT_EQ(state.testPatternCounter(), 3);
    EXPECT_EQ(before[2]->name(), QStringLiteral("Wide"));
    rig.stopRecording();

    // The call that was refused above works again after the stop: 3 + 1 = 4.
    state.addTestPatternSource(64, 36, 10);
    EXPECT_EQ(state.sources().size(), 4u);
}

TEST_F(AppStateRecordingTest, GuestWhoLeavesDuringARecordingStaysUntilTheStop)
{
    addPatterns(1);
    auto guest = std::make_shared<test::FakeVideoSource>(QStringLiteral("Guest: Ada"));
    ASSERT_TRUE(rig.startRecording());
    state.callGuestAppeared(guest);
    ASSERT_EQ(state.sources().size(), 2u);
    // A guest who joins during a recording arrives armed, which is what gives it a movie of its
    // own below.
    EXPECT_TRUE(state.sources().at(1)->isArmedForRecording());
    state.callGuestAppeared(guest); // listed already
    EXPECT_EQ(state.sources().size(), 2u);

    // Leaving is only noted for now; the removal is carried out by the stop.
    state.callGuestDisappeared(guest->id());
    EXPECT_EQ(state.sources().size(), 2u); // the tile and its movie stay
    const auto folder = rig.stopRecording();
    EXPECT_EQ(state.sources().size(), 1u); // the stop removes the departed guest
    const auto manifest = SessionManifest::read(folder);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->videoTracks.size(), 2u); // the guest got a movie of its own

    // A guest who leaves and comes back before the stop stays.
    auto second = std::make_shared<test::FakeVideoSource>(QStringLiteral("Guest: Bo"));
    ASSERT_TRUE(rig.startRecording());
    state.callGuestAppeared(second);
    state.callGuestDisappeared(second->id());
    // Coming back cancels the noted departure, so after the stop the pattern and this guest make
    // two sources.
    state.callGuestAppeared(second);
    rig.stopRecording();
    EXPECT_EQ(state.sources().size(), 2u);

    // Outside a recording a leaving guest goes at once.
    state.callGuestDisappeared(second->id());
    EXPECT_EQ(state.sources().size(), 1u);
}

TEST_F(AppStateRecordingTest, FirstGuestGoesOnProgram)
{
    auto guest = std::make_shared<test::FakeVideoSource>(QStringLiteral("Guest"));
    // No pattern was added in this test, so the program is empty when the guest appears.
    state.callGuestAppeared(guest);
    EXPECT_EQ(state.programSourceID(), guest->id());
}

TEST_F(AppStateRecordingTest, SyncSlateArmsAFlashForEverySource)
{
    // Sources driven by the test, so no picture consumes the flash early.
    auto a = std::make_shared<test::FakeVideoSource>(QStringLiteral("A"));
    auto b = std::make_shared<test::FakeVideoSource>(QStringLiteral("B"));
    // This has to be set before the guests are handed over, because it is the state the source
    // reports when it is started.
    a->reportAtStart(VideoSignalState::active()); // no placeholder pictures either
    b->reportAtStart(VideoSignalState::active());
    state.callGuestAppeared(a);
    state.callGuestAppeared(b);
    state.insertSyncMarker(); // idle: nothing
    EXPECT_EQ(state.router().flashFramesRemaining(a->id()), 0);

    ASSERT_TRUE(rig.startRecording());
    state.insertSyncMarker();
    EXPECT_EQ(state.recorder().syncMarkerCount(), 1);
    // One flash picture for each source, whether on program or not, so that the mark can be found
    // in each movie.
    EXPECT_EQ(state.router().flashFramesRemaining(a->id()), 1);
    EXPECT_EQ(state.router().flashFramesRemaining(b->id()), 1);

    // A picture stamped well after the slate becomes white.
    a->produce({test::solidBuffer(64, 36, 0xff0000ff), HostClock::now() + 5});
    EXPECT_EQ(state.router().flashFramesRemaining(a->id()), 0);
    rig.stopRecording();
}

TEST_F(AppStateRecordingTest, WriteLoadAndWarningsFollowSourcesTracksAndMeasurements)
{
    state.setUp();
    // The track count below needs resolved inputs, so the audio engine has to be running first.
    ASSERT_TRUE(test::waitUntil([&] { return state.audioEngine().isRunning(); }, std::chrono::seconds(15)));
    addPatterns(3);
    // Two of the three sources stay armed. Together with the program that makes three files, the
    // number used in the sums below.
    state.sources().at(2)->setArmedForRecording(false);
    state.settings().setCodec(VideoCodecOption::h264);
    state.settings().editQuality([](RecordingQuality& q) {
        q.resolution = RecordingQuality::ResolutionOption::hd1080;
        q.frameRate = RecordingQuality::FrameRateOption::fps50;
    });

    std::int64_t tracks = 0;
    for (const auto& track : state.audioEngine().tracks())
        tracks += track->isArmed() && track->resolvedInput() ? 1 : 0;
    ASSERT_GT(tracks, 0); // the virtual input's tracks
    const double perStream = VideoEncodingSettings{state.settings().codec(), state.settings().quality()}
                                 .estimatedBytesPerSecondPerStream();
    // The first 3 is the number of video files, the second the bytes of one audio sample. With two
    // tracks at 48000 samples a second the sound adds 48000 x 2 x 3 = 288000 bytes a second.
    const double required = perStream * 3 + state.audioEngine().sampleRate() * double(tracks) * 3;
    EXPECT_DOUBLE_EQ(state.requiredWriteBytesPerSecond(), required);

    EXPECT_FALSE(state.diskSpeedWarning()); // not measured
    // The disk must manage at least one and a half times the load. Exactly 1.5 is still enough and
    // 1.49 warns: a load of 10 MB/s passes at 15 and warns at 14.9.
    rig.disk->setMeasured(required * 1.5);
    EXPECT_FALSE(state.diskSpeedWarning());
    rig.disk->setMeasured(required * 1.49);
    EXPECT_TRUE(state.diskSpeedWarning());

    EXPECT_FALSE(state.encoderCapacityWarning());
    // The encoder manages 100 pictures a second, but three files at 50 need 150. The measurement
    // is stored for H.264, the codec chosen above.
    rig.encoder->setMeasured(VideoCodecOption::h264, 100);
    const auto warning = state.encoderCapacityWarning();
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->contains(QStringLiteral("needs 150 fps (3 files \u00d7 50 fps)")));
    // With the last two disarmed no source is armed at all, and the load is then worked out for
    // all that are listed: three sources and the program make four files.
    state.sources().at(0)->setArmedForRecording(false);
    state.sources().at(1)->setArmedForRecording(false);
    EXPECT_TRUE(state.encoderCapacityWarning()->contains(QStringLiteral("(4 files")));
    state.shutdown();
    // Both measurements are still too low for the earlier load, so it is the empty source list
    // that silences the warnings.
    EXPECT_FALSE(state.diskSpeedWarning()); // no sources
    EXPECT_FALSE(state.encoderCapacityWarning());
}

// The record and the summary name the version the application runs as: the build's once
// the application has its identity, "?" while it has none.
TEST_F(AppStateRecordingTest, RecordAndSummaryCarryTheApplicationsVersion)
{
    // These values belong to the whole process and other tests would see them changed. The members
    // read them when the object is made, and the destructor puts them back even when an ASSERT
    // leaves the test early.
    struct IdentityRestorer {
        ~IdentityRestorer()
        {
            QCoreApplication::setApplicationName(name);
            QCoreApplication::setOrganizationDomain(domain);
            QCoreApplication::setApplicationVersion(version);
        }
        QString name = QCoreApplication::applicationName();
        QString domain = QCoreApplication::organizationDomain();
        QString version = QCoreApplication::applicationVersion();
    } restorer;

    struct Case {
        const char* name;
        bool identityInstalled;
        std::string expected;
    };
    const Case cases[] = {
        {"no version given", false, "?"},
        {"as the program starts", true, KB_PROJECT_VERSION},
    };
    addPatterns(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared on each pass, so a case does not inherit the version set by an earlier one.
        QCoreApplication::setApplicationVersion(QString());
        if (c.identityInstalled)
            ApplicationInfo::install();
        ASSERT_TRUE(rig.startRecording());
        const auto folder = rig.stopRecording();
        const auto manifest = SessionManifest::read(folder);
        ASSERT_TRUE(manifest);
        EXPECT_EQ(manifest->appVersion, c.expected);
        // The summary is a second place that names the version, written apart from the manifest,
        // so it is read as text and compared on its own.
        QFile summary(QString::fromStdString((folder / SessionExporter::kInfoFileName).string()));
        ASSERT_TRUE(summary.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(summary.readAll());
        const QString line = QStringLiteral("Generated by Kestrelbloom v%1. Machine-readable data: session.json")
                                 .arg(QString::fromStdString(c.expected));
        EXPECT_TRUE(text.contains(line)) << text.toStdString();
    }
}

TEST_F(AppStateRecordingTest, ExportReportsItsOutcome)
{
    // The session folder is made by hand with a single file, so the export is tested without a
    // recording.
    const QString session = rig.dir.filePath(QStringLiteral("Show_2025-03-01T1015"));
    ASSERT_TRUE(QDir().mkpath(session + QStringLiteral("/Program")));
    QFile file(session + QStringLiteral("/Program/notes.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("take 1");
    file.close();

    state.exportSession(session, rig.dir.filePath(QStringLiteral("Show.zip")));
    // The export goes on after the call has returned: the flag is already up, and the message
    // stays empty until the outcome is known.
    EXPECT_TRUE(state.isExporting());
    EXPECT_FALSE(state.exportMessage());
    ASSERT_TRUE(test::waitUntil([&] { return !state.isExporting(); }, std::chrono::seconds(30)));
    EXPECT_EQ(state.exportMessage(), QStringLiteral("Session exported: Show.zip"));
    EXPECT_TRUE(QFile::exists(rig.dir.filePath(QStringLiteral("Show.zip"))));

    test::LogLines log;
    // The target's parent folders do not exist, so the archive cannot be created there.
    state.exportSession(session, rig.dir.filePath(QStringLiteral("missing/folder/Show.zip")));
    ASSERT_TRUE(test::waitUntil([&] { return !state.isExporting(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(state.exportMessageText().startsWith(QStringLiteral("Export failed: "))) << state.exportMessageText().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Eksport fejlede: ")));
}

TEST_F(AppStateRecordingTest, OverlappingExportsKeepTheFlagUntilTheLastEnds)
{
    const QString session = rig.dir.filePath(QStringLiteral("Show_2025-03-01T1015"));
    ASSERT_TRUE(QDir().mkpath(session + QStringLiteral("/Program")));
    QFile file(session + QStringLiteral("/Program/notes.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(1 << 20, 'x'));
    file.close();

    // The flag falls once, after both outcomes are in.
    QStringList events;
    // Connected before the first export so that no signal is lost. The message signal also comes
    // when a message is cleared, so only those with a text are noted.
    QObject::connect(&state, &AppState::exportMessageChanged, &state, [&] {
        if (state.exportMessage())
            events << QStringLiteral("message");
    });
    QObject::connect(&state, &AppState::isExportingChanged, &state,
                     [&] { events << (state.isExporting() ? QStringLiteral("on") : QStringLiteral("off")); });
    state.exportSession(session, rig.dir.filePath(QStringLiteral("First.zip")));
    state.exportSession(session, rig.dir.filePath(QStringLiteral("Second.zip")));
    // If the flag fell after the first export, the wait would end on that early "off" and the list
    // below would lack a message.
    ASSERT_TRUE(test::waitUntil([&] { return events.endsWith(QStringLiteral("off")); }, std::chrono::seconds(60)));
    // Lets signals still in the queue arrive, so that one too many would show in the list.
    test::flushEvents();
    // The second start adds no "on" of its own, because the flag is already up.
    EXPECT_EQ(events, (QStringList{QStringLiteral("on"), QStringLiteral("message"), QStringLiteral("message"),
                                   QStringLiteral("off")}));
    EXPECT_TRUE(QFile::exists(rig.dir.filePath(QStringLiteral("First.zip"))));
    EXPECT_TRUE(QFile::exists(rig.dir.filePath(QStringLiteral("Second.zip"))));
}

} // namespace
} // namespace kb
