// A guest of the fake call through the application state into a recording: its own movie
// and WAV file, a tile that outlasts its departure until the stop, and a movie on the
// session's clock when the guest was there before the recording started.

#include "AppStateTestSupport.h"
#include "MovieTools.h"
#include "RecordingTestSupport.h"

#include "call/CallClient.h"
#include "call/fake/FakeCall.h"
#include "project/Timecode.h"
#include "recording/RecordingQuality.h"
#include "capture/audio/AudioCaptureEngine.h"
#include "support/TestSupport.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace kb {
namespace {

namespace fs = std::filesystem;

constexpr double kGuestToneHz = 660;
constexpr auto kGuestWait = std::chrono::seconds(30);

// Upward zero crossings, and the root mean square, of one second from 0.5 s in.
struct ToneFigures {
    double frequencyHz = 0;
    double rms = 0;
};

ToneFigures toneFigures(const std::vector<float>& samples, int sampleRate)
{
    const std::size_t from = std::size_t(sampleRate / 2);
    const std::size_t to = from + std::size_t(sampleRate);
    ToneFigures figures;
    if (samples.size() < to)
        return figures;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) {
        figures.frequencyHz += i > from && samples[i - 1] < 0 && samples[i] >= 0 ? 1 : 0;
        sum += double(samples[i]) * double(samples[i]);
    }
    figures.rms = std::sqrt(sum / double(sampleRate));
    return figures;
}

TEST(CallRecordingTest, AGuestWhoJoinsARecordingGetsItsOwnFilesAndKeepsItsTileToTheStop)
{
    if (!test::haveTool(QStringLiteral("ffprobe")))
        GTEST_SKIP() << "ffprobe missing";
    FakeCall::Options call;
    call.guestJoinDelay = std::chrono::milliseconds(200);
    // Small pictures keep the encoders light on a two-core machine.
    call.feed.width = 320;
    call.feed.height = 180;
    call.feed.toneHz = kGuestToneHz;
    call.feed.toneAmplitude = 0.5f;
    test::AppStateRigOptions options;
    options.realMovies = true;
    options.makeCallClient = [call](UserDefaults&) -> std::unique_ptr<AbstractCallClient> {
        return FakeCall::makeClient(call);
    };
    test::AppStateRig rig(options);
    AppState& state = *rig.state;
    state.setUp();
    ASSERT_TRUE(test::waitUntil([&] { return state.audioEngine().isRunning(); }, kGuestWait));
    state.addTestPatternSource(320, 180, 25);
    ASSERT_EQ(state.sources().size(), 1u);
    const auto pattern = state.sources().front();
    ASSERT_TRUE(test::waitUntil([&] { return pattern->frameStore()->latest().has_value(); }, kGuestWait));
    ASSERT_TRUE(rig.startRecording()) << state.recorder().lastErrorText().toStdString();

    state.startCall();
    ASSERT_TRUE(state.callClient());
    ASSERT_TRUE(test::waitUntil([&] { return state.sources().size() == 2; }, kGuestWait))
        << state.callClient()->errorMessageText().toStdString();
    const auto guest = state.sources().back();
    EXPECT_EQ(guest->source()->kind(), VideoSourceKind::call);
    EXPECT_TRUE(guest->isArmedForRecording());
    EXPECT_EQ(state.programSourceID(), pattern->id()); // the program stays where it was
    ASSERT_TRUE(test::waitUntil([&] { return guest->signalState().isActive(); }, kGuestWait));
    QTest::qWait(3000);

    FakeCall* fake = FakeCall::of(state.callClient());
    ASSERT_TRUE(fake);
    fake->guestLeaves();
    const auto* client = qobject_cast<CallClient*>(state.callClient());
    ASSERT_TRUE(client);
    ASSERT_TRUE(test::waitUntil([&] { return client->guests().empty(); }, kGuestWait));
    EXPECT_EQ(state.sources().size(), 2u); // the tile stays while the recording runs
    QTest::qWait(500);
    EXPECT_EQ(state.sources().size(), 2u);

    const fs::path folder = rig.stopRecording(std::chrono::seconds(120));
    EXPECT_EQ(state.sources().size(), 1u); // and goes with the stop
    const auto manifest = test::readRecord(folder);
    ASSERT_TRUE(manifest);

    const std::string guestName = guest->name().toStdString();
    const auto video = std::find_if(manifest->videoTracks.begin(), manifest->videoTracks.end(),
                                    [&](const auto& t) { return t.sourceName == guestName; });
    ASSERT_NE(video, manifest->videoTracks.end()) << guestName;
    const auto probed = test::probe(QString::fromStdString((folder / video->fileName).string()));
    ASSERT_TRUE(probed);
    const auto* stream = test::streamOf(*probed, "video");
    ASSERT_TRUE(stream);
    EXPECT_EQ((*stream)["width"], 320);
    EXPECT_EQ((*stream)["height"], 180);
    // The guest was in for about 3.5 s at 25 pictures a second.
    const int pictures = std::stoi((*stream)["nb_read_frames"].get<std::string>());
    EXPECT_GE(pictures, 50);
    // Pictures the guest was late with are repeated to keep the grid: the movie holds both.
    EXPECT_EQ(pictures, video->appendedFrames.value_or(-1) + video->duplicatedFrames.value_or(0));

    const auto audio = std::find_if(manifest->audioTracks.begin(), manifest->audioTracks.end(), [&](const auto& t) {
        return QString::fromStdString(t.channelName).contains(QLatin1String("Test Guest"));
    });
    ASSERT_NE(audio, manifest->audioTracks.end());
    const auto wav = test::readWav(folder / audio->fileName);
    ASSERT_TRUE(wav) << audio->fileName;
    ASSERT_FALSE(wav->samples.empty());
    const ToneFigures tone = toneFigures(wav->samples[0], wav->sampleRate);
    EXPECT_NEAR(tone.frequencyHz, kGuestToneHz, 30);
    // A sine of peak 0.5 has an RMS of 0.354; gaps in the delivery would lower it.
    EXPECT_NEAR(tone.rms, 0.5 / std::sqrt(2.0), 0.06);

    state.stopCall();
    state.shutdown();
}

