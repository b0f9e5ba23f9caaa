/*
 * Encodes one constant bar picture ten times with each listed codec and compares the decoded
 * Y'CbCr samples with values computed from the same RGB colours. barColour feeds both sides: bars
 * paints it into the writer's input, and bt709 turns it into the reference. The writer has to
 * finish and leave its scope before ffmpeg opens the movie. The raw planes are then read in the
 * movie's own sample format, so no later colour conversion can hide or add an error.
 */
#include "recording/ISOVideoWriter.h"

#include "MovieTools.h"
#include "support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <future>
#include <ostream>

// Colour bars through a real movie writer, decoded back by ffmpeg: the movie's Y'CbCr
// samples are those of the BT.709 limited-range matrix the movie is tagged with.
namespace kb {
namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kBars = 8;
constexpr int kBarWidth = kWidth / kBars;
constexpr double kColourZero = 500.0;
constexpr double kColourFps = 25.0;

struct Rgb {
    int r, g, b;
};

// SMPTE-style bars at 75 % above (white, yellow, cyan, green, magenta, red, blue, black)
// and the same hues at 100 % below.
Rgb barColour(int bar, bool full)
{
    static constexpr std::array<Rgb, kBars> kHues{
        {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}}};
    // 75 % of 255 is 191.25, cut to the whole code value 191; the reference uses the same 191, so
    // the cut adds no error.
    const int level = full ? 255 : 191;
    const Rgb& hue = kHues[std::size_t(bar)];
    return {hue.r * level, hue.g * level, hue.b * level};
}

WritablePixelBuffer bars()
{
    auto picture = PixelBuffer::create(kWidth, kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The width divides evenly, so x / 40 stays within 0 to 7; rows from 90 down take the
            // 100 % colours.
            const Rgb c = barColour(x / kBarWidth, y >= kHeight / 2);
            std::uint8_t* p = picture->row(y) + x * 4;
            // Bytes lie in memory as blue, green, red, alpha.
            p[0] = std::uint8_t(c.b);
            p[1] = std::uint8_t(c.g);
            p[2] = std::uint8_t(c.r);
            p[3] = 255;
        }
    return picture;
}

// Y', Cb, Cr at 8 bits by the BT.709 definition.
std::array<double, 3> bt709(const Rgb& c)
{
    constexpr double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double y = (kr * c.r + kg * c.g + kb * c.b) / 255.0;
    // Full red gives y = 0.2126, hence Y' 62.6, Cb 102.3 and Cr 240. The values stay unrounded so
    // that they can be scaled to 10 bits first.
    return {16 + 219 * y, 128 + 224 * (c.b / 255.0 - y) / (2 * (1 - kb)), 128 + 224 * (c.r / 255.0 - y) / (2 * (1 - kr))};
}

