/*
 * Builds small WAV and RF64 files byte by byte, has BWF stamp them with a `bext` chunk, and reads
 * the result back as raw bytes. The little-endian helpers both write the headers and decode the
 * fields, so sizes and offsets are checked without help from the code under test. Stamping appends
 * 610 bytes at an even offset and rewrites the file's size field, while unsuitable files must stay
 * as they are and leave a line in the log. Further cases check the sample arithmetic behind the
 * time reference, and ffprobe, where installed, serves as an outside reader.
 */
#include "project/BWF.h"

#include "ProjectTestSupport.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cstring>
#include <fstream>

namespace kb {
namespace {

// Goes from the last byte down, so the most significant one is shifted up first: C6 44 0F 00 gives
// 0x000F44C6 = 1000646. The cast to unsigned char keeps a byte such as C6 from being sign-extended
// and setting all higher bits. `count` is at most 8, and the range must lie inside `bytes`.
std::uint64_t readLE(const std::string& bytes, std::size_t at, int count)
{
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// The inverse of readLE. Only the lowest `count` bytes are kept, so a value too wide for its field
// is cut silently: 2^32 in 4 bytes becomes four zeros.
std::string le(std::uint64_t value, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
    return out;
}

// Gives exactly 24 bytes, a length both file builders count on in their size fields. Mono at 24
// bits and 48000 Hz makes a block of 3 bytes and 144000 bytes a second.
std::string fmtChunk(int channels, int bits, int rate)
{
    const int block = channels * bits / 8;
    return "fmt " + le(16, 4) + le(1, 2) + le(static_cast<std::uint64_t>(channels), 2) + le(static_cast<std::uint64_t>(rate), 4)
        + le(static_cast<std::uint64_t>(rate * block), 4) + le(static_cast<std::uint64_t>(block), 2)
        + le(static_cast<std::uint64_t>(bits), 2);
}

// A PCM WAV file: the 44-byte canonical header and `dataBytes` bytes of audio.
std::string riffWave(std::size_t dataBytes, int channels = 1, int bits = 24, int rate = 48000)
{
    std::string audio(dataBytes, '\0');
    // As 7 is odd, the pattern repeats only every 256 bytes, so audio that was shifted or
    // overwritten shows up in a comparison; a constant fill could hide it.
    for (std::size_t i = 0; i < dataBytes; ++i)
        audio[i] = static_cast<char>(i * 7);
    // The RIFF size leaves out its own 8-byte header, hence 44 − 8 = 36 plus the audio. An odd
    // `dataBytes` gets no pad byte here, which is the state the odd-file cases need.
    return "RIFF" + le(36 + dataBytes, 4) + "WAVE" + fmtChunk(channels, bits, rate) + "data" + le(dataBytes, 4) + audio;
}

// The same audio as an RF64 file, with its sizes in the ds64 chunk.
std::string rf64Wave(std::size_t dataBytes, int channels = 1, int bits = 24, int rate = 48000)
{
    // Data size, sample count and the length of an empty table. 3000 bytes of mono 24-bit audio
    // are 3000 / 3 = 1000 samples.
    const std::string ds64Tail = le(dataBytes, 8) + le(dataBytes / static_cast<std::size_t>(channels * bits / 8), 8) + le(0, 4);
    // The 12-byte file header, ds64 with its 8-byte header and 28-byte body, the fmt chunk, the
    // data header and the audio: 80 bytes before the first sample.
    const std::size_t total = 12 + 8 + 28 + 24 + 8 + dataBytes;
    // 0xffffffff in a 32-bit size field sends the reader to ds64 for the real value. The 64-bit
    // file size lands at offset 20, where the RF64 test looks for it.
    return "RF64" + le(0xffffffffu, 4) + "WAVE" + "ds64" + le(28, 4) + le(total - 8, 8) + ds64Tail
        + fmtChunk(channels, bits, rate) + "data" + le(0xffffffffu, 4) + std::string(dataBytes, '\x11');
}

// A function, so the local time is worked out at each call and not during static initialisation.
// Ten o'clock is 36000 s into the day, or 1728000000 samples at 48 kHz.
const auto kTenOClock = [] { return test::localTime(2024, 5, 1, 10, 0, 0); };

TEST(BWFTest, AppendsTheChunkToAnEvenFileAndFixesTheRiffSize)
{
    test::ScratchFolder folder;
    const auto wav = folder / "Audio_1_Mic.wav";
    const std::string original = riffWave(1000000);
    ASSERT_EQ(original.size(), 1000044u);
    test::writeBytes(wav, original);

    {
        test::LogCapture log;
        BWF::patchTimeReference(wav, 1728012000, kTenOClock());
        EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
    }

    const std::string bytes = test::readBytes(wav);
    ASSERT_EQ(bytes.size(), 1000654u);
    // 1000654 − 8 = 1000646 = 0x000F44C6, lowest byte first. The explicit length 4 is needed
    // because the literal holds a zero byte.
    EXPECT_EQ(bytes.substr(4, 4), std::string("\xC6\x44\x0F\x00", 4));
    EXPECT_EQ(bytes.substr(8, 1000044 - 8), original.substr(8)); // audio untouched

    const std::string chunk = bytes.substr(1000044);
    ASSERT_EQ(chunk.size(), 610u);
    EXPECT_EQ(chunk.substr(0, 4), "bext");
    // The chunk size leaves out the 8-byte chunk header: 610 − 8 = 602. The offsets below count
    // from the start of the chunk, header included.
    EXPECT_EQ(readLE(chunk, 4, 4), 602u);
    EXPECT_EQ(chunk.substr(8, 256), "Kestrelbloom optagelse" + std::string(234, '\0'));
    EXPECT_EQ(chunk.substr(264, 32), "Kestrelbloom" + std::string(20, '\0'));
    const QString reference = QString::fromStdString(chunk.substr(296, 32));
    // The groups and their hyphens add up to 32 characters, so the reference fills its field with
    // no zero padding. Its digits are not fixed, so only the shape is tested.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{8}$"))
                    .match(reference)
                    .hasMatch())
        << reference.toStdString();
    EXPECT_EQ(chunk.substr(328, 10), "2024-05-01");
    EXPECT_EQ(chunk.substr(338, 8), "10:00:00");
    // The 64-bit sample count is stored as two 32-bit words, the low one first. This value fits
    // the low word, so the high one is 0.
    EXPECT_EQ(readLE(chunk, 346, 4), 1728012000u);
    EXPECT_EQ(readLE(chunk, 350, 4), 0u);
    EXPECT_EQ(readLE(chunk, 354, 2), 1u);
    EXPECT_EQ(chunk.substr(356), std::string(254, '\0'));
}

// 1000045 bytes become 1000046 with the pad, since RIFF chunks start at even offsets, and 1000656
// with the chunk. The pad counts in the RIFF size too: 1000656 − 8 = 1000648.
TEST(BWFTest, OddFileGetsItsPadByteFirst)
{
    test::ScratchFolder folder;
    const auto wav = folder / "odd.wav";
    test::writeBytes(wav, riffWave(1000001));
    BWF::patchTimeReference(wav, 5, kTenOClock());
    const std::string bytes = test::readBytes(wav);
    ASSERT_EQ(bytes.size(), 1000656u);
    EXPECT_EQ(readLE(bytes, 4, 4), 1000648u);
    EXPECT_EQ(bytes[1000045], '\0');
    EXPECT_EQ(bytes.substr(1000046, 4), "bext");
}

TEST(BWFTest, TimeReferenceIsFrameQuantisedTimeOfDayInSamples)
{
    // (36000 + 0.25) × 48000 = 1728012000. The offset is added to the time of day in seconds.
    EXPECT_EQ(BWF::timeReferenceSamples(48000, 0.25, 25, kTenOClock()), 1728012000u);
    // 30 ms past ten is less than one 40 ms frame and does not count.
    EXPECT_EQ(BWF::timeReferenceSamples(48000, 0.25, 25, test::localTime(2024, 5, 1, 10, 0, 0, 30)), 1728012000u);
    // A missing offset and a NaN both count as zero, and a sum before midnight is clamped to 0
    // instead of wrapping round as an unsigned number.
    EXPECT_EQ(BWF::timeReferenceSamples(48000, std::nullopt, 25, kTenOClock()), 1728000000u);
    EXPECT_EQ(BWF::timeReferenceSamples(48000, std::nan(""), 25, kTenOClock()), 1728000000u);
    EXPECT_EQ(BWF::timeReferenceSamples(48000, -50000, 25, kTenOClock()), 0u);
    // A whole day at 48 kHz still fits the low word.
    EXPECT_EQ(BWF::timeReferenceSamples(48000, 86400, 25, test::localTime(2024, 5, 1, 0, 0, 0)), 4147200000u);
}

// The frames' share is whole frames of the rate's frame duration (1/25 s, 1001/30000 s,
// 1/50 s) in samples, exactly: a floating-point product lands one sample early on many
// frame counts (552 319 frames at 25 fps gave 1 060 452 479).
TEST(BWFTest, TimeReferenceIsExactInIntegers)
{
    struct Case {
        double fps;
        std::int64_t zeroFrames;
        double sampleRate;
        std::optional<double> offset;
        std::uint64_t samples;
    };
    const Case cases[] = {
        {25, 552319, 48000, std::nullopt, 1060452480},      // 552 319 × 1920
        {25, 1000005, 48000, std::nullopt, 1920009600},
        {25, 552319, 48000, 0.04, 1060454400},              // one frame later
        {29.97, 1078920, 48000, std::nullopt, 1727998272},  // × 1001 × 48000 / 30000, a whole number
        {29.97, 1078921, 48000, std::nullopt, 1727999873},  // 1 727 999 873.6, truncated
        {29.97, 1079999, 48000, 0.25, 1729738398},
        {50, 1000005, 48000, std::nullopt, 960004800},
        {50, 1234567, 44100, 0.5, 1088910144},
        {50, 4319999, 48000, std::nullopt, 4147199040},     // the day's last frame
    };
    // This overload takes the frame count and then the rate, where the one above takes the rate
    // and then a date. The offset's samples are added before the cut: 1079999 × 1601.6 + 12000 =
    // 1729738398.4 gives 1729738398.
    for (const Case& c : cases)
        EXPECT_EQ(BWF::timeReferenceSamples(c.sampleRate, c.offset, c.zeroFrames, c.fps), c.samples)
            << c.zeroFrames << " @ " << c.fps;
}

TEST(BWFTest, LargeReferencesUseTheHighWord)
{
    test::ScratchFolder folder;
    const auto wav = folder / "high.wav";
    test::writeBytes(wav, riffWave(10));
    BWF::patchTimeReference(wav, (std::uint64_t(1) << 32) + 5, kTenOClock());
    const std::string bytes = test::readBytes(wav);
    // With 10 bytes of audio the file is 54 bytes long, already even, so the chunk starts at 54.
    // 2^32 + 5 splits into low word 5 and high word 1.
    EXPECT_EQ(readLE(bytes, 54 + 346, 4), 5u);
    EXPECT_EQ(readLE(bytes, 54 + 350, 4), 1u);
}

TEST(BWFTest, FilesThatAreNotWaveAreLeftAlone)
{
    test::ScratchFolder folder;
    const std::string aiff = "FORM" + le(100, 4) + "AIFF" + std::string(100, '\0');
    // In turn: nothing at all, a header cut short, another container, a wrong form type, and an
    // RF64 file whose first chunk is not ds64, which leaves no 64-bit size to update.
    const std::string cases[] = {"", "RIFF", aiff, "RIFF" + le(4, 4) + "WAVX", "RF64" + le(0xffffffffu, 4) + "WAVE" + "fmt " + le(16, 4)};
    for (const std::string& content : cases) {
        const auto path = folder / "not-wave.wav";
        test::writeBytes(path, content);
        // A fresh capture in each round, so a warning from an earlier file cannot satisfy the
        // check.
        test::LogCapture log;
        BWF::patchTimeReference(path, 1, kTenOClock());
        EXPECT_EQ(test::readBytes(path), content);
        EXPECT_TRUE(log.contains(QStringLiteral("BWF-patch: not-wave.wav er ikke en RIFF/WAVE-fil")));
    }

    test::LogCapture log;
    BWF::patchTimeReference(folder / "missing.wav", 1, kTenOClock());
    EXPECT_TRUE(log.contains(QStringLiteral("BWF-patch: kunne ikke åbne missing.wav")));
    // Opening for the patch must not create the file.
    EXPECT_FALSE(std::filesystem::exists(folder / "missing.wav"));
}

TEST(BWFTest, RF64FilesGetTheirDs64SizeUpdated)
{
    test::ScratchFolder folder;
    const auto wav = folder / "long.wav";
    const std::string original = rf64Wave(3000);
    test::writeBytes(wav, original);
    BWF::patchTimeReference(wav, 1728012000, kTenOClock());
    const std::string bytes = test::readBytes(wav);
    ASSERT_EQ(bytes.size(), original.size() + 610);
    EXPECT_EQ(readLE(bytes, 4, 4), 0xffffffffu);
    EXPECT_EQ(readLE(bytes, 20, 8), bytes.size() - 8);
    // From offset 28 on, the old content is unchanged, including the data size and sample count in
    // ds64; only the chunk is new.
    EXPECT_EQ(bytes.substr(28), original.substr(28) + bytes.substr(original.size()));
    EXPECT_EQ(bytes.substr(original.size(), 4), "bext");
}

TEST(BWFTest, RiffFileWhoseSizeWouldOverflowIsNotStamped)
{
    test::ScratchFolder folder;
    const auto make = [&](std::uint64_t length) {
        const auto path = folder / "big.wav";
        std::filesystem::remove(path);
        // The stored size is deliberately not the true one. The expected 0xfffffffe below can only
        // come from the file's real length, as 0xfffffff0 + 610 would not fit.
        test::writeBytes(path, "RIFF" + le(0xfffffff0u, 4) + "WAVE");
        std::filesystem::resize_file(path, length); // sparse: no audio is written
        return path;
    };

    // 4 294 966 692 + 610 − 8 = 2^32 − 2 still fits the 32-bit size.
    auto path = make(4294966692u);
    BWF::patchTimeReference(path, 1, kTenOClock());
    EXPECT_EQ(std::filesystem::file_size(path), std::uint64_t(4294966692u) + 610);
    std::ifstream in(path, std::ios::binary);
    // Reads just the size field, as loading the whole file would take 4 GB of memory.
    char size[4];
    in.seekg(4);
    in.read(size, 4);
    EXPECT_EQ(readLE(std::string(size, 4), 0, 4), 0xfffffffeu);

    // Two bytes more and it no longer does: the file stays as it is.
    path = make(4294966694u);
    test::LogCapture log;
    BWF::patchTimeReference(path, 1, kTenOClock());
    EXPECT_EQ(std::filesystem::file_size(path), 4294966694u);
    EXPECT_TRUE(log.contains(QStringLiteral("er for stor til en RIFF-størrelse")));
}

TEST(BWFTest, PaddedStringCutsBytesAndFillsWithZeros)
{
    EXPECT_EQ(BWF::paddedString("abc", 5), std::string("abc\0\0", 5));
    EXPECT_EQ(BWF::paddedString("abcdef", 4), "abcd");
    EXPECT_EQ(BWF::paddedString("Øx", 1), "\xC3"); // may cut inside a character
    EXPECT_EQ(BWF::paddedString("", 3), std::string(3, '\0'));
}

// The outside check: FFmpeg's WAV reader finds our time reference.
TEST(BWFTest, FfprobeReadsTheTimeReference)
{
    const std::string ffprobe = test::findTool("ffprobe");
    if (ffprobe.empty())
        GTEST_SKIP() << "ffprobe is not installed";
    test::ScratchFolder folder;
    const std::pair<const char*, std::string> files[] = {
        {"riff.wav", riffWave(48000 * 3)},
        {"rf64.wav", rf64Wave(48000 * 3)},
        {"odd.wav", riffWave(4801, 1, 8, 4800)},
    };
    for (const auto& [name, content] : files) {
        const auto path = folder / name;
        test::writeBytes(path, content);
        BWF::patchTimeReference(path, 1728012000, kTenOClock());
        const test::ToolResult result = test::runTool(
            ffprobe, {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                      QStringLiteral("format_tags=time_reference"), QStringLiteral("-of"),
                      QStringLiteral("default=noprint_wrappers=1:nokey=1"), QString::fromStdString(path.string())});
        EXPECT_EQ(result.exitCode, 0) << name << ": " << result.standardError;
        EXPECT_EQ(result.standardOutput, "1728012000\n") << name << ": " << result.standardError;
    }
}

} // namespace
} // namespace kb
