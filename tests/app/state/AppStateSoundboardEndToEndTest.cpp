// A sound fired during a recording through the application state: the soundboard track's
// WAV file holds it from the moment of the trigger, and the session record lists its
// start and its end.

#include "AppStateTestSupport.h"

#include "capture/audio/AudioCaptureEngine.h"
#include "capture/audio/SoundFiles.h"
#include "capture/audio/SoundboardEngine.h"
#include "project/SessionManifest.h"
#include "recording/RecordingTestSupport.h"
#include "support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace kb {
namespace {

namespace fs = std::filesystem;

// Root mean square of the samples between two times, in seconds from the start of the file. Times
// before the start count as 0 and times past the end stop at the last sample, so a window can
// reach over either edge. At 48000 samples a second, 0.1 to 0.8 s covers samples 4800 up to, but
// not including, 38400. An empty window gives 0, which keeps the division from running on a zero
// count.
double windowRMS(const std::vector<float>& samples, double fromSeconds, double toSeconds, int rate)
{
    const auto from = std::size_t(std::max(0.0, fromSeconds * rate));
    const auto to = std::min(samples.size(), std::size_t(std::max(0.0, toSeconds * rate)));
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

TEST(AppStateSoundboardEndToEndTest, ASoundTriggeredAtOneSecondIsInItsTrackAndInTheRecord)
{
    test::AppStateRig rig;
    AppState& state = *rig.state;
    const QString tonePath = rig.dir.filePath(QStringLiteral("Tone 1k.wav"));
    // One channel at 48 kHz and 2 * 48000 samples make a tone of exactly two seconds; the checks
    // on the end event and on the windows below are built on that length.
    ASSERT_TRUE(test::writeWav(tonePath, 48000, 1, 2 * 48000, test::sine(1000, 48000, 0.5f)));

    state.setUp();
    ASSERT_TRUE(test::waitUntil([&] { return state.audioEngine().isRunning(); }, std::chrono::seconds(20)))
        << state.audioEngine().errorMessageText().toStdString();
    state.audioEngine().addSoundboardTrack();
    ASSERT_TRUE(state.hasSoundboardTrack());
    SoundboardEngine& board = state.soundboard();
    const QUuid id = board.addSound(tonePath);
    // The sound becomes available some time after it is added, so the trigger below has to wait
    // for it.
    ASSERT_TRUE(test::waitUntil([&] { return board.sounds()[0].available; }, std::chrono::seconds(60)))
        << board.lastError().value_or(QString()).toStdString();
    state.addTestPatternSource(320, 180, 25);
    ASSERT_TRUE(test::waitUntil([&] { return state.sources()[0]->frameStore()->latest().has_value(); },
                                std::chrono::seconds(20)));

    ASSERT_TRUE(rig.startRecording()) << state.recorder().lastErrorText().toStdString();
    // The record's start is a wall-clock time here, so the waits below compare it with the system
    // clock.
    const auto zero = *state.recorder().recordStartDate();
    ASSERT_TRUE(test::waitUntil([&] { return std::chrono::system_clock::now() >= zero + std::chrono::seconds(1); },
                                std::chrono::seconds(10)));
    ASSERT_EQ(board.trigger(id, false), std::nullopt);
    // Four seconds, and the poll has seen the two-second sound end.
    ASSERT_TRUE(test::waitUntil(
        [&] { return std::chrono::system_clock::now() >= zero + std::chrono::seconds(4) && !board.playingID(); },
        std::chrono::seconds(20)));
    const fs::path folder = rig.stopRecording(std::chrono::seconds(60));

    const auto record = SessionManifest::read(folder);
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->soundEvents);
    ASSERT_EQ(record->soundEvents->size(), 2u);
    // QUuid writes its text in lower case, while the record holds ids in upper case and without
    // braces.
    const std::string idText = id.toString(QUuid::WithoutBraces).toUpper().toStdString();
    const auto& start = (*record->soundEvents)[0];
    const auto& end = (*record->soundEvents)[1];
    EXPECT_EQ(start.action, "start");
    EXPECT_EQ(end.action, "end");
    for (const auto& event : *record->soundEvents) {
        EXPECT_EQ(event.soundId, idText);
        EXPECT_EQ(event.name, "Tone 1k");
    }
    EXPECT_NEAR(start.offsetSeconds, 1.0, 0.3);
    // The end is noted by a poll after the sound has run out, so it comes later than the two
    // seconds of the tone but less than a second late. A start at 1.05 allows an end between 3.05
    // and 4.05.
    EXPECT_GT(end.offsetSeconds, start.offsetSeconds + 2.0);
    EXPECT_LT(end.offsetSeconds, start.offsetSeconds + 3.0);

    const auto track = std::find_if(record->audioTracks.begin(), record->audioTracks.end(),
                                    [](const auto& t) { return t.channelName == "Soundboard"; });
    ASSERT_NE(track, record->audioTracks.end());
    const auto wav = test::readWav(folder / track->fileName);
    ASSERT_TRUE(wav);
    ASSERT_EQ(wav->channels, 2);
    // The file begins at the recording's zero (less any late first buffer).
    const double lead = track->firstSampleOffsetSeconds.value_or(0);
    // Event offsets count from the recording's zero, sample times from the file's first sample.
    // With a start at 1.10 and a first sample at 0.02, the tone begins 1.08 s into the file.
    const double onset = start.offsetSeconds - lead;
    // A sine's RMS is its amplitude divided by the square root of two: 0.5 gives about 0.354.
    const double toneRMS = 0.5 / std::sqrt(2.0);
    for (int channel = 0; channel < 2; ++channel) {
        const auto& samples = wav->samples[std::size_t(channel)];
        // The three windows keep clear of the tone's edges, as the trigger time is not exact to
        // the sample. For an onset at 1.08 they are 0.1 to 0.88 (silence), 1.38 to 2.78 (tone) and
        // 3.38 to 3.88 (silence), the last still inside the four seconds waited for above. The
        // mono tone has to be at full level in both channels.
        EXPECT_LT(windowRMS(samples, 0.1, onset - 0.2, wav->sampleRate), 0.001) << channel;
        EXPECT_NEAR(windowRMS(samples, onset + 0.3, onset + 1.7, wav->sampleRate), toneRMS, 0.02) << channel;
        EXPECT_LT(windowRMS(samples, onset + 2.3, onset + 2.8, wav->sampleRate), 0.001) << channel;
    }
    state.shutdown();
}

} // namespace
} // namespace kb
