/*
 * Pins how a codec and a quality choice become bit rates, size estimates and encoder settings, and
 * how the quality choice is written to and read from JSON. Most expectations sit in tables of
 * cases that a loop runs through. The target rate is asked for a given picture size, while the
 * per-stream estimate takes no size and has to work from the chosen resolution. No test leaves
 * state behind, so they can run in any order.
 */
#include "recording/VideoEncodingSettings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kb {
namespace {

using Quality = RecordingQuality;
using Res = Quality::ResolutionOption;
using Rate = Quality::FrameRateOption;
using Preset = Quality::BitratePreset;

TEST(VideoCodecOptionTest, RawValuesAreTheDisplayNames)
{
    // Needs one name for each entry of kAllVideoCodecOptions, in the same order, because the loop
    // runs over that array and uses its index here.
    const char* names[] = {"ProRes 422", "ProRes 422 LT", "ProRes 422 Proxy", "HEVC (H.265)", "H.264"};
    for (std::size_t i = 0; i < kAllVideoCodecOptions.size(); ++i) {
        EXPECT_EQ(rawValue(kAllVideoCodecOptions[i]), QString::fromLatin1(names[i]));
        EXPECT_EQ(videoCodecOptionFromRawValue(QString::fromLatin1(names[i])), kAllVideoCodecOptions[i]);
    }
    // The lookup is exact: another case, a missing space or a shortened name gives no option
    // rather than the closest one.
    for (const char* other : {"h264", "h.264", "prores 422", "HEVC", ""})
        EXPECT_FALSE(videoCodecOptionFromRawValue(QString::fromLatin1(other))) << other;
}

TEST(VideoEncodingSettingsTest, BitRatesAndEstimates)
{
    // The width and height go to targetBitrate only. The bitrate is in bits per second, perStream
    // in bytes per second.
    struct Case {
        VideoCodecOption codec;
        Quality quality;
        int width, height;
        std::int64_t bitrate;
        double perStream;
    };
    // The low preset at 720p shows the scaling: 12'000'000 × (1280 × 720) / (1920 × 1080) is
    // 5'333'333, and half of that, with the fraction cut off, is 2'666'666. A manual rate of 35
    // counts with the custom preset and also with no preset at all, and it ignores the picture
    // size. Custom without a manual rate gives the same 12'000'000 as medium.
    const Case cases[] = {
        {VideoCodecOption::h264, {Res::hd1080, Rate::fps25, Preset::medium, {}}, 1920, 1080, 12'000'000, 1'500'000},
        {VideoCodecOption::hevc, {Res::uhd2160, Rate::fps50, Preset::high, {}}, 3840, 2160,
         static_cast<std::int64_t>(8'000'000.0 * 4 * std::pow(2.0, 0.6) * 2), 8'000'000.0 * 4 * std::pow(2.0, 0.6) * 2 / 8},
        {VideoCodecOption::hevc, {Res::hd1080, Rate::fps25, Preset::custom, 35.0}, 1280, 720, 35'000'000, 35'000'000.0 / 8},
        {VideoCodecOption::h264, {Res::hd1080, Rate::fps25, std::nullopt, 35.0}, 1920, 1080, 35'000'000, 35'000'000.0 / 8},
        {VideoCodecOption::h264, {Res::hd1080, Rate::fps25, Preset::custom, std::nullopt}, 1920, 1080, 12'000'000, 1'500'000},
        {VideoCodecOption::h264, {Res::hd720, Rate::fps25, Preset::low, {}}, 1280, 720, 2'666'666, 2'666'666.0 / 8},
        {VideoCodecOption::proRes422, {Res::automatic, Rate::automatic, {}, {}}, 1920, 1080,
         static_cast<std::int64_t>(50 * 1920.0 * 1080 * 2.83), 25 * 1920.0 * 1080 * 2.83 / 8},
    };
    for (const auto& c : cases) {
        const VideoEncodingSettings settings{c.codec, c.quality};
        // Compared exactly, so the expected values are cut to whole bits by the same kind of cast
        // and not rounded.
        EXPECT_EQ(settings.targetBitrate(c.width, c.height), c.bitrate) << rawValue(c.codec).toStdString();
        EXPECT_NEAR(settings.estimatedBytesPerSecondPerStream(), c.perStream, 1.0) << rawValue(c.codec).toStdString();
    }
}

TEST(VideoEncodingSettingsTest, OutputSettings)
{
    const VideoEncodingSettings h264Auto{VideoCodecOption::h264, {}};
    const auto a = h264Auto.videoOutputSettings(1280, 720);
    EXPECT_EQ(a.encoderName, QStringLiteral("libx264"));
    EXPECT_EQ(a.width, 1280);
    EXPECT_EQ(a.height, 720);
    // With the resolution left automatic the source size is kept, so nothing has to be fitted.
    EXPECT_FALSE(a.fitToSize);
    EXPECT_EQ(a.expectedFrameRate, 50);
    // A key frame comes at least every two seconds of the expected rate: 50 gives 100 here, and
    // further down 25 gives 50 and 30 gives 60.
    EXPECT_EQ(a.maxKeyFrameInterval, 100);
    EXPECT_EQ(a.averageBitRate, h264Auto.targetBitrate(1280, 720));
    // The estimate knows no source size, so an automatic resolution counts as 1920 × 1080 at 50
    // frames per second, even though the same settings were just asked for 1280 × 720.
    EXPECT_NEAR(h264Auto.estimatedBytesPerSecondPerStream(),
                estimatedBytesPerSecond(VideoCodecOption::h264, 1920, 1080, 50), 1.0);

    const auto b = VideoEncodingSettings{VideoCodecOption::h264, {Res::hd1080, Rate::fps25, Preset::medium, {}}}
                       .videoOutputSettings(1280, 720);
    // A chosen resolution wins over the 1280 × 720 source, which then has to be fitted into it.
    EXPECT_EQ(b.width, 1920);
    EXPECT_TRUE(b.fitToSize);
    EXPECT_EQ(b.expectedFrameRate, 25);
    EXPECT_EQ(b.maxKeyFrameInterval, 50);

    const auto hevc = VideoEncodingSettings{VideoCodecOption::hevc, {Res::hd720, Rate::fps30, {}, {}}}.videoOutputSettings(1920, 1080);
    EXPECT_EQ(hevc.encoderName, QStringLiteral("libx265"));
    // Apple's players expect this tag on HEVC in MP4 and MOV files and may refuse the alternative,
    // hev1.
    EXPECT_EQ(hevc.codecTag, QStringLiteral("hvc1"));
    EXPECT_EQ(hevc.maxKeyFrameInterval, 60);

    // These are the profile numbers of FFmpeg's ProRes encoders, where 0 is Proxy, 1 is LT and 2
    // is the standard 422.
    const struct {
        VideoCodecOption codec;
        int profile;
    } proRes[] = {{VideoCodecOption::proRes422, 2}, {VideoCodecOption::proRes422LT, 1}, {VideoCodecOption::proResProxy, 0}};
    for (const auto& p : proRes) {
        const auto c = VideoEncodingSettings{p.codec, {}}.videoOutputSettings(1080, 1920);
        EXPECT_EQ(c.encoderName, QStringLiteral("prores"));
        EXPECT_EQ(c.proResProfile, p.profile);
        EXPECT_EQ(c.pixelFormat, QStringLiteral("yuv422p10le"));
        EXPECT_EQ(c.width, 1080); // the source size
        // ProRes gets no rate to aim for; the profile is what sets its quality here.
        EXPECT_FALSE(c.averageBitRate);
        EXPECT_FALSE(c.expectedFrameRate);
    }
}

TEST(RecordingQualityTest, CodedForm)
{
    const Quality full{Res::uhd2160, Rate::fps60, Preset::custom, 35.5};
    const auto json = full.toJson();
    // The library keeps object keys sorted, so the text is stable and can be compared whole. The
    // raw string needs its own delimiter because the resolution's name puts a bracket right before
    // a quote, which would end a plain one.
    EXPECT_EQ(json.dump(), R"j({"bitratePreset":"Custom","frameRate":"60 fps","manualBitrateMbps":35.5,"resolution":"2160p (4K UHD)"})j");
    EXPECT_EQ(Quality::fromJson(json), full);

    const auto plain = Quality::fromJson(nlohmann::json::parse(R"({"resolution":"720p","frameRate":"25 fps"})"));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->bitratePreset);
    EXPECT_FALSE(plain->manualBitrateMbps);

