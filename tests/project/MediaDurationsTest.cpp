#include "project/MediaDurations.h"

#include "NLEMediaFixtures.h"
#include "ProjectTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace kb {
namespace {

using MediaDurations::AudioLength;

TEST(MediaDurationsTest, MovieLengthFromTheVideoTrack)
{
    test::ScratchFolder folder;
    ASSERT_TRUE(test::writePlaceholderMovie(folder / "cam.mov", 750, 25));
    const auto length = MediaDurations::movieLength(folder / "cam.mov");
    ASSERT_TRUE(length.has_value());
    EXPECT_NEAR(length->seconds(), 30.0, 1e-9);

    // A colon in the name is part of the path, not a protocol.
    ASSERT_TRUE(test::writePlaceholderMovie(folder / "http:cam.mov", 50, 25));
    EXPECT_NEAR(MediaDurations::movieLength(folder / "http:cam.mov").value_or(MediaDurations::MovieLength{}).seconds(),
                2.0, 1e-9);
}

// The program movie's sound runs on past its last picture; the movie's own duration is
// the sound's. Plain and fragmented (measured by the demuxer), at 25 and 29.97 fps.
TEST(MediaDurationsTest, SoundThatOutlastsThePictureDoesNotCount)
{
    struct Case {
        const char* name;
        test::PlaceholderMovie movie;
        MediaDurations::MovieLength expected;
    };
    const Case cases[] = {
        {"plain 25", {173, 1, 25, 64, 36, false, 7.5}, {173 * 512, 12800}},
        {"fragmented 25", {173, 1, 25, 64, 36, true, 7.5}, {173 * 512, 12800}},
        {"plain 29.97", {173, 1001, 30000, 64, 36, false, 6.2}, {173 * 1001, 30000}},
        {"fragmented 29.97", {173, 1001, 30000, 64, 36, true, 6.2}, {173 * 1001, 30000}},
        {"no sound", {250, 1, 25, 64, 36, true, 0}, {250 * 512, 12800}},
    };
    test::ScratchFolder folder;
    for (const Case& c : cases) {
        std::string error;
        ASSERT_TRUE(test::writePlaceholderMovie(folder / "program.mov", c.movie, &error)) << c.name << ": " << error;
        const auto length = MediaDurations::movieLength(folder / "program.mov");
        ASSERT_TRUE(length.has_value()) << c.name;
        EXPECT_NEAR(length->seconds(), c.expected.seconds(), 1e-9) << c.name;
        // Whole frames at the movie's own rate, exactly.
        EXPECT_EQ(length->ticks * c.expected.timescale, c.expected.ticks * length->timescale) << c.name;
    }
}

TEST(MediaDurationsTest, NoMovieNoDuration)
{
    test::ScratchFolder folder;
    test::writeBytes(folder / "text.mov", "not a movie at all");
    test::writeBytes(folder / "empty.mov", "");
    EXPECT_FALSE(MediaDurations::movieLength(folder / "text.mov"));
    EXPECT_FALSE(MediaDurations::movieLength(folder / "empty.mov"));
    EXPECT_FALSE(MediaDurations::movieLength(folder / "missing.mov"));
    EXPECT_FALSE(MediaDurations::movieLength(folder.path()));
    // Sound without a single picture has no picture length, whatever the sound's.
    ASSERT_TRUE(test::writePlaceholderMovie(folder / "sound.mov", {0, 1, 25, 64, 36, false, 2.0}));
    EXPECT_FALSE(MediaDurations::movieLength(folder / "sound.mov"));
    // A FIFO in a movie's place neither stalls nor counts.
    ASSERT_EQ(::mkfifo((folder / "fifo.mov").c_str(), 0600), 0);
    EXPECT_FALSE(MediaDurations::movieLength(folder / "fifo.mov"));
    // A playlist named like a movie is not followed to the files it lists.
    ASSERT_TRUE(test::writePlaceholderMovie(folder / "real.mov", 50, 25));
    test::writeBytes(folder / "list.mov", "ffconcat version 1.0\nfile 'real.mov'\n");
    test::writeBytes(folder / "play.mov", "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nreal.mov\n#EXT-X-ENDLIST\n");
    EXPECT_FALSE(MediaDurations::movieLength(folder / "list.mov"));
    EXPECT_FALSE(MediaDurations::movieLength(folder / "play.mov"));
}

TEST(MediaDurationsTest, WavLengths)
{
    test::ScratchFolder folder;
    ASSERT_TRUE(test::writeSilentWav(folder / "mono.wav", 48000 * 3, 48000, 1));
    EXPECT_EQ(MediaDurations::wavLength(folder / "mono.wav"), (AudioLength{144000, 48000}));
    ASSERT_TRUE(test::writeSilentWav(folder / "stereo.wav", 44100, 44100, 2));
    EXPECT_EQ(MediaDurations::wavLength(folder / "stereo.wav"), (AudioLength{44100, 44100}));
    // RF64 past 4 GiB: the 64-bit size of the ds64 chunk (a sparse file).
    const std::int64_t frames = (std::int64_t(5) << 30) / 3;
    ASSERT_TRUE(test::writeSilentWav(folder / "long.wav", frames, 48000, 1, test::WavLayout::rf64));
    EXPECT_EQ(MediaDurations::wavLength(folder / "long.wav"), (AudioLength{frames, 48000}));
}

TEST(MediaDurationsTest, WavThatEndsEarlyCountsWhatIsThere)
{
    test::ScratchFolder folder;
    // The header claims 2 s; the file was cut after one second and a half frame.
    ASSERT_TRUE(test::writeSilentWav(folder / "cut.wav", 96000, 48000, 2));
    const std::uintmax_t header = std::filesystem::file_size(folder / "cut.wav") - 96000 * 6;
    ASSERT_EQ(::truncate((folder / "cut.wav").c_str(), static_cast<off_t>(header + 48000 * 6 + 3)), 0);
    EXPECT_EQ(MediaDurations::wavLength(folder / "cut.wav"), (AudioLength{48000, 48000}));
}

TEST(MediaDurationsTest, NotAWavFile)
{
    test::ScratchFolder folder;
    ASSERT_TRUE(test::writeSilentWav(folder / "good.wav", 100, 48000, 1));
    const std::string good = test::readBytes(folder / "good.wav");
    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string noFormat = good;
    noFormat.replace(12, 4, "LIST"); // the "fmt " chunk becomes an unknown one
    std::string zeroRate = good;
    zeroRate.replace(24, 4, std::string(4, '\0'));
    std::string zeroBlock = good;
    zeroBlock.replace(32, 2, std::string(2, '\0'));
    std::string hugeChunk = good;
    hugeChunk.replace(16, 4, "\xff\xff\xff\x7f"); // the chunk walk jumps past the end
    const Case cases[] = {
        {"empty", ""},
        {"short", "RIFF"},
        {"not RIFF", "RIFX" + good.substr(4)},
        {"not WAVE", good.substr(0, 8) + "AVI " + good.substr(12)},
        {"no fmt before data", noFormat},
        {"zero rate", zeroRate},
        {"zero block size", zeroBlock},
        {"chunk past the end", hugeChunk},
        {"header only", good.substr(0, 36)},
    };
    for (const Case& c : cases) {
        test::writeBytes(folder / "bad.wav", c.bytes);
        EXPECT_FALSE(MediaDurations::wavLength(folder / "bad.wav")) << c.what;
    }
    EXPECT_FALSE(MediaDurations::wavLength(folder / "missing.wav"));
    EXPECT_FALSE(MediaDurations::wavLength(folder.path()));
    ASSERT_EQ(::mkfifo((folder / "fifo.wav").c_str(), 0600), 0);
    EXPECT_FALSE(MediaDurations::wavLength(folder / "fifo.wav"));
}

} // namespace
} // namespace kb
