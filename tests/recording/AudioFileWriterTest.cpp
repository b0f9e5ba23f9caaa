/*
 * Drives the audio writers with numbered samples and reads the finished WAV files back byte by
 * byte. Each sample encodes its channel and frame, so a test can tell which input frame landed at
 * a given file position. Block times are seconds relative to the recording's zero, and what lies
 * before the zero must not reach the file. Sizes and header fields are checked after close(). The
 * later tests cover failing opens, a disk that fills up mid-frame, and the switch to RF64 near 4
 * GiB.
 */
#include "recording/AudioFileWriter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <vector>

namespace kb {
namespace {

std::uint32_t le32(const QByteArray& b, int at)
{
    // Each byte goes through uint8_t first because char may be signed: a plain 0xFF would widen to
    // -1 and set all the higher bits.
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8
           | std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

std::uint64_t le64(const QByteArray& b, int at)
{
    return std::uint64_t(le32(b, at)) | std::uint64_t(le32(b, at + 4)) << 32;
}

std::int32_t sample24(const QByteArray& b, qsizetype at)
{
    // Only the top byte is read as signed, which extends the sign to 32 bits: FF FF FF becomes -1,
    // while the lower two bytes stay plain magnitudes.
    const std::int32_t v = std::int32_t(std::uint8_t(b[at])) | std::int32_t(std::uint8_t(b[at + 1])) << 8
                           | std::int32_t(std::int8_t(b[at + 2])) << 16;
    return v;
}

// Blocks of a widened input whose channel c, frame f holds (c + 1) × 1000 + frame number,
// scaled so it survives the 24-bit conversion exactly.
struct Feed {
    int channels;
    int frames;
    std::vector<std::vector<float>> data;
    // Points into the inner vectors, which are never resized after construction. A copied Feed
    // would still point at the original's samples, and a block's contents last only until the next
    // block() call.
    std::vector<const float*> pointers;
    long long next = 0;

    Feed(int channelCount, int frameCount) : channels(channelCount), frames(frameCount), data(channelCount)
    {
        for (auto& d : data)
            d.resize(static_cast<std::size_t>(frameCount));
        for (auto& d : data)
            pointers.push_back(d.data());
    }
    // The hundred thousands carry the channel and the rest the frame: channel 2, frame 48000 gives
    // 348000. Dividing by 8388607 undoes the scale of the 24-bit conversion. Frame numbers repeat
    // after 100000 frames.
    static float valueOf(int channel, long long frame) { return float((channel + 1) * 100000 + frame % 100000) / 8388607.0f; }
    static int expected(int channel, long long frame) { return (channel + 1) * 100000 + int(frame % 100000); }
    const float* const* block()
    {
        for (int c = 0; c < channels; ++c)
            for (int f = 0; f < frames; ++f)
                data[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)] = valueOf(c, next + f);
        next += frames;
        return pointers.data();
    }
};

TEST(AudioFileWriterTest, TrackFromTheStartBeginsExactlyAtTheZero)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Host.wav"));
    auto writer = AudioFileWriter::create(2, QStringLiteral("Host"), path, 48000, 2);
    ASSERT_TRUE(writer);
    Feed feed(6, 1024);
    // The first block starts 1.0 s before the zero: 48 000 frames lie before it.
    double offset = -1.0;
    // The 60 blocks hold 61440 frames, of which 13440 lie after the zero. Since 48000 / 1024 =
    // 46.875, the zero falls 896 frames into a block, so the writer must cut inside it, and do so
    // exactly although the offset is a sum of rounded steps.
    for (int i = 0; i < 60; ++i) {
        writer->write(feed.block(), 6, 1024, offset);
        offset += 1024.0 / 48000.0;
    }
    writer->close();
    EXPECT_EQ(writer->firstBufferOffset(), 0.0);
    EXPECT_FALSE(writer->failed());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const int header = static_cast<int>(WavFileWriter::kHeaderBytes);
    ASSERT_EQ(bytes.left(4), "RIFF");
    EXPECT_EQ(le32(bytes, 4), static_cast<std::uint32_t>(bytes.size() - 8));
    // This chunk fills bytes 12 to 47, the place where the ds64 chunk goes if the file outgrows
    // 32-bit sizes, so the samples never have to move.
    EXPECT_EQ(bytes.mid(12, 4), "JUNK");
    EXPECT_EQ(le32(bytes, 48 + 12), 48000u); // sample rate
    const std::uint32_t dataSize = le32(bytes, header - 4);
    EXPECT_EQ(dataSize, static_cast<std::uint32_t>((60 * 1024 - 48000) * 2 * 3));
    // First frame in the file is engine frame 48 000, channels 2 and 3 of the block.
    EXPECT_EQ(sample24(bytes, header), Feed::expected(2, 48000));
    EXPECT_EQ(sample24(bytes, header + 3), Feed::expected(3, 48000));
    EXPECT_EQ(sample24(bytes, header + 6), Feed::expected(2, 48001));
}

TEST(AudioFileWriterTest, BlocksBeforeTheZeroAloneLeaveTheFileEmpty)
{
    QTemporaryDir dir;
    auto writer = AudioFileWriter::create(0, QStringLiteral("Host"), dir.filePath(QStringLiteral("Host.wav")), 48000, 1);
    ASSERT_TRUE(writer);
    Feed feed(2, 1024);
    writer->write(feed.block(), 2, 1024, -2048.0 / 48000.0);
    // Ends exactly at the zero, so not even its last frame belongs in the file.
    writer->write(feed.block(), 2, 1024, -1024.0 / 48000.0);
    EXPECT_EQ(writer->firstBufferOffset(), 0.0); // the file will start at the zero …
    EXPECT_FALSE(writer->holdsAudio());          // … but holds nothing yet
    writer->write(feed.block(), 2, 1024, 0.0);
    EXPECT_TRUE(writer->holdsAudio());
    writer->close();
}

TEST(AudioFileWriterTest, ChannelSelectionAndLateJoin)
{
    struct Case {
        int requested;
        int recorded;
    };
    // Requests are held to one or two channels: 3 becomes 2 and 0 becomes 1.
    for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 2}, Case{0, 1}}) {
        QTemporaryDir dir;
        auto writer = AudioFileWriter::create(1, QStringLiteral("Guest"), dir.filePath(QStringLiteral("g.wav")), 48000, c.requested);
        ASSERT_TRUE(writer);
        EXPECT_EQ(writer->channelCount(), c.recorded);
        Feed feed(4, 480);
        writer->write(feed.block(), 4, 480, 12.5);
        writer->write(feed.block(), 4, 480, 12.51);
        writer->close();
        EXPECT_EQ(writer->firstBufferOffset(), 12.5); // joined late: nothing skipped
        EXPECT_EQ(QFileInfo(writer->filePath()).size(), qint64(WavFileWriter::kHeaderBytes) + 960 * c.recorded * 3);
    }
}

