// An NDI source through the application state, over the fake NDI runtime on the library
// path: discovered, added, its sound routed to a track, recorded; and a sender that leaves
// mid-stream. Each test runs in a child process that loads the runtime.

#include "AppStateTestSupport.h"
#include "MovieTools.h"
#include "NDITestSupport.h"
#include "RecordingTestSupport.h"

#include "app/sources/ManagedVideoSource.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace kb {
namespace {

namespace fs = std::filesystem;

// Used twice: as the tone the scripted sender plays and as the frequency looked for in the
// recorded WAV files.
constexpr double kNdiToneHz = 1000;

// Upward zero crossings per second over one second of `samples` from 0.5 s in.
double toneFrequency(const std::vector<float>& samples, int sampleRate)
{
    // At 48000 samples a second `from` is 24000 and the signal must hold 72000 samples, or 1.5 s.
    // A shorter one gives 0, which is far from the tone and so counts as not found.
    const std::size_t from = std::size_t(sampleRate / 2);
    if (samples.size() < from + std::size_t(sampleRate))
        return 0;
    // A crossing is a negative sample followed by one at zero or above, so a sample of exactly
    // zero is not counted twice. Over one second the count is the frequency in Hz. The loop starts
    // at from + 1 because it looks back one sample, so a crossing at the very edge can be lost:
    // 999 instead of 1000.
    int crossings = 0;
    for (std::size_t i = from + 1; i < from + std::size_t(sampleRate); ++i)
        crossings += samples[i - 1] < 0 && samples[i] >= 0 ? 1 : 0;
    return crossings;
}

// Waits first for the name to be discovered, then adds it, then waits for a live signal. The waits
// use EXPECT because ASSERT cannot return from a function that has a result; a timeout is
// therefore recorded and the code goes on. The result is null when adding put nothing in the list,
// so callers must check it before use.
std::shared_ptr<ManagedVideoSource> addAndWaitForPictures(test::AppStateRig& rig, const QString& name)
{
    AppState& state = *rig.state;
    EXPECT_TRUE(test::waitUntil([&] { return state.availableNDISourcesToAdd().contains(name); }, std::chrono::seconds(20)));
    state.addNDISource(name);
    if (state.sources().empty())
        return nullptr;
    // The source just added is taken from the end of the list.
    auto managed = state.sources().back();
    EXPECT_TRUE(test::waitUntil([&] { return managed->signalState().isActive(); }, std::chrono::seconds(20)));
    return managed;
}

TEST(AppStateNDITest, ARecordedNDISourceHoldsItsPicturesAndItsTrackItsTone)
{
    // The skip is decided here, before the child process exists, so the test itself is reported as
    // skipped.
    if (!test::haveTool(QStringLiteral("ffprobe")))
        GTEST_SKIP() << "ffprobe missing";
    // The dynamic loader reads LD_LIBRARY_PATH when a process starts, so the folder must be in the
    // environment before the child is made. Setting it inside the child would come too late for
    // the loader.
    test::ScopedEnvironment libraryPath("LD_LIBRARY_PATH", test::fakeNDIFolder());
    KB_IN_CHILD_PROCESS({
        test::FakeNDINetwork network;
        network.write({{"sources",
                        {test::scriptedSource("Studio Cam", {{"toneHz", kNdiToneHz},
                                                             {"formats", {{{"width", 320}, {"height", 180},
                                                                           {"fps", 25}, {"audioChannels", 2}}}}})}}});
        test::AppStateRigOptions options;
        options.realMovies = true;
        test::AppStateRig rig(options);
        AppState& state = *rig.state;
        state.setUp();
        ASSERT_TRUE(state.ndiFinder().available());
        ASSERT_TRUE(test::waitUntil([&] { return state.audioEngine().isRunning(); }, std::chrono::seconds(20)));

        const auto managed = addAndWaitForPictures(rig, QStringLiteral("Studio Cam"));
        ASSERT_TRUE(managed);
        state.cut(managed->id());
        AudioCaptureEngine& engine = state.audioEngine();
        ASSERT_TRUE(test::waitUntil([&] { return !engine.networkAudioDevices().empty(); }, std::chrono::seconds(20)));
        ASSERT_FALSE(engine.tracks().empty());
        const auto& track = engine.tracks().back();
        track->setInput(AudioInputSelection{QStringLiteral("ndi:Studio Cam"), 0});
        ASSERT_TRUE(test::waitUntil([&] { return track->resolvedInput().has_value(); }, std::chrono::seconds(20)));
        ASSERT_TRUE(track->isArmed());

        ASSERT_TRUE(rig.startRecording());
        QTest::qWait(4000);
        const fs::path folder = rig.stopRecording(std::chrono::seconds(120));
        const auto manifest = test::readRecord(folder);
        ASSERT_TRUE(manifest);

        const auto video = std::find_if(manifest->videoTracks.begin(), manifest->videoTracks.end(),
                                        [](const auto& t) { return t.sourceName == "Studio Cam"; });
        ASSERT_NE(video, manifest->videoTracks.end());
        const auto probed = test::probe(QString::fromStdString((folder / video->fileName).string()));
        ASSERT_TRUE(probed);
        const auto* stream = test::streamOf(*probed, "video");
        ASSERT_TRUE(stream);
        EXPECT_EQ((*stream)["width"], 320);
        EXPECT_EQ((*stream)["height"], 180);
        // About 3 s after the recording's zero at 25 pictures a second.
        const int pictures = std::stoi((*stream)["nb_read_frames"].get<std::string>());
        EXPECT_GE(pictures, 60);
        EXPECT_LE(pictures, 110);
        EXPECT_EQ(pictures, video->appendedFrames.value_or(-1));

        int tonedFiles = 0;
        for (const auto& audio : manifest->audioTracks) {
            // Each audio file is read, not just the one expected to hold the tone, because the
            // test also has to show that the tone reached no other track.
            const auto wav = test::readWav(folder / audio.fileName);
            ASSERT_TRUE(wav) << audio.fileName;
            // Counts from 981 to 1019 pass. Silence gives 0 crossings, which is 1000 away, so a
            // quiet track is left out rather than failed. Only the first channel is looked at.
            if (std::abs(toneFrequency(wav->samples[0], wav->sampleRate) - kNdiToneHz) < 20) {
                ++tonedFiles;
                // The tone's peak has to lie between 0.48 and 0.52. A gain applied on the way, or
                // a second input mixed in, would push it outside.
                const auto peak = std::max_element(wav->samples[0].begin(), wav->samples[0].end());
                EXPECT_NEAR(*peak, 0.5, 0.02) << audio.fileName;
            }
        }
        EXPECT_EQ(tonedFiles, 1);
        state.shutdown();
    });
}

// The scripted sender disappears after 25 frames, so the source has to be seen active first and
// without a signal afterwards. The helper covers the first half; the wait on the signal kind
// covers the second.
TEST(AppStateNDITest, ASenderThatLeavesMidStreamLeavesThePlaceholder)
{
    test::ScopedEnvironment libraryPath("LD_LIBRARY_PATH", test::fakeNDIFolder());
    KB_IN_CHILD_PROCESS({
        test::FakeNDINetwork network;
        network.write({{"sources", {test::scriptedSource("Brief", {{"vanishAfterFrames", 25}})}}});
        test::AppStateRig rig;
        AppState& state = *rig.state;
        state.setUp();
        const auto managed = addAndWaitForPictures(rig, QStringLiteral("Brief"));
        ASSERT_TRUE(managed);
        ASSERT_TRUE(test::waitUntil([&] { return managed->signalState().kind() == VideoSignalState::Kind::noSignal; },
                                    std::chrono::seconds(20)));
        // The wall then shows the "NO SIGNAL" picture in place of the last received one.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                // The store may hold nothing yet, so the optional is tested before its buffer is
                // read. The width tells the two kinds of picture apart, and it is polled because
                // the placeholder can arrive after the signal state has changed.
                const auto latest = managed->frameStore()->latest();
                return latest && latest->pixelBuffer->width() == ManagedVideoSource::kPlaceholderWidth;
            },
            std::chrono::seconds(20)));
        state.shutdown();
    });
}

} // namespace
} // namespace kb