// A guest in the call before the recording starts: after a test pattern, whose rate the
// session takes; alone, when its 25 pictures a second come in bursts of three (as a
// congested network and a busy machine hand them over), the session takes the steady
// standard rate of its last seconds, not a momentary measurement; alone with the rate
// named in the recording settings, that rate. Its movie is on the session's grid, as long
// as the recording, and its timecode is the session's.
TEST(CallRecordingTest, AGuestPresentAtTheStartIsRecordedOnTheSessionsClock)
{
    if (!test::haveTool(QStringLiteral("ffprobe")))
        GTEST_SKIP() << "ffprobe missing";
    const struct {
        const char* name;
        bool patternFirst;
        int burst;
        RecordingQuality::FrameRateOption rate;
        double timeline;
    } cases[] = {
        {"after a test pattern", true, 1, RecordingQuality::FrameRateOption::automatic, 25},
        {"alone, in bursts", false, 3, RecordingQuality::FrameRateOption::automatic, 25},
        {"alone, the settings' rate", false, 3, RecordingQuality::FrameRateOption::fps30, 30},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCall::Options call;
        call.guestJoinDelay = std::chrono::milliseconds(100);
        call.feed.width = 320;
        call.feed.height = 180;
        call.feed.burst = c.burst;
        test::AppStateRigOptions options;
        options.realMovies = true;
        options.makeCallClient = [call](UserDefaults&) -> std::unique_ptr<AbstractCallClient> {
            return FakeCall::makeClient(call);
        };
        test::AppStateRig rig(options);
        AppState& state = *rig.state;
        RecordingQuality quality = state.settings().quality();
        quality.frameRate = c.rate;
        state.settings().setQuality(quality);
        state.setUp();
        ASSERT_TRUE(test::waitUntil([&] { return state.audioEngine().isRunning(); }, kGuestWait));
        if (c.patternFirst)
            state.addTestPatternSource(320, 180, 25);
        state.startCall();
        const std::size_t expected = c.patternFirst ? 2 : 1;
        ASSERT_TRUE(test::waitUntil([&] { return state.sources().size() == expected; }, kGuestWait));
        const auto guest = state.sources().back();
        ASSERT_TRUE(test::waitUntil([&] { return guest->source()->nominalFPS().has_value(); }, kGuestWait));
        // More than the two seconds a steady rate needs.
        QTest::qWait(2500);
        guest->setArmedForRecording(true);
        ASSERT_TRUE(rig.startRecording()) << state.recorder().lastErrorText().toStdString();
        QTest::qWait(3000);
        const fs::path folder = rig.stopRecording(std::chrono::seconds(120));
        state.stopCall();

        const auto manifest = test::readRecord(folder);
        ASSERT_TRUE(manifest && manifest->durationSeconds && manifest->timecodeStartFrames);
        const double timeline = manifest->timelineFPSOrDefault();
        EXPECT_EQ(timeline, c.timeline);
        const std::string guestName = guest->name().toStdString();
        const auto video = std::find_if(manifest->videoTracks.begin(), manifest->videoTracks.end(),
                                        [&](const auto& t) { return t.sourceName == guestName; });
        ASSERT_NE(video, manifest->videoTracks.end());
        const auto probed = test::probe(QString::fromStdString((folder / video->fileName).string()));
        ASSERT_TRUE(probed);
        const auto* stream = test::streamOf(*probed, "video");
        ASSERT_TRUE(stream);
        const Timecode::FrameRational grid = Timecode::rational(timeline);
        EXPECT_EQ(stream->value("r_frame_rate", ""), std::to_string(grid.timescale) + "/" + std::to_string(grid.value));
        // As long as the program, the recording's own movie, from its first picture on.
        ASSERT_TRUE(manifest->programTrack);
        const auto program = test::probe(QString::fromStdString((folder / manifest->programTrack->fileName).string()));
        ASSERT_TRUE(program);
        const auto* programStream = test::streamOf(*program, "video");
        ASSERT_TRUE(programStream);
        const double length = std::stod(stream->value("duration", "0"));
        EXPECT_NEAR(length + video->firstFrameOffsetSeconds.value_or(0),
                    std::stod(programStream->value("duration", "0")), 0.2);
        const auto* timecode = test::streamOf(*probed, "data");
        ASSERT_TRUE(timecode);
        EXPECT_EQ(timecode->value("tags", nlohmann::json::object()).value("timecode", ""),
                  Timecode::string(Timecode::fileStartFrames(*manifest->timecodeStartFrames,
                                                             video->firstFrameOffsetSeconds, timeline),
                                   timeline));
        state.shutdown();
    }
}

} // namespace
} // namespace kb
