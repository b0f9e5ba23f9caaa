/*
 * Pins the arithmetic and the wording of the warnings about a disk or video encoder that is too
 * slow for a recording. The functions are called with plain values and keep nothing between calls,
 * so the tests need no rig and can run in any order. The file count comes first, the required
 * rates follow from it, and a warning is the comparison of such a rate with a measured one. The
 * last test covers how a measured disk speed is shown as text.
 */
#include "app/seams/AbstractDiskSpeedTester.h"
#include "app/state/RecordingLoad.h"

#include <gtest/gtest.h>

namespace kb {
namespace {

using Resolution = RecordingQuality::ResolutionOption;
using Rate = RecordingQuality::FrameRateOption;

RecordingQuality quality(Resolution resolution, Rate rate)
{
    RecordingQuality q;
    q.resolution = resolution;
    q.frameRate = rate;
    return q;
}

TEST(RecordingLoadTest, RequiredRateCountsMoviesAndTracks)
{
    // Two armed sources and two recorded tracks (stereo counts once) at 48 kHz.
    EXPECT_EQ(RecordingLoad::videoFileCount(2, 4), 3);
    // Video needs 3 × 1,000,000 and audio adds 288,000, so 3,288,000 bytes per second. In the
    // second case there are no tracks and only the video part remains.
    EXPECT_DOUBLE_EQ(RecordingLoad::requiredWriteBytesPerSecond(1e6, 3, 2, 48000), 3e6 + 48000 * 2 * 3);
    // Nothing armed among four sources: all four plus the program.
    EXPECT_EQ(RecordingLoad::videoFileCount(0, 4), 5);
    EXPECT_DOUBLE_EQ(RecordingLoad::requiredWriteBytesPerSecond(1e6, 5, 0, 48000), 5e6);
}

TEST(RecordingLoadTest, DiskWarningBelowOneAndAHalfTimesTheNeed)
{
    // The limit itself still passes: 150 MB/s against a need of 100 is exactly 1.5 times and stays
    // quiet, 149.9 warns. A missing measurement, no sources or a need of zero gives no warning,
    // however slow the disk.
    struct Case {
        std::optional<double> measured;
        std::int64_t sources;
        double required;
        bool warns;
    };
    for (const auto& c : {Case{150e6, 2, 100e6, false}, Case{149.9e6, 2, 100e6, true}, Case{std::nullopt, 2, 100e6, false},
                          Case{1e3, 0, 100e6, false}, Case{1e3, 2, 0, false}}) {
        const auto warning = RecordingLoad::diskSpeedWarning(c.measured, c.sources, c.required);
        EXPECT_EQ(warning.has_value(), c.warns) << c.measured.value_or(-1) << " " << c.required;
    }
    // The margin decides whether to warn but is not quoted: 80 is below 150, yet the text names
    // the plain need of 100 MB/s.
    EXPECT_EQ(RecordingLoad::diskSpeedWarning(80e6, 1, 100e6),
              QStringLiteral("The disk may be too slow: measured 80 MB/s, the recording needs ~100 MB/s \u2013 choose "
                             "a faster disk or lower quality"));
}

TEST(RecordingLoadTest, EncoderWarningsAndTheirAdvice)
{
    const auto h264 = VideoCodecOption::h264;
    const auto hevc = VideoCodecOption::hevc;
    const auto q = quality(Resolution::hd1080, Rate::fps50);
    // Three files of 1080p50 need 150 fps: above 100 × 1.05, not above 143 × 1.05.
    const auto slow = RecordingLoad::encoderCapacityWarning(h264, q, 2, 3, {{h264, 100}});
    ASSERT_TRUE(slow);
    EXPECT_EQ(*slow, QStringLiteral("The H.264 encoder may be too slow: this computer manages ~100 fps in total at "
                                    "1080p, the recording needs 150 fps (3 files \u00d7 50 fps) \u2013 reduce the "
                                    "number of sources, resolution or frame rate"));
    EXPECT_FALSE(RecordingLoad::encoderCapacityWarning(h264, q, 2, 3, {{h264, 143}}));

    // HEVC is recommended only when it was measured faster than H.264.
    const auto faster = RecordingLoad::encoderCapacityWarning(h264, q, 2, 3, {{h264, 100}, {hevc, 400}});
    ASSERT_TRUE(faster);
    EXPECT_TRUE(faster->endsWith(QStringLiteral("\u2013 switch to HEVC (separate, much faster encoder) or lower the "
                                                "frame rate")));
    // Here HEVC was measured at 60 against 100 for H.264, so switching would make things worse and
    // the general advice is given.
    const auto slower = RecordingLoad::encoderCapacityWarning(h264, q, 2, 3, {{h264, 100}, {hevc, 60}});
    ASSERT_TRUE(slower);
    EXPECT_FALSE(slower->contains(QStringLiteral("HEVC")));

    // HEVC, automatic size and rate: 1080p at 50 per file.
    const auto automatic = RecordingLoad::encoderCapacityWarning(hevc, quality(Resolution::automatic, Rate::automatic),
                                                                 1, 2, {{hevc, 50.9}});
    ASSERT_TRUE(automatic);
    EXPECT_TRUE(automatic->startsWith(QStringLiteral("The HEVC (H.265) encoder may be too slow: this computer "
                                                     "manages ~50 fps in total at 1080p, the recording needs 100 fps "
                                                     "(2 files \u00d7 50 fps)")));
    EXPECT_TRUE(automatic->endsWith(QStringLiteral("reduce the number of sources, resolution or frame rate")));

    // No warning for ProRes, without sources or without a measurement of the codec.
    EXPECT_FALSE(RecordingLoad::encoderCapacityWarning(VideoCodecOption::proRes422, q, 2, 3, {{h264, 1}}));
    EXPECT_FALSE(RecordingLoad::encoderCapacityWarning(h264, q, 0, 1, {{h264, 1}}));
    EXPECT_FALSE(RecordingLoad::encoderCapacityWarning(h264, q, 2, 3, {{hevc, 1}}));
}

// The need is expressed in 1080p frames, scaled by picture area. 2160p has four times the pixels,
// so 25 fps counts as 100. 720p has 4/9 of them, so 60 fps counts as 26.67, or 53.33 for the two
// files. framesPerSecond stays the unscaled rate.
TEST(RecordingLoadTest, EncoderLoadTables)
{
    struct Case {
        Resolution resolution;
        Rate rate;
        double neededPerFile;
        double fps;
    };
    for (const auto& c : {Case{Resolution::automatic, Rate::automatic, 50, 50}, Case{Resolution::uhd2160, Rate::fps25, 100, 25},
                          Case{Resolution::hd1080, Rate::fps30, 30, 30}, Case{Resolution::hd720, Rate::fps60, 26.6666666, 60}}) {
        const auto load = RecordingLoad::encoderLoad(quality(c.resolution, c.rate), 2);
        EXPECT_NEAR(load.neededFPS1080, 2 * c.neededPerFile, 1e-3);
        EXPECT_EQ(load.framesPerSecond, c.fps);
        EXPECT_EQ(load.files, 2);
    }
}

TEST(DiskSpeedFormatTest, FileStyleByteCounts)
{
    struct Case {
        double bytesPerSecond;
        const char* text;
    };
    // Units are decimal and precision grows with the unit: whole KB, one decimal for MB, two for
    // GB, without trailing zeros. Bytes are cut off (999.9 gives 999), larger units are rounded,
    // and 999,600 moves up to 1 MB instead of showing 1000 KB.
    for (const auto& c : {Case{0, "0 bytes/s"}, Case{1, "1 byte/s"}, Case{999.9, "999 bytes/s"}, Case{1500, "2 KB/s"},
                          Case{999'600, "1 MB/s"}, Case{312'456'789, "312.5 MB/s"}, Case{150'000'000, "150 MB/s"},
                          Case{1'250'000'000, "1.25 GB/s"}, Case{2'000'000'000, "2 GB/s"}}) {
        EXPECT_EQ(AbstractDiskSpeedTester::format(c.bytesPerSecond), QString::fromUtf8(c.text)) << c.bytesPerSecond;
    }
}

} // namespace
} // namespace kb