    // Each text breaks one thing. A wrong optional field, such as a preset in lower case or a rate
    // given as text, refuses the whole object instead of being dropped.
    for (const char* bad : {R"({"resolution":"720p"})", R"({"frameRate":"25 fps"})",
                            R"({"resolution":"720P","frameRate":"25 fps"})",
                            R"({"resolution":"720p","frameRate":"25 fps","bitratePreset":"medium"})",
                            R"({"resolution":"720p","frameRate":"25 fps","manualBitrateMbps":"35"})", R"([])"})
        EXPECT_FALSE(Quality::fromJson(nlohmann::json::parse(bad))) << bad;
}

// A manual rate from a hand-edited file or any other caller lands in 0.5 … 1000 Mbit/s
// before it is turned into whole bits per second.
TEST(RecordingQualityTest, ManualBitRatesAreHeldInTheirRange)
{
    struct Case {
        double mbps;
        double held;
    };
    const Case cases[] = {{1e15, 1000}, {1e300, 1000}, {-5, 0.5}, {0, 0.5}, {-1e300, 0.5}, {35.5, 35.5}, {1000, 1000},
                          {std::nan(""), 0.5}};
    for (const auto& c : cases) {
        const nlohmann::json coded = {{"resolution", "720p"}, {"frameRate", "25 fps"}, {"manualBitrateMbps", c.mbps}};
        // JSON has no way to write NaN, so that case is checked only through the settings built in
        // memory.
        if (!std::isnan(c.mbps)) {
            const auto decoded = Quality::fromJson(coded);
            ASSERT_TRUE(decoded) << c.mbps;
            EXPECT_EQ(decoded->manualBitrateMbps, c.held) << c.mbps;
        }
        // Set in memory, out of range: the encoder still gets a rate inside it.
        const VideoEncodingSettings settings{VideoCodecOption::h264, {Res::hd720, Rate::fps25, Preset::custom, c.mbps}};
        // The limit has to come before the conversion, since casting a double such as 1e300 to a
        // 64-bit integer is undefined. Held at 1000, it becomes 1'000'000'000 bits per second; -5
        // becomes 500'000.
        EXPECT_EQ(settings.targetBitrate(1280, 720), static_cast<std::int64_t>(c.held * 1'000'000)) << c.mbps;
    }
}

} // namespace
} // namespace kb
