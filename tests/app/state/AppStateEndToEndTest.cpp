// One whole recording through the application state: two test patterns and the virtual
// audio device, real movie and WAV files, the finished session folder checked afterwards.

#include "AppStateTestSupport.h"

#include "capture/audio/AudioCaptureEngine.h"
#include "project/SessionExporter.h"
#include "project/SessionFolders.h"
#include "project/SessionManifest.h"
#include "support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

namespace kb {
namespace {

namespace fs = std::filesystem;

// The names come back sorted because directory_iterator promises no order. A path that is no
// folder gives an empty list instead of an exception, so the expectation on the names fails and
// the rest of the test still runs.
std::vector<std::string> fileNames(const fs::path& folder)
{
    std::vector<std::string> names;
    if (fs::is_directory(folder)) {
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The size check has to come first: for a text shorter than `end` the subtraction would wrap round
// to a huge position and compare would throw std::out_of_range.
bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(AppStateEndToEndTest, FiveSecondsOfTwoTestPatternsAndTheVirtualInput)
{
    test::LogLines log;
    test::AppStateRigOptions options;
    options.realMovies = true;
    test::AppStateRig rig(options);
    AppState& state = *rig.state;
    state.settings().setSessionName(QStringLiteral("Pilot: Episode 1"));
    state.setUp();
    ASSERT_TRUE(test::waitUntil([&] { return state.audioEngine().isRunning(); }, std::chrono::seconds(20)))
        << state.audioEngine().errorMessageText().toStdString();
    // A track counts only when it is armed and its input was found. This number, taken before the
    // start, is what the record's audio tracks and the WAV files are compared with later.
    std::size_t armedTracks = 0;
    for (const auto& track : state.audioEngine().tracks())
        armedTracks += track->isArmed() && track->resolvedInput() ? 1 : 0;
    // With zero tracks the later comparisons would hold for a session without any sound.
    ASSERT_GT(armedTracks, 0u);

    // Small pictures keep the three encoders light on a two-core machine.
    state.addTestPatternSource(320, 180, 25);
    // The second pattern gives the cut below somewhere to go.
    state.addTestPatternSource(320, 180, 25);
    ASSERT_EQ(state.sources().size(), 2u);
    for (const auto& source : state.sources())
        ASSERT_TRUE(test::waitUntil([&] { return source->frameStore()->latest().has_value(); }, std::chrono::seconds(20)));

    ASSERT_TRUE(rig.startRecording()) << state.recorder().lastErrorText().toStdString();
    const fs::path folder = state.recorder().sessionFolderPath().toStdString();
    // The recording's zero lies about one second after the start, so the five seconds of waiting
    // leave roughly four of material. The lower bound of 2.0 s further down leaves room for a slow
    // machine.
    QTest::qWait(2000);
    state.insertSyncMarker();
    // Indexes count from zero, so this puts the second pattern on program.
    state.cutToIndex(1);
    QTest::qWait(3000);
    // The path was read while recording; the stop has to end with that same folder. The two
    // minutes allow for finishing the movies and writing the export files.
    ASSERT_EQ(rig.stopRecording(std::chrono::seconds(120)), folder);
    ASSERT_TRUE(fs::exists(folder / SessionExporter::kInfoFileName));

    const auto manifest = SessionManifest::read(folder);
    ASSERT_TRUE(manifest);
    // The record keeps the name as typed, colon included, although it also serves for a session
    // stored on disk.
    EXPECT_EQ(manifest->sessionName, "Pilot: Episode 1");
    ASSERT_TRUE(manifest->durationSeconds);
    EXPECT_GT(*manifest->durationSeconds, 2.0);
    EXPECT_EQ(manifest->syncMarkers.size(), 1u);
    // Two events from one cut: the start itself logs the source then on program, and cutToIndex(1)
    // adds the second.
    ASSERT_EQ(manifest->switchEvents.size(), 2u);
    EXPECT_EQ(manifest->switchEvents[0].sourceName, "Test Source 1");
    EXPECT_EQ(manifest->switchEvents[1].sourceName, "Test Source 2");

    ASSERT_EQ(manifest->videoTracks.size(), 2u);
    for (const auto& track : manifest->videoTracks) {
        // An absent failure flag counts as no failure, but an absent frame count becomes 0 and
        // fails the next check.
        EXPECT_FALSE(track.failed.value_or(false)) << track.fileName;
        EXPECT_GT(track.appendedFrames.value_or(0), 0) << track.fileName;
        EXPECT_GT(fs::file_size(folder / track.fileName), 0u) << track.fileName;
    }
    ASSERT_TRUE(manifest->programTrack);
    EXPECT_FALSE(manifest->programTrack->failed.value_or(false));
    EXPECT_EQ(manifest->programTrack->width, 320);
    EXPECT_GT(fs::file_size(folder / manifest->programTrack->fileName), 0u);

    ASSERT_EQ(manifest->audioTracks.size(), armedTracks);
    for (const auto& track : manifest->audioTracks) {
        EXPECT_FALSE(track.failed.value_or(false)) << track.fileName;
        EXPECT_GT(fs::file_size(folder / track.fileName), 44u) << track.fileName; // more than a header
    }

    // The editor projects and marker lists of a complete session folder.
    const auto projects = fileNames(folder / SessionFolders::projects());
    // Only the endings are compared, so the test does not depend on how the front of the project
    // names is built.
    EXPECT_TRUE(std::any_of(projects.begin(), projects.end(), [](const auto& n) { return endsWith(n, "(Premiere).xml"); }));
    EXPECT_TRUE(std::any_of(projects.begin(), projects.end(), [](const auto& n) { return endsWith(n, ".fcpxml"); }));
    const auto markers = fileNames(folder / SessionFolders::markers());
    EXPECT_NE(std::find(markers.begin(), markers.end(), "Markers.csv"), markers.end());
    // Exactly one movie for each pattern: the program movie must not land in this folder.
    EXPECT_EQ(fileNames(folder / SessionFolders::videoISO()).size(), 2u);
    EXPECT_EQ(fileNames(folder / SessionFolders::audioISO()).size(), armedTracks);

    EXPECT_FALSE(state.audioEngine().timelineActive());
    EXPECT_FALSE(state.isStaleSourcePumpRunning());
    state.shutdown();
    // The log was opened before the rig was built, so this covers start, recording and shutdown:
    // the token must appear in none of those lines.
    EXPECT_FALSE(log.contains(state.settings().controlAPIToken()));
}

} // namespace
} // namespace kb
