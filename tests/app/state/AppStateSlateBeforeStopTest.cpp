// A sync slate in the last moments of a recording, as the operator (or a controller)
// gives it: the slate, then Stop a moment later, through the application state, with two
// test patterns, the virtual input and real files. Read back from the files: the white
// flash in one slot of every movie and the 1 kHz tone in that slot of every WAV file, the
// record ending with its longest file and the Premiere sequence with its longest clip.
// Skipped without ffmpeg.

#include "AppStateTestSupport.h"
#include "MovieTools.h"
#include "RecordingTestSupport.h"

#include "capture/audio/AudioCaptureEngine.h"
#include "platform/HostClock.h"
#include "project/MediaDurations.h"
#include "project/SessionFolders.h"
#include "project/SessionManifest.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>

namespace kb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double kFPS = 25;

// The amplitude of a 1 kHz sine in samples [from, to) of `samples` at `rate`; 0 when the
// file does not hold them all (a short window would take the input's own tone for it).
double toneAmplitude(const std::vector<float>& samples, std::int64_t from, std::int64_t to, double rate)
{
    if (from < 0 || to > std::int64_t(samples.size()) || to <= from)
        return 0;
    double s = 0;
    double c = 0;
    const double w = 2 * std::numbers::pi * 1000 / rate;
    for (std::int64_t i = from; i < to; ++i) {
        s += samples[std::size_t(i)] * std::sin(w * double(i));
        c += samples[std::size_t(i)] * std::cos(w * double(i));
    }
    return 2 * std::hypot(s, c) / double(to - from);
}

// The number inside the first <tag>…</tag> at or after `from` in `text`, or -1.
std::int64_t numberAfter(const std::string& text, const std::string& tag, std::size_t from)
{
    const std::size_t at = text.find("<" + tag + ">", from);
    return at == std::string::npos ? -1 : std::stoll(text.substr(at + tag.size() + 2));
}

struct StopCase {
    const char* name;
    // Stop when the host clock is this many frames past the slate's slot; none: at once
    // after asking for the slate (its slot then lies 0.3 s ahead).
    std::optional<int> framesAfterSlot;
};

void PrintTo(const StopCase& c, std::ostream* out)
{
    *out << c.name;
}

class AppStateSlateBeforeStopTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(AppStateSlateBeforeStopTest, TheSlateIsInEveryFileAndTheRecordEndsWithTheMedia)
{
    if (!test::haveTool(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffmpeg is missing";
    test::AppStateRigOptions options;
    options.realMovies = true;
    test::AppStateRig rig(options);
    AppState& state = *rig.state;
    state.setUp();
    ASSERT_TRUE(test::waitUntil([&] { return state.audioEngine().isRunning(); }, 20s));
    state.addTestPatternSource(320, 180, kFPS);
    state.addTestPatternSource(320, 180, kFPS);
    for (const auto& source : state.sources())
        ASSERT_TRUE(test::waitUntil([&] { return source->frameStore()->latest().has_value(); }, 20s));

    ASSERT_TRUE(rig.startRecording()) << state.recorder().lastErrorText().toStdString();
    const fs::path folder = state.recorder().sessionFolderPath().toStdString();
    const auto first = SessionManifest::read(folder);
    ASSERT_TRUE(first);
    const double zero = first->recordStart.hostSeconds;
    ASSERT_TRUE(test::waitUntil([&] { return HostClock::now() >= zero + 1.0; }, 10s));
    state.insertSyncMarker();
    ASSERT_TRUE(state.recorder().lastSyncMarkerOffset());
    const double offset = *state.recorder().lastSyncMarkerOffset();
    const std::int64_t slot = std::llround(offset * kFPS);
    if (const auto frames = GetParam().framesAfterSlot)
        ASSERT_TRUE(test::waitUntil([&] { return HostClock::now() >= zero + offset + *frames / kFPS; }, 10s));
    ASSERT_EQ(rig.stopRecording(120s), folder);

    const auto record = SessionManifest::read(folder);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->syncMarkers, std::vector<double>{offset});
    double mediaEnd = 0;

    // Every movie: one white picture, in the slate's slot.
    std::vector<SessionManifest::VideoTrack> movies = record->videoTracks;
    ASSERT_TRUE(record->programTrack);
    movies.push_back(*record->programTrack);
    for (const auto& movie : movies) {
        const fs::path path = folder / movie.fileName;
        const double start = movie.firstFrameOffsetSeconds.value_or(0);
        const auto whites = test::whitePictureTimes(QString::fromStdString(path.string()));
        ASSERT_TRUE(whites) << movie.fileName;
        std::vector<std::int64_t> whiteSlots;
        for (const double t : *whites)
            whiteSlots.push_back(std::llround((start + t) * kFPS));
        EXPECT_EQ(whiteSlots, std::vector<std::int64_t>{slot}) << movie.fileName;
        const auto length = MediaDurations::movieLength(path);
        ASSERT_TRUE(length) << movie.fileName;
        mediaEnd = std::max(mediaEnd, start + length->seconds());
    }

    // Every WAV file: the whole tone in the slate's slot, none in the slots beside it.
    ASSERT_FALSE(record->audioTracks.empty());
    for (const auto& track : record->audioTracks) {
        const auto wav = test::readWav(folder / track.fileName);
        ASSERT_TRUE(wav) << track.fileName;
        const double rate = wav->sampleRate;
        const double start = track.firstSampleOffsetSeconds.value_or(0);
        const auto sampleOf = [&](std::int64_t s) { return std::llround((double(s) / kFPS - start) * rate); };
        for (const auto& channel : wav->samples) {
            EXPECT_NEAR(toneAmplitude(channel, sampleOf(slot), sampleOf(slot + 1), rate), 0.25, 0.02) << track.fileName;
            EXPECT_LT(toneAmplitude(channel, sampleOf(slot - 1), sampleOf(slot), rate), 0.02) << track.fileName;
            EXPECT_LT(toneAmplitude(channel, sampleOf(slot + 1), sampleOf(slot + 2), rate), 0.02) << track.fileName;
        }
        mediaEnd = std::max(mediaEnd, start + double(wav->samples.at(0).size()) / rate);
    }

    // The record, the summary and the Premiere sequence end with the longest file.
    ASSERT_TRUE(record->durationSeconds);
    EXPECT_NEAR(*record->durationSeconds, mediaEnd, 1e-6);
    QFile premiere(QString::fromStdString(
        (folder / SessionFolders::projects() / (record->sessionName + " (Premiere).xml")).string()));
    ASSERT_TRUE(premiere.open(QIODevice::ReadOnly));
    const std::string xml = premiere.readAll().toStdString();
    const std::size_t sequence = xml.find("<sequence");
    ASSERT_NE(sequence, std::string::npos);
    const std::int64_t sequenceFrames = numberAfter(xml, "duration", sequence);
    std::int64_t longestClipEnd = 0;
    for (std::size_t at = xml.find("<end>", sequence); at != std::string::npos; at = xml.find("<end>", at + 1))
        longestClipEnd = std::max(longestClipEnd, numberAfter(xml, "end", at));
    EXPECT_LE(std::abs(sequenceFrames - longestClipEnd), 1) << sequenceFrames << " against " << longestClipEnd;
    // A few frames past the slate at most.
    EXPECT_LT(mediaEnd, offset + 8 / kFPS);
    state.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Stop, AppStateSlateBeforeStopTest,
                         ::testing::Values(StopCase{"RightAfterAskingForTheSlate", std::nullopt},
                                           StopCase{"OneFrameAfterItsSlot", 1}, StopCase{"TwoFramesAfterItsSlot", 2},
                                           StopCase{"FiveFramesAfterItsSlot", 5}),
                         [](const ::testing::TestParamInfo<StopCase>& param) { return std::string(param.param.name); });

} // namespace
} // namespace kb
