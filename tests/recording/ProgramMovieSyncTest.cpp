// The program movie's picture and sound against the recording's time, in real H.264
// movies read back with ffprobe and ffmpeg: whenever the sound starts and however far
// ahead of the pictures it reaches the writer, the first picture sits at the movie's 0
// for one whole frame, a white picture at its own slot, and every sample at its own time
// (silence before the sound began).

#include "recording/ProgramWriter.h"

#include "MovieTools.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <numbers>
#include <ostream>

namespace kb {
namespace {
namespace programsync { // its own names in a unity batch

using Clock = std::chrono::system_clock;
constexpr double kZero = 3000.0;
constexpr double kFps = 25.0;
constexpr double kRate = 48000.0;
constexpr int kBlock = 1024;
constexpr int kFirstSlot = 2;   // the program's first picture: 0.08 s after the zero
constexpr int kWhiteSlot = 20;  // a white picture 0.72 s into the movie
constexpr int kLastSlot = 52;
constexpr double kFirstPicture = kFirstSlot / kFps;

// The sound handed to the writer: a 1 kHz sine on the recording's time from `start`
// seconds after the zero (left), inverted on the right.
float soundAt(double secondsFromZero)
{
    return 0.25f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000 * secondsFromZero));
}

struct SoundCase {
    const char* name;
    double startFromPicture; // seconds; negative: before the first picture
    double handedAhead;      // seconds of sound handed over before the picture of that time
};

void PrintTo(const SoundCase& c, std::ostream* out)
{
    *out << c.name;
}

class ProgramMovieSyncTable : public ::testing::TestWithParam<SoundCase> {};

void record(const QString& path, const SoundCase& c)
{
    VideoEncodingSettings encoding;
    encoding.codec = VideoCodecOption::h264; // its encoder holds pictures back a while
    encoding.quality.frameRate = RecordingQuality::FrameRateOption::fps25;
    ProgramWriter writer(path, encoding, kZero, Clock::now(), kRate, kFps, MovieSize{320, 180});
    double next = kFirstPicture + c.startFromPicture;
    const auto soundUntil = [&](double secondsFromZero) {
        for (; next + kBlock / kRate <= secondsFromZero; next += kBlock / kRate) {
            std::vector<float> block(2 * kBlock);
            for (int i = 0; i < kBlock; ++i) {
                block[std::size_t(i) * 2] = soundAt(next + i / kRate);
                block[std::size_t(i) * 2 + 1] = -soundAt(next + i / kRate);
            }
            writer.appendAudio(std::move(block), kBlock, kZero + next);
        }
    };
    for (int slot = kFirstSlot; slot <= kLastSlot; ++slot) {
        ASSERT_TRUE(test::waitUntil([&] { return writer.pendingCount() < writer.maxPendingFrames(); },
                                    std::chrono::seconds(30)));
        soundUntil(slot / kFps + c.handedAhead);
        auto picture = slot == kWhiteSlot ? test::solidBuffer(320, 180, 0xFFFFFFFF)
                                          : test::testPatternPicture(320, 180, slot, kFps);
        writer.appendVideo(VideoFrame{std::move(picture), kZero + slot / kFps});
    }
    soundUntil((kLastSlot + 1) / kFps + 0.5);
    std::promise<void> done;
    auto finished = done.get_future();
    writer.finish([&done] { done.set_value(); });
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    ASSERT_FALSE(writer.failed());
    EXPECT_EQ(writer.firstFrameOffset(), std::optional<double>(kFirstPicture));
}

TEST_P(ProgramMovieSyncTable, PictureAndSoundKeepTheRecordingsTime)
{
    if (!test::haveTool(QStringLiteral("ffprobe")) || !test::haveTool(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffprobe or ffmpeg missing";
    const SoundCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Program.mov"));
    ASSERT_NO_FATAL_FAILURE(record(path, c));

    // The first picture lasts one frame from 0: nothing moved the pictures early.
    const auto packets = test::firstVideoPackets(path, 3);
    ASSERT_TRUE(packets);
    ASSERT_GE(packets->size(), 2u);
    EXPECT_NEAR(packets->at(0).pts, 0.0, 1e-6);
    EXPECT_NEAR(packets->at(0).duration, 1 / kFps, 1e-6);
    EXPECT_NEAR(packets->at(1).pts, 1 / kFps, 1e-6);
    const auto whites = test::whitePictureTimes(path);
    ASSERT_TRUE(whites);
    ASSERT_EQ(whites->size(), 1u);
    EXPECT_NEAR(whites->front(), (kWhiteSlot - kFirstSlot) / kFps, 1e-6);

    // Sample k of the movie is the sound of time kFirstPicture + k / kRate, or silence
    // before the sound began.
    const auto sound = test::decodedSound(path);
    ASSERT_TRUE(sound);
    const std::size_t frames = sound->size() / 2;
    ASSERT_GE(frames, std::size_t((kLastSlot - kFirstSlot) / kFps * kRate));
    const auto silentFrames = static_cast<std::size_t>(std::max(0.0, std::round(c.startFromPicture * kRate)));
    std::size_t wrong = 0;
    std::size_t firstWrong = 0;
    for (std::size_t k = 0; k < frames; ++k) {
        const float expected = k < silentFrames ? 0.0f : soundAt(kFirstPicture + double(k) / kRate);
        if (std::abs((*sound)[2 * k] - expected) > 1e-4f || std::abs((*sound)[2 * k + 1] + expected) > 1e-4f) {
            if (wrong++ == 0)
                firstWrong = k;
        }
    }
    EXPECT_EQ(wrong, 0u) << "first wrong sample " << firstWrong << " of " << frames;
}

INSTANTIATE_TEST_SUITE_P(
    SoundStarts, ProgramMovieSyncTable,
    ::testing::Values(SoundCase{"BeforeThePictureInStep", -0.3, 0.0},
                      SoundCase{"BeforeThePictureHandedWellAhead", -0.3, 0.2},
                      SoundCase{"SixMillisecondsAfterThePicture", 0.006, 0.0},
                      SoundCase{"TwoFramesAfterThePicture", 0.087, 0.0}),
    [](const ::testing::TestParamInfo<SoundCase>& testCase) { return std::string(testCase.param.name); });

} // namespace programsync
} // namespace
} // namespace kb