struct ColourCase {
    const char* name;
    VideoCodecOption codec;
    const char* pixelFormat; // what the movie holds, decoded as is
    int bits;
    // Right shift from luma rows to chroma rows: 1 for 4:2:0, 0 for 4:2:2. Chroma width is halved
    // in both.
    int chromaShiftY;
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the struct's
// raw bytes.
void PrintTo(const ColourCase& c, std::ostream* out)
{
    *out << c.name;
}

class MovieColourTable : public ::testing::TestWithParam<ColourCase> {};

TEST_P(MovieColourTable, BarsDecodeToTheBT709Reference)
{
    if (!test::haveTool(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffmpeg missing";
    const ColourCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bars.mov"));
    {
        VideoEncodingSettings settings;
        settings.codec = c.codec;
        settings.quality.frameRate = RecordingQuality::FrameRateOption::fps25;
        // Bits enough that the codec's own rounding stays far below the tolerance.
        settings.quality.bitratePreset = RecordingQuality::BitratePreset::custom;
        settings.quality.manualBitrateMbps = 8.0;
        ISOVideoWriter writer(QStringLiteral("Bars"), path, settings, kColourZero, std::chrono::system_clock::now(), kColourFps);
        const PixelBufferRef picture = bars();
        for (int i = 0; i < 10; ++i) {
            // Draining the queue before each append keeps the source from outrunning the encoder;
            // the test needs all ten pictures, since it later picks the tenth.
            ASSERT_TRUE(test::waitUntil([&] { return writer.pendingCount() == 0; }, std::chrono::seconds(30)));
            writer.append(VideoFrame{picture, kColourZero + i / kColourFps});
        }
        std::promise<void> done;
        writer.finish([&done] { done.set_value(); });
        ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
        ASSERT_FALSE(writer.failed());
        ASSERT_EQ(writer.appendedFrames(), 10);
    }

    // The last picture, a predicted one, in the movie's own sample format.
    const auto run = test::runTool(QStringLiteral("ffmpeg"),
                                   {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                                    QStringLiteral("-vf"), QStringLiteral("select=eq(n\\,9)"), QStringLiteral("-frames:v"),
                                    QStringLiteral("1"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                                    QStringLiteral("-pix_fmt"), QString::fromLatin1(c.pixelFormat), QStringLiteral("-")});
    ASSERT_TRUE(run && run->exitCode == 0) << (run ? run->errors.constData() : "");
    const int bytes = c.bits > 8 ? 2 : 1;
    const int chromaHeight = kHeight >> c.chromaShiftY;
    const std::size_t lumaSize = std::size_t(kWidth) * kHeight * bytes;
    const std::size_t chromaSize = std::size_t(kWidth / 2) * chromaHeight * bytes;
    // Planes are packed without row padding: 86400 bytes for 8-bit 4:2:0, 230400 for 10-bit 4:2:2.
    // A wrong size would make every offset below meaningless.
    ASSERT_EQ(std::size_t(run->output.size()), lumaSize + 2 * chromaSize);
    const auto* data = reinterpret_cast<const std::uint8_t*>(run->output.constData());
    const auto sample = [&](int plane, int x, int y) {
        const std::uint8_t* base = data + (plane == 0 ? 0 : lumaSize + (plane - 1) * chromaSize);
        const int width = plane == 0 ? kWidth : kWidth / 2;
        const std::size_t at = (std::size_t(y) * width + x) * bytes;
        // Ten-bit samples are little-endian, low byte first.
        return bytes == 2 ? int(base[at] | base[at + 1] << 8) : int(base[at]);
    };

    // Every sample of the middle of each bar, away from the edges that chroma subsampling
    // and the codec's blocks blur, within 2 code values of the reference at the movie's depth.
    const double scale = 1 << (c.bits - 8);
    for (int row = 0; row < 2; ++row)
        for (int bar = 0; bar < kBars; ++bar) {
            const auto reference = bt709(barColour(bar, row == 1));
            // Bar 1 spans columns 40 to 79 and is checked from 52 to 67, which is 26 to 33 in
            // chroma.
            const int x0 = bar * kBarWidth + 12, x1 = bar * kBarWidth + kBarWidth - 12;
            const int y0 = row * kHeight / 2 + 24, y1 = row * kHeight / 2 + kHeight / 2 - 24;
            for (int plane = 0; plane < 3; ++plane) {
                const int shiftX = plane ? 1 : 0;
                const int shiftY = plane ? c.chromaShiftY : 0;
                int worst = 0;
                for (int y = y0 >> shiftY; y < y1 >> shiftY; ++y)
                    for (int x = x0 >> shiftX; x < x1 >> shiftX; ++x) {
                        const int off = int(std::lround(sample(plane, x, y) - reference[std::size_t(plane)] * scale));
                        // Keeps the sign of the largest deviation, so the failure message shows
                        // its direction.
                        worst = std::abs(off) > std::abs(worst) ? off : worst;
                    }
                EXPECT_LE(std::abs(worst), 2) << (row ? "100 %" : "75 %") << " bar " << bar << ", plane " << plane
                                              << ": off by " << worst << " (reference "
                                              << reference[std::size_t(plane)] * scale << ")";
            }
        }
}

// The last argument names each case by its codec; GoogleTest needs these names unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Codecs, MovieColourTable,
                         ::testing::Values(ColourCase{"H264", VideoCodecOption::h264, "yuv420p", 8, 1},
                                           ColourCase{"HEVC", VideoCodecOption::hevc, "yuv420p", 8, 1},
                                           ColourCase{"ProRes422", VideoCodecOption::proRes422, "yuv422p10le", 10, 0}),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

} // namespace
} // namespace kb