TEST(AudioFileWriterTest, BlocksWithoutTheTracksChannelsAreSkippedQuietly)
{
    QTemporaryDir dir;
    // The track needs channels 3 and 4, counted from zero. A four-channel block has only the first
    // of them and is skipped whole, so the file ends up with just the 256 frames of the wider
    // block.
    auto writer = AudioFileWriter::create(3, QStringLiteral("Mic 4"), dir.filePath(QStringLiteral("m.wav")), 48000, 2);
    Feed small(4, 256); // channel 4 is missing
    writer->write(small.block(), 4, 256, 0.0);
    Feed wide(5, 256);
    writer->write(wide.block(), 5, 256, 0.01);
    writer->close();
    EXPECT_FALSE(writer->failed());
    EXPECT_EQ(QFileInfo(writer->filePath()).size(), qint64(WavFileWriter::kHeaderBytes) + 256 * 2 * 3);
}

TEST(AudioFileWriterTest, Int24Conversion)
{
    // Full scale is symmetric: -1.0 gives -8388607, not -8388608, and anything beyond, infinity
    // included, is clamped. NaN becomes silence, and 0.5 (4194303.5 after scaling) rounds to
    // 4194304.
    const float in[] = {0.0f, 1.0f, -1.0f, 2.0f, -7.0f, 0.5f, NAN, INFINITY, 1.0f / 8388607.0f};
    const std::int32_t expected[] = {0, 8388607, -8388607, 8388607, -8388607, 4194304, 0, 8388607, 1};
    const float* channels[] = {in};
    std::uint8_t out[sizeof(in) / sizeof(float) * 3];
    WavFileWriter::convertToInt24(channels, 1, 0, 9, out);
    const QByteArray bytes(reinterpret_cast<const char*>(out), sizeof out);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(sample24(bytes, i * 3), expected[i]) << i;
}

TEST(AudioFileWriterTest, UnusableRatesAndPaths)
{
    Error error;
    EXPECT_FALSE(AudioFileWriter::create(0, QStringLiteral("A"), QStringLiteral("/tmp/x.wav"), 0, 2, &error));
    EXPECT_EQ(error.domain, QStringLiteral("AudioFileWriter"));
    EXPECT_EQ(error.code, 1);
    EXPECT_EQ(error.message, QStringLiteral("Invalid audio format (0.0 Hz)"));
    EXPECT_FALSE(AudioFileWriter::create(0, QStringLiteral("A"), QStringLiteral("/nonexistent/folder/x.wav"), 48000, 2, &error));
    EXPECT_TRUE(error.message.contains(QStringLiteral("/nonexistent/folder/x.wav"))) << error.message.toStdString();
    // This device opens normally but fails writes with a full-disk error, so create() must notice
    // a failed write as well as a failed open.
    EXPECT_FALSE(AudioFileWriter::create(0, QStringLiteral("A"), QStringLiteral("/dev/full"), 48000, 2, &error));
}

