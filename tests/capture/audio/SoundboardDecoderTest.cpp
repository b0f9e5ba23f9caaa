// Decoding sound files into clips: lengths and the ten-minute limit, channel layouts,
// rate conversion, compressed files, and input that must fail cleanly.

#include "capture/audio/SoundboardClip.h"

#include "SoundFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>

namespace kb {
namespace {

// Level over the half-open range [from, to), 0 for an empty one; `to` must not exceed the sample
// count. A steady sine of amplitude 0.5 gives 0.5/√2, about 0.354, which the level checks below
// build on.
double rootMeanSquare(const std::vector<float>& samples, std::size_t from, std::size_t to)
{
    double sum = 0;
    for (std::size_t i = from; i < to; ++i)
        sum += double(samples[i]) * samples[i];
    return to > from ? std::sqrt(sum / double(to - from)) : 0;
}

// Each test gets its own temporary directory, removed with the fixture, so file names can repeat
// between tests.
class SoundboardDecoderTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    AudioResult<std::shared_ptr<const SoundboardClip>> decode(const QString& file, double rate = 48000) const
    {
        return SoundboardClip::decode(file, QUuid::createUuid(), rate);
    }

    QTemporaryDir dir;
};

// 8-bit mono at 1000 Hz keeps even half an hour small; decoded at its own rate.
TEST_F(SoundboardDecoderTest, TenMinutesIsTheLimitAndLongerFilesSayHowLong)
{
    // At 1000 Hz a frame is a millisecond, so 600500 frames are 600.5 s. A null error marks the
    // case that must decode. Half a second too much is refused, yet the message still says 10
    // minutes, as it shows whole minutes.
    const struct {
        const char* name;
        std::int64_t frames;
        const char* error;
    } cases[] = {
        {"exactly 600 s", 600000, nullptr},
        {"600.5 s", 600500, "The file is 10 minutes long \u2013 the limit is 10 minutes per sound. Use the loop option "
                            "for music beds."},
        {"1800 s", 1800000, "The file is 30 minutes long \u2013 the limit is 10 minutes per sound. Use the loop option "
                            "for music beds."},
    };
    for (const auto& c : cases) {
        const QString file = path(QString::fromLatin1(c.name) + QStringLiteral(".wav"));
        ASSERT_TRUE(test::writeWav(file, 1000, 1, c.frames, test::sine(50, 1000), 8));
        const auto result = decode(file, 1000);
        if (!c.error) {
            ASSERT_TRUE(result) << c.name << ": " << result.error().description().toStdString();
            // The file is decoded at its own rate, so the count must match to the frame, with
            // nothing cut at the limit.
            EXPECT_EQ(result.value()->frameCount(), c.frames) << c.name;
        } else {
            ASSERT_FALSE(result) << c.name;
            EXPECT_EQ(result.error().code, SoundboardError::tooLong) << c.name;
            EXPECT_EQ(result.error().description().toStdString(), c.error) << c.name;
        }
    }
}

TEST_F(SoundboardDecoderTest, MonoIsOneArrayForBothSidesAndSixChannelsAreMixedDownToStereo)
{
    ASSERT_TRUE(test::writeWav(path("mono.wav"), 48000, 1, 48000, test::sine(1000, 48000)));
    const auto mono = decode(path("mono.wav"));
    ASSERT_TRUE(mono);
    EXPECT_TRUE(mono.value()->isMono());
    // Compares addresses, not contents: both sides must be the very same array, not two equal
    // copies.
    EXPECT_EQ(&mono.value()->left(), &mono.value()->right());
    EXPECT_EQ(mono.value()->frameCount(), 48000);
    // 48000 frames × 4 bytes × 2 sides: a mono clip is counted for both sides even though they
    // share one array.
    EXPECT_EQ(mono.value()->decodedBytes(), 384000);

    // Left only on a stereo file; the tone in the centre channel of a 5.1 file.
    ASSERT_TRUE(test::writeWav(path("stereo.wav"), 48000, 2, 4800,
                               [](std::int64_t f, int c) { return c == 0 ? test::sine(1000, 48000)(f, 0) : 0.0f; }));
    const auto stereo = decode(path("stereo.wav"));
    ASSERT_TRUE(stereo);
    EXPECT_FALSE(stereo.value()->isMono());
    // The left tone's level is about 0.354. The right side must be exactly zero, so nothing may
    // leak across when a stereo file is decoded.
    EXPECT_GT(rootMeanSquare(stereo.value()->left(), 0, 4800), 0.3);
    EXPECT_EQ(rootMeanSquare(stereo.value()->right(), 0, 4800), 0.0);

    // The header carries no speaker positions, so the decoder has to take the layout from the
    // channel count. Index 2 is the centre in the usual 5.1 order.
    ASSERT_TRUE(test::writeWav(path("six.wav"), 48000, 6, 4800,
                               [](std::int64_t f, int c) { return c == 2 ? test::sine(1000, 48000)(f, 0) : 0.0f; }));
    const auto six = decode(path("six.wav"));
    ASSERT_TRUE(six) << six.error().description().toStdString();
    EXPECT_FALSE(six.value()->isMono());
    EXPECT_EQ(six.value()->frameCount(), 4800);
    const double left = rootMeanSquare(six.value()->left(), 0, 4800);
    EXPECT_GT(left, 0.1);
    // The centre belongs equally to both sides. Its exact gain in the mix is left open, beyond
    // being clearly audible.
    EXPECT_NEAR(rootMeanSquare(six.value()->right(), 0, 4800), left, 1e-4);
}

TEST_F(SoundboardDecoderTest, AnotherRateIsConvertedKeepingLengthAndLevel)
{
    ASSERT_TRUE(test::writeWav(path("cd.wav"), 44100, 2, 44100, test::sine(1000, 44100)));
    const auto clip = decode(path("cd.wav"), 48000);
    ASSERT_TRUE(clip) << clip.error().description().toStdString();
    // One second at 44.1 kHz should become one second at 48 kHz; the 4 frames of slack allow for
    // the converter's rounding at the ends.
    EXPECT_NEAR(double(clip.value()->frameCount()), 48000.0, 4.0);
    EXPECT_EQ(clip.value()->sampleRate(), 48000.0);
    // Leaves out the first and last 0.1 s, where the conversion filter has no full set of
    // neighbouring samples and the level may differ.
    EXPECT_NEAR(rootMeanSquare(clip.value()->left(), 4800, 43200), 0.5 / std::sqrt(2.0), 0.005);
}

TEST_F(SoundboardDecoderTest, AnMp3FileDecodes)
{
    const QString file = path("Big Applause.mp3");
    ASSERT_TRUE(test::writeCompressed(file, "mp3", 44100, 2, 44100, test::sine(1000, 44100)));
    const auto clip = decode(file, 48000);
    ASSERT_TRUE(clip) << clip.error().description().toStdString();
    // MP3 works in whole frames and adds delay and padding, so the length is only held to within
    // 0.05 s.
    EXPECT_NEAR(double(clip.value()->frameCount()) / 48000.0, 1.0, 0.05);
    EXPECT_NEAR(rootMeanSquare(clip.value()->right(), 9600, 38400), 0.5 / std::sqrt(2.0), 0.02);

    // Exactly ten minutes, though the file states its encoder's delay and padding too.
    const QString bed = path("Bed.mp3");
    // 4,800,000 frames sit right on the limit, so counting the delay or padding as sound would get
    // the file refused as too long.
    ASSERT_TRUE(test::writeCompressed(bed, "mp3", 8000, 1, 600 * 8000, test::sine(300, 8000)));
    const auto tenMinutes = decode(bed, 8000);
    ASSERT_TRUE(tenMinutes) << tenMinutes.error().description().toStdString();
    EXPECT_NEAR(double(tenMinutes.value()->frameCount()) / 8000.0, 600.0, 0.1);
}

TEST_F(SoundboardDecoderTest, BadInputFailsWithAClearReasonAndNeverBlocks)
{
    // The name promises an MP3 but the content is plain text, so the extension alone must not
    // decide the format.
    QFile text(path("notes.mp3"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("These are the show notes, not a sound.\n");
    text.close();
    // A complete header with zero frames: the format is recognised, so the reason has to be the
    // missing audio and not the format.
    ASSERT_TRUE(test::writeWav(path("silent.wav"), 48000, 2, 0, test::sine(1000, 48000)));
    // A pipe without a writer: a plain blocking open for reading would wait forever, so the
    // decoder has to turn it down before that.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.wav")).constData(), 0600), 0);
    QFile playlist(path("list.wav"));
    ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
    // A playlist in the syntax of FFmpeg's concat format, under a .wav name. Following it would
    // lead to the pipe, so it must be refused as a format and its entry left unopened.
    playlist.write("ffconcat version 1.0\nfile pipe.wav\n");
    playlist.close();

    // The URL and the `concat:` string are taken as plain file paths, which do not exist. The
    // latter names a file that does exist, so a missing error would show that FFmpeg's protocols
    // had been let in. The directory exists but is no regular file, so it counts as unreadable
    // like the pipe.
    const struct {
        QString file;
        int code;
    } cases[] = {
        {path("notes.mp3"), SoundboardError::unsupportedFormat},
        {path("list.wav"), SoundboardError::unsupportedFormat},
        {path("silent.wav"), SoundboardError::emptyFile},
        {path("pipe.wav"), SoundboardError::unreadable},
        {dir.path(), SoundboardError::unreadable},
        {path("missing.wav"), SoundboardError::notFound},
        {QStringLiteral("http://example.com/applause.mp3"), SoundboardError::notFound},
        {QStringLiteral("concat:") + path("silent.wav") + QStringLiteral("|") + path("silent.wav"),
         SoundboardError::notFound},
        {QStringLiteral("applause.wav"), SoundboardError::notFound},
        {QString(), SoundboardError::notFound},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const auto result = decode(c.file);
        ASSERT_FALSE(result) << c.file.toStdString();
        EXPECT_EQ(result.error().code, c.code) << c.file.toStdString() << ": "
                                               << result.error().description().toStdString();
        EXPECT_FALSE(result.error().description().isEmpty());
        // A generous bound for slow machines; it is there to catch waiting, not to measure speed.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << c.file.toStdString();
    }
    EXPECT_EQ(decode(path("silent.wav")).error().description(), QStringLiteral("The file contains no audio."));
    EXPECT_EQ(decode(path("notes.mp3")).error().description(), QStringLiteral("The audio format is not supported."));
}

} // namespace
} // namespace kb