// Runs in a child process: a file-size limit makes the disk "full" part-way, inside a
// frame. The file keeps every whole frame that reached it, and its header says so.
TEST(AudioFileWriterDeathTest, AWriteErrorMarksTheWriterFailedAndKeepsWhatWasWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("full.wav"));
    constexpr rlim_t kLimit = 200'003; // 80 header bytes, 33 320 whole stereo frames and 3 bytes
    // The limit applies to the whole process, hence the child. Its test results do not reach the
    // parent, so it reports through its exit code. It must be a fork of this process, because the
    // parent afterwards reads the file at the same temporary path.
    const auto fillTheDisk = [&] {
            // By default this signal ends the process; ignored, it lets the write over the limit
            // return an error.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{kLimit, kLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
            auto writer = AudioFileWriter::create(0, QStringLiteral("Host"), path, 48000, 2);
            Feed feed(2, 1024);
            int blocks = 0;
            // A thousand blocks would be 6144000 bytes, far over the limit, so the count is
            // reached only if the failure goes unnoticed.
            while (!writer->failed() && blocks < 1000) {
                writer->write(feed.block(), 2, 1024, blocks * 1024 / 48000.0);
                ++blocks;
            }
            writer->write(feed.block(), 2, 1024, 99.0); // ignored
            writer->close();
            const bool ok = writer->failed() && blocks < 1000 && QFileInfo(path).size() <= qint64(kLimit)
                            && QFileInfo(path).size() > 100'000;
            // std::exit() does not run the destructors of locals, so the temporary folder survives
            // for the parent, and the writer had to be closed by hand.
            std::exit(ok ? 0 : 1);
    };
    EXPECT_EXIT(fillTheDisk(), ::testing::ExitedWithCode(0), "");

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    constexpr qsizetype kHeader = qsizetype(WavFileWriter::kHeaderBytes);
    constexpr qsizetype kFrames = (qsizetype(kLimit) - kHeader) / 6;
    ASSERT_EQ(bytes.size(), kHeader + kFrames * 6);
    EXPECT_EQ(bytes.left(4), "RIFF");
    EXPECT_EQ(le32(bytes, 4), std::uint32_t(bytes.size() - 8));
    EXPECT_EQ(bytes.mid(kHeader - 8, 4), "data");
    EXPECT_EQ(le32(bytes, int(kHeader) - 4), std::uint32_t(kFrames * 6));
    // The last frame is the one the feed made, not a torn one.
    for (int c = 0; c < 2; ++c)
        EXPECT_EQ(sample24(bytes, kHeader + (kFrames - 1) * 6 + c * 3), Feed::expected(c, kFrames - 1)) << c;
}

TEST(WavFileWriterTest, PastFourGibibytesTheFileBecomesRF64)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.wav"));
    WavFileWriter wav;
    // These calls return something that tests true on an error, so false means success.
    ASSERT_FALSE(wav.open(path, 48000, 2));
    const std::uint8_t frame[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_FALSE(wav.append(frame, 6));
    // With the first frame this makes 0xFFFFFFFF - 30 data bytes, room for five more frames. The
    // twenty appended below go 90 bytes past the 32-bit maximum.
    wav.skipDataForTesting(0xFFFFFFFFull - 6 - 6 * 5); // a hole up to just below 4 GiB
    EXPECT_FALSE(wav.isRF64());
    for (int i = 0; i < 20; ++i)
        ASSERT_FALSE(wav.append(frame, 6));
    EXPECT_TRUE(wav.isRF64());
    const std::uint64_t dataBytes = wav.dataBytes();
    ASSERT_FALSE(wav.close());

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray header = file.read(qint64(WavFileWriter::kHeaderBytes));
    EXPECT_EQ(header.left(4), "RF64");
    // All ones in a 32-bit size field sends readers to the ds64 chunk, which holds the 64-bit RIFF
    // size, data size and frame count checked below.
    EXPECT_EQ(le32(header, 4), 0xFFFFFFFFu);
    EXPECT_EQ(header.mid(12, 4), "ds64");
    EXPECT_EQ(le64(header, 20), dataBytes + WavFileWriter::kHeaderBytes - 8);
    EXPECT_EQ(le64(header, 28), dataBytes);
    EXPECT_EQ(le64(header, 36), dataBytes / 6);
    EXPECT_EQ(le32(header, int(WavFileWriter::kHeaderBytes) - 4), 0xFFFFFFFFu);
    EXPECT_EQ(QFileInfo(path).size(), qint64(WavFileWriter::kHeaderBytes + dataBytes));
}

} // namespace
} // namespace kb
